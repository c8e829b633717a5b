// The formula evaluator: what Aravis cannot judge (errors, limits, laziness, modes).
#include "../src/Formula.h"

#include <Base/GCBase.h>

#include <gtest/gtest.h>

#include <cmath>

using GenApi::impl::Formula;
using GenApi::impl::FValue;

namespace {
// Parse gets the variable names in a fixed order and Evaluate asks for values by position in that
// list, so the index tests in the callback must follow the order A, B, X.
FValue eval(const std::string& text, bool floatMode = false)
{
    // A = 10, B = -3, X = 2.5
    Formula f = Formula::Parse(text, {"A", "B", "X"});
    return f.Evaluate(
        [](size_t i) { return i == 0   ? FValue::Int(10)
                              : i == 1 ? FValue::Int(-3)
                                       : FValue::Float(2.5); },
        floatMode);
}
} // namespace

TEST(Formula, IntegerAndFloatModes)
{
    // Integer division drops the fraction toward zero, so -3 / 2 gives -1. Powers group from the
    // right (2 ** 9 = 512) and bind tighter than a leading minus. A = 10 = 1 compares twice: 10 =
    // 10 yields 1, then 1 = 1. Leading zeros don't count toward a hex literal's 64 bits, and
    // sixteen F digits read as -1, so adding 2 gives 1.
    const std::tuple<const char*, bool, double> cases[] = {
        {"A / 4", false, 2},
        {"A / 4", true, 2.5},
        {"B / 2", false, -1},
        {"A % B", false, 1},
        {"X * 2", false, 5},
        {"A > 9 ? X : 0", false, 2.5},
        {"2 ** 3 ** 2", false, 512},
        {"-2 ** 2", false, -4},
        {"A = 10 = 1", false, 1},
        {"0x7FFFFFFFFFFFFFFF + 1", false, -9223372036854775808.0},
        {"0x00000000000000000FFFFFFFFFFFFFFFF + 2", false, 1},
        {"ROUND(X * 3.3, 2)", true, 8.25},
        {"A << 64", false, 0},
        {"B >> 70", false, -1},
        {"~0", false, -1},
        {"!0 + !5", false, 1},
        {"1 ? 0 ? 5 : 6 : 7", false, 6},
        {"ABS(B) + SGN(B)", false, 2},
        {"TRUNC(-2.7) + FLOOR(-2.2) + CEIL(2.2)", false, -2},
        {"pi > 3.14 && E < 2.72", false, 1},
    };
    for (const auto& [text, floatMode, expected] : cases) {
        FValue v = eval(text, floatMode);
        EXPECT_DOUBLE_EQ(v.AsDouble(), expected) << text << (floatMode ? " (float)" : "");
    }
    // AsDouble hides the result's type, so it is checked here: the same integer operands give a
    // floating-point result in float mode.
    EXPECT_TRUE(eval("A + B").isInt);
    EXPECT_FALSE(eval("A + B", true).isInt);
}

// Each construct that nests (parentheses, function arguments, the ternary operator, prefix
// operators, powers) is taken 200 levels deep and refused one level deeper; an error quotes only
// the start of a long formula.
TEST(Formula, NestingLimitAndErrorLength)
{
    // Two levels of the ternary give "1 ? 1 ? 1 : 0 : 0"; kinds with an empty close only repeat
    // their opening.
    auto nested = [](int n, const std::string& open, const std::string& inner, const std::string& close) {
        std::string text;
        for (int i = 0; i < n; ++i)
            text += open;
        text += inner;
        for (int i = 0; i < n; ++i)
            text += close;
        return text;
    };
    const std::tuple<const char*, std::string, std::string, std::string> kinds[] = {
        {"parentheses", "(", "1", ")"},     {"functions", "ABS(", "1", ")"},
        {"prefix operators", "-", "1", ""}, {"ternaries", "1 ? ", "1", " : 0"},
        {"powers", "1 ** ", "1", ""},
    };
    for (const auto& [what, open, inner, close] : kinds) {
        EXPECT_NO_THROW(Formula::Parse(nested(200, open, inner, close), {})) << what;
        try {
            Formula::Parse(nested(201, open, inner, close), {});
            ADD_FAILURE() << what << ": 201 levels taken";
        } catch (const GenICam::RuntimeException& e) {
            // Matching the message tells a depth refusal from a plain syntax error, which throws
            // the same type.
            EXPECT_NE(std::string(e.GetDescription()).find("nested too deeply"), std::string::npos) << what;
        }
    }
    try {
        Formula::Parse("1 + + " + std::string(1000000, '1') + " $", {});
        ADD_FAILURE() << "a bad formula was taken";
    } catch (const GenICam::RuntimeException& e) {
        // The formula is over a million characters long, so this bound fails if the message quotes
        // it whole.
        EXPECT_LT(std::string(e.GetDescription()).size(), 300u);
        EXPECT_NE(std::string(e.GetDescription()).find("in '1 + + 111"), std::string::npos)
            << e.GetDescription();
    }
}

TEST(Formula, ErrorsAreExceptionsNotCrashes)
{
    // These must fail in Parse, before any evaluation. 0x10000000000000000 is 2^64, refused
    // although the sum less 1 would fit in 64 bits.
    for (const char* bad :
         {"A +", "(A", "A ? B", "1 2", "FOO(1)", "Q + 1", "0x", "A $ B", "", "ROUND(1,", ")",
          "0x10000000000000000 - 1", "0x1FFFFFFFFFFFFFFFF"})
        EXPECT_THROW(Formula::Parse(bad, {"A", "B", "X"}), GenICam::RuntimeException) << bad;
    EXPECT_THROW(Formula::Parse(std::string(1000, '(') + "1" + std::string(1000, ')'), {}),
                 GenICam::RuntimeException);
    EXPECT_THROW(Formula::Parse(std::string(1000, '-') + "1", {}), GenICam::RuntimeException);
    EXPECT_THROW(eval("A / 0"), GenICam::RuntimeException);
    // B + 3 is 0 only once B is read, so the zero divisor is found during evaluation.
    EXPECT_THROW(eval("A % (B + 3)"), GenICam::RuntimeException);
    // Only the branch taken is evaluated, so a guarded division is fine.
    EXPECT_EQ(eval("(B + 3) ? A / (B + 3) : A").AsInt(), 10);
    EXPECT_EQ(eval("0 && A / 0").AsInt(), 0);
    // Integer limits wrap or saturate instead of overflowing.
    EXPECT_EQ(eval("(0 - 0x7FFFFFFFFFFFFFFF - 1) / -1").AsInt(), INT64_MIN);
    EXPECT_EQ(GenApi::impl::DoubleToInt64(1e300), INT64_MAX);
    EXPECT_EQ(GenApi::impl::DoubleToInt64(std::nan("")), 0);
    // Float mode follows floating-point division, giving infinity where the integer A / 0 throws.
    EXPECT_TRUE(std::isinf(eval("X / 0", true).d));
}
