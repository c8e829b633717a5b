// Feature records: the range adjustment of integers (judged by Python's unbounded integers) and
// floats, and record copies sharing their lock.
#include "model/EnumData.h"
#include "model/FloatData.h"
#include "model/IntegerData.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <sstream>
#include <unistd.h>

namespace {

// The ends of the 64-bit range, used below for spans such as kMax - kMin, which no int64_t can
// hold.
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

// One call of IntegerData::SnapToIncrement. An inc of 0, or a min that is not below max, makes the
// rule clamp instead of step.
struct IntCase {
    int64_t v, min, max, inc;
};

// The rule in unbounded integers, division truncating toward zero.
const char* kPythonRule = R"(
import sys
def tdiv(a, b):
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b > 0) else -q
def snap(v, lo, hi, inc):
    if inc > 0 and lo < hi:
        r = lo + inc * tdiv(tdiv(inc, 2) + v - lo, inc)
        if r > hi:
            r = lo + inc * tdiv(hi - lo, inc)
        return max(r, lo)
    return max(min(v, hi), lo)
for line in open(sys.argv[1]):
    v, lo, hi, inc = map(int, line.split())
    print(snap(v, lo, hi, inc))
)";

// Writes the cases to one temporary file and the rule to another, runs python3 on them and returns
// one result per printed line, in the order of the cases. If the pipe can't be opened or the
// script stops early, the vector comes back short, so the caller has to compare sizes before
// indexing it. Each result lies within its case's limits, or equals min when they are inverted, so
// it fits std::stoll.
std::vector<int64_t> JudgeWithPython(const std::vector<IntCase>& cases)
{
    char cases_path[] = "/tmp/snap_cases_XXXXXX";
    // mkstemp creates the file and fills in the X characters; the descriptor is closed at once
    // because the file is reopened by name.
    const int fd = mkstemp(cases_path);
    EXPECT_GE(fd, 0);
    close(fd);
    {
        // The inner scope closes the stream, so the cases are flushed to disk before python3 reads
        // them.
        std::ofstream out(cases_path);
        for (const IntCase& c : cases)
            out << c.v << ' ' << c.min << ' ' << c.max << ' ' << c.inc << '\n';
    }
    char script_path[] = "/tmp/snap_rule_XXXXXX";
    const int sfd = mkstemp(script_path);
    EXPECT_GE(sfd, 0);
    close(sfd);
    // The temporary stream ends with this statement, which flushes the script before it is run.
    std::ofstream(script_path) << kPythonRule;
    std::vector<int64_t> expected;
    const std::string command = std::string("python3 ") + script_path + " " + cases_path;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char line[64];
        while (fgets(line, sizeof line, pipe))
            expected.push_back(std::stoll(line));
        // pclose waits for python3 to exit, so the files are removed only after it has finished
        // with them.
        pclose(pipe);
    }
    unlink(cases_path);
    unlink(script_path);
    return expected;
}

} // namespace

TEST(IntegerRecord, SnapToIncrementAgreesWithUnboundedIntegers)
{
    // Adding inc / 2 before the division rounds to the nearest step, ties upward: 14 gives 19 / 10
    // = 1, so 10, while 15 gives 20 / 10 = 2, so 20. A step past max falls back to the last one
    // inside: 97 in 0..95 gives 100, then 10 * (95 / 10) = 90. With min 100 and max 0 the clamp
    // applies min last and yields 100. Keep the first seven rows in place, as the checks at the
    // end index them.
    const std::vector<IntCase> cases = {
        // The documented cases: steps of 10 within 0..100 (and 0..95), no increment.
        {14, 0, 100, 10},
        {15, 0, 100, 10},
        {97, 0, 100, 10},
        {250, 0, 100, 10},
        {-7, 0, 100, 10},
        {97, 0, 95, 10},
        {250, 0, 100, 0},
        {-250, 0, 100, 0},
        {50, 100, 0, 10},
        {5, 7, 7, 1},
        // Odd increments, negative ranges.
        {-13, -100, 100, 3},
        {-14, -100, 100, 3},
        {-101, -100, 100, 3},
        {99, -100, 100, 7},
        // Ranges spanning most of 64 bits, where inc / 2 + v - min overflows 64 bits.
        {kMax, kMin, kMax, 3},
        {kMin, kMin, kMax, 7},
        {0, kMin, kMax, kMax},
        {kMax, -5, kMax, 2},
        {-1, kMin, kMax, int64_t(1) << 62},
        {kMax, kMin, kMax, kMax},
        {kMax - 1, kMin, kMax, 2},
        {kMin, kMin + 1, kMax, 1},
        {kMax, kMin, kMax - 1, 1},
        {kMin, 0, kMax, 5},
        {kMax, kMin, 0, 5},
        {kMax, kMin, kMax, 1},
        {kMin, kMin, kMax, kMax},
        {123456789, kMin, kMax, 1000},
    };
    const std::vector<int64_t> expected = JudgeWithPython(cases);
    // Has to stop the test here, since the loop reads expected[i] for every case.
    ASSERT_EQ(expected.size(), cases.size()) << "python3 did not judge every case";
    for (size_t i = 0; i < cases.size(); ++i) {
        const IntCase& c = cases[i];
        EXPECT_EQ(IntegerData::SnapToIncrement(c.v, c.min, c.max, c.inc), expected[i])
            << "v=" << c.v << " min=" << c.min << " max=" << c.max << " inc=" << c.inc;
    }
    // The documented results themselves.
    EXPECT_EQ(expected[0], 10);
    // Literal values for the first rows hold the Python rule itself to account; the loop above
    // only shows that both sides agree.
    EXPECT_EQ(expected[1], 20);
    EXPECT_EQ(expected[2], 100);
    EXPECT_EQ(expected[3], 100);
    EXPECT_EQ(expected[4], 0);
    EXPECT_EQ(expected[5], 90);
    EXPECT_EQ(expected[6], 100);
}

TEST(FloatRecord, SnapToIncrement)
{
    // Same rule on doubles: 0.125 is halfway to the first step of 0.25 and goes up, and 0.95
    // within 0..0.9 lands on 0.75, the last step inside.
    struct Case {
        double v, min, max, inc, expected;
    };
    const double huge = std::numeric_limits<double>::max();
    const Case cases[] = {
        {0.3, 0, 1, 0.25, 0.25},
        {0.9, 0, 1, 0.25, 1.0},
        {0.125, 0, 1, 0.25, 0.25},
        {-3, 0, 1, 0.25, 0},
        {7, 0, 1, 0.25, 1.0},
        {1.5, 0, 1, 0, 1},
        {-1.5, 0, 1, 0, 0},
        {0.95, 0, 0.9, 0.25, 0.75},
        {0.5, 1, 0, 0.25, 1},
        {2.2, -10, 10, 0.5, 2.0},
        // The step count saturates instead of overflowing 64 bits: the result stays in range.
        {1e300, 0, huge, 1e-300, huge},
        {-1e300, -huge, 0, 1e-300, -huge},
    };
    for (const Case& c : cases) {
        const double got = FloatData::SnapToIncrement(c.v, c.min, c.max, c.inc);
        EXPECT_GE(got, std::min(c.min, c.max)) << c.v;
        // The two rows with huge limits are finite but beyond 1e100, so they are held only to
        // their range, not to an exact value.
        if (std::isfinite(c.expected) && std::abs(c.expected) < 1e100)
            EXPECT_DOUBLE_EQ(got, c.expected) << "v=" << c.v << " inc=" << c.inc;
        else
            EXPECT_LE(got, c.max) << c.v;
    }
}

TEST(Records, DefaultsCopiesAndChanges)
{
    // Setters return whether the record changed, which is why repeating a value yields false.
    // Access mode 5, the default, allows neither reading nor writing; mode 2 allows writing only.
    IntegerData record;
    EXPECT_EQ(record.GetAccessMode(), 5);
    EXPECT_EQ(record.GetVisibility(), 0);
    EXPECT_EQ(record.GetRepresentation(), 3);
    EXPECT_FALSE(record.IsReadable());
    EXPECT_FALSE(record.IsWritable());
    EXPECT_TRUE(record.SetValue(5));
    EXPECT_FALSE(record.SetValue(5));
    EXPECT_TRUE(record.SetUnit("ms"));
    EXPECT_FALSE(record.SetUnit("ms"));
    EXPECT_TRUE(record.SetValidValues({1, 2}));
    EXPECT_FALSE(record.SetValidValues({3, 4})); // only the count counts as a change
    record.SetAccessMode(2);
    EXPECT_TRUE(record.IsWritable());
    EXPECT_FALSE(record.IsReadable());

    // A copy shares the lock, so an editor's copy and the item's record exclude each other.
    IntegerData copy(record);
    EXPECT_EQ(copy.GetLock(), record.GetLock());
    EXPECT_EQ(copy.GetValue(), 5);
    // The second list was stored although its setter returned false: the return value speaks of
    // the count, not of the contents.
    EXPECT_EQ(copy.GetValidValues(), (GenApi::int64_autovector_t{3, 4}));

    FloatData f;
    EXPECT_TRUE(f.SetValue(std::nan("")));
    EXPECT_TRUE(f.SetValue(std::nan(""))); // a NaN always counts as a change
    EXPECT_TRUE(f.SetValue(1.0));
    EXPECT_FALSE(f.SetValue(1.0));

    EnumData e;
    // The first argument comes back from GetInformation, the sixth from GetSymbolic and the
    // seventh, as a floating-point number, from GetNumericValue.
    e.SetEntries({EnumEntry("d", "Shown", "tip", 1, 4, "Sym", 31)});
    EnumData enumCopy(e);
    ASSERT_EQ(enumCopy.GetEntries().size(), 1u);
    EXPECT_EQ(enumCopy.GetEntries().front().GetSymbolic(), GenICam::gcstring("Sym"));
    EXPECT_EQ(enumCopy.GetEntries().front().GetNumericValue(), 31.0);
    EXPECT_EQ(enumCopy.GetEntries().front().GetInformation(), QString("d"));
}
