// Fuzz target: a command line of arbitrary arguments (the input split at its zero bytes, a leading
// byte giving the count the caller claims) split into program, options and file names.
#include "krt_image.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A field of the record ends within its bytes.
void checkText(const char* field)
{
    if (!std::memchr(field, '\0', KRT_CMD_TEXT))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    std::vector<std::string> texts(1);
    for (size_t i = 1; i < size; ++i) {
        if (data[i] == 0)
            texts.emplace_back();
        else
            texts.back() += char(data[i]);
    }
    std::vector<char*> args;
    for (std::string& text : texts)
        args.push_back(text.data());
    // The count a caller passes: the arguments' own, or one past them with a null last entry as C's
    // argv has it, or fewer.
    args.push_back(nullptr);
    const int32_t count = int32_t(args.size()) - 1 - int32_t(data[0] % 4 == 3 ? args.size() / 2 : 0) +
                          (data[0] % 4 == 1 ? 1 : 0);
    tKRT_CommandLine record;
    std::memset(&record, 0xA5, sizeof record);
    if (KRT_Util_ParseCommand(&record, data[0] % 4 == 2 ? 0 : count, data[0] & 4 ? nullptr : args.data()) !=
        0)
        std::abort();
    if (record.iOptionCount < 0 || record.iOptionCount > KRT_CMD_OPTIONS || record.iFileCount < 0 ||
        record.iFileCount > KRT_CMD_FILES)
        std::abort();
    checkText(record.szProgram);
    for (int i = 0; i < KRT_CMD_OPTIONS; ++i)
        checkText(record.aszOptions[i]);
    for (int i = 0; i < KRT_CMD_FILES; ++i)
        checkText(record.aszFiles[i]);
    for (int i = 0; i < record.iOptionCount; ++i)
        if (record.aszOptions[i][0] != '-')
            std::abort();
    return 0;
}
