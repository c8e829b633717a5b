// Fuzz target: the formula parser and evaluator, in integer and floating-point modes; a short
// input may stand for a formula of up to a million repeated terms (fuzz_expand.h).
#include "../src/Formula.h"
#include "fuzz_expand.h"

#include <Base/GCBase.h>

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    bool floatMode = data[0] & 1;
    const std::string text =
        genicam_fuzz::Expand(std::string(reinterpret_cast<const char*>(data + 1), size - 1), 4u << 20);
    try {
        auto formula = GenApi::impl::Formula::Parse(text, {"A", "B", "FROM"});
        formula.Evaluate(
            [](size_t i) {
                return i == 0 ? GenApi::impl::FValue::Int(-7)
                              : (i == 1 ? GenApi::impl::FValue::Int(INT64_MIN)
                                        : GenApi::impl::FValue::Float(2.5));
            },
            floatMode);
    } catch (const GenICam::GenericException&) {
    }
    return 0;
}
