// Descriptions, formulas and feature bags are file formats: their numbers read and write the same
// whatever locale the process set. Each test sets the process's locale itself, so it proves this
// in any run.
#include "fixture.h"

#include <GenApi/Persistence.h>

#include <gtest/gtest.h>

#include <clocale>
#include <limits>
#include <sstream>
#include <string>

using namespace GenApi;
using namespace genicam_test;

namespace {

// Under this locale the C library writes a comma as the decimal separator: printf gives 2,5 for
// 2.5, and strtod stops reading "2.5" at the point and returns 2.
const char* const kCommaLocale = "de_DE.UTF-8";

// Sets the process's numeric locale for a test's span and gives the previous one back.
class ProcessLocale {
public:
    // Switches the whole process, not just the calling thread, so two of these objects must nest
    // or follow one another, not overlap.
    explicit ProcessLocale(const char* name)
    {
        // A null name only queries. This has to come before the switch below, or the locale to
        // restore would already be lost.
        const char* previous = std::setlocale(LC_ALL, nullptr);
        // The text is copied because the pointer setlocale returns may be overwritten by the next
        // setlocale call.
        previous_ = previous ? previous : "C";
        // If the locale is not installed, setlocale returns null and leaves the current one in
        // force. Callers must therefore check ok(), or their test would run under the wrong
        // locale.
        ok_ = std::setlocale(LC_ALL, name) != nullptr;
    }
    ~ProcessLocale() { std::setlocale(LC_ALL, previous_.c_str()); }
    bool ok() const { return ok_; }

private:
    std::string previous_;
    bool ok_ = false;
};

// Decimal constants in elements, SwissKnife formulas and both directions of a Converter.
const std::string kDecimals = Describe(R"(
  <Integer Name="X"><pValue>XReg</pValue></Integer>
  <IntReg Name="XReg"><Address>0x0</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Port</pPort></IntReg>
  <SwissKnife Name="Half"><pVariable Name="X">X</pVariable><Formula>X * 0.5</Formula></SwissKnife>
  <IntSwissKnife Name="Scaled"><pVariable Name="X">X</pVariable><Formula>X * 2.5e-1 + 1.25</Formula></IntSwissKnife>
  <Float Name="Gain">
    <pValue>GainConverter</pValue><Min>0.5</Min><Max>1000.25</Max><Inc>0.25</Inc>
  </Float>
  <Converter Name="GainConverter">
    <FormulaTo>FROM / 1.5</FormulaTo><FormulaFrom>TO * 1.5</FormulaFrom><pValue>X</pValue>
  </Converter>
  <Float Name="Fixed"><Streamable>Yes</Streamable><Value>1.5</Value><Min>-2.5</Min><Max>+3.5e2</Max></Float>
  <Enumeration Name="Mode"><EnumEntry Name="Half"><Value>1</Value><NumericValue>0.5</NumericValue></EnumEntry>
    <pValue>XReg</pValue></Enumeration>
)");

// Parses the description under whatever locale is in force at construction, so a test must set its
// ProcessLocale first. The port is declared before the map and thus outlives it on destruction.
struct DecimalMap {
    MemoryPort port;
    CNodeMapRef map;
    DecimalMap()
    {
        map._LoadXMLFromString(kDecimals.c_str());
        map._Connect(&port, "Port");
    }
};

} // namespace

// Runs each test body once per locale name. The fixture's member sets the locale before SetUp and
// the body run, and its destructor restores it before the next test begins.
class EveryLocale : public ::testing::TestWithParam<const char*> {
protected:
    // A fatal failure in SetUp makes GoogleTest skip the test body, so a missing locale shows as
    // this one message and not as a test that ran under the old locale.
    void SetUp() override
    {
        // scripts/deps generates every locale these rows use: a missing one is a machine not set up.
        ASSERT_TRUE(locale_.ok()) << "the locale " << GetParam() << " is not installed (scripts/deps install)";
    }
    // GoogleTest sets the parameter before it constructs the fixture, so GetParam() may be used in
    // a member's initializer.
    ProcessLocale locale_{GetParam()};
};

TEST_P(EveryLocale, DescriptionsAndFormulasReadDecimalPoints)
{
    DecimalMap t;
    CIntegerPtr x = t.map._GetNode("X");
    *x = 10;
    // With X at 10, 10 * 0.5 is 5. A constant cut at its point would be read as 0 and give 0.
    EXPECT_DOUBLE_EQ(CFloatPtr(t.map._GetNode("Half"))->GetValue(), 5.0);
    EXPECT_EQ(CIntegerPtr(t.map._GetNode("Scaled"))->GetValue(), 3); // 2.5 + 1.25, truncated
    // Gain reads and writes through GainConverter to X and on to XReg, while its limits come from
    // its own Min and Max elements.
    CFloatPtr gain = t.map._GetNode("Gain");
    EXPECT_DOUBLE_EQ(gain->GetValue(), 15.0); // TO * 1.5
    EXPECT_DOUBLE_EQ(gain->GetMin(), 0.5);
    EXPECT_DOUBLE_EQ(gain->GetMax(), 1000.25);
    // The write takes the other formula: 30 / 1.5 is 20, which arrives in X.
    gain->SetValue(30.0); // FROM / 1.5
    EXPECT_EQ(x->GetValue(), 20);
    CFloatPtr fixed = t.map._GetNode("Fixed");
    EXPECT_DOUBLE_EQ(fixed->GetValue(), 1.5);
    EXPECT_DOUBLE_EQ(fixed->GetMin(), -2.5);
    // The element says +3.5e2, so a leading plus and an exponent are covered along with the point.
    EXPECT_DOUBLE_EQ(fixed->GetMax(), 350.0);
    // The entry is looked up by name, so it is found although the register now holds 20, which is
    // no entry's value.
    CEnumerationPtr mode = t.map._GetNode("Mode");
    EXPECT_DOUBLE_EQ(mode->GetEntryByName("Half")->GetNumericValue(), 0.5);
}

TEST_P(EveryLocale, FloatTextUsesTheDecimalPoint)
{
    DecimalMap t;
    CFloatPtr fixed = t.map._GetNode("Fixed");
    fixed->FromString("2.5");
    EXPECT_DOUBLE_EQ(fixed->GetValue(), 2.5);
    EXPECT_STREQ(fixed->ToString().c_str(), "2.5");
    // Blanks around the number and a leading plus are accepted on input. The text that comes back
    // is the plain form, without sign or exponent.
    fixed->FromString(" +1.25e0 ");
    EXPECT_STREQ(fixed->ToString().c_str(), "1.25");
    // The comma is refused even where the process's locale uses it, instead of being read as 2.5
    // or cut to 2.
    EXPECT_THROW(fixed->FromString("2,5"), GenICam::InvalidArgumentException);
    fixed->SetValue(-0.125);
    EXPECT_STREQ(fixed->ToString().c_str(), "-0.125");
}

// One rule for every sign and form of a float's text, in descriptions and in FromString alike: a
// finite spelling beyond the double's range is refused, never read as an infinity or zero.
TEST_P(EveryLocale, FloatTextReadsEverySignAndFormAlike)
{
    const double inf = std::numeric_limits<double>::infinity();
    struct Row {
        const char* text;
        double value; // NaN: read as NaN
        enum { Read, NotANumber, OutOfRange } outcome;
    };
    // Hexadecimal rows give mantissa times a power of two: 0x1.8p1 is 1.5 * 2 = 3. The value
    // 4.9e-324, the smallest a double holds, is still read, while 1e-400 lies below it and is out
    // of range. For rows that are refused, the value column is unused.
    const Row rows[] = {
        {"0x1p3", 8, Row::Read},        {"-0x1p3", -8, Row::Read},        {"+0x1p3", 8, Row::Read},
        {"0X1P3", 8, Row::Read},        {" 0x1p3", 8, Row::Read},         {"0x10", 16, Row::Read},
        {"-0x10", -16, Row::Read},      {"0x1.8p1", 3, Row::Read},        {".5", 0.5, Row::Read},
        {"+.5e1", 5, Row::Read},        {"inf", inf, Row::Read},          {"-Infinity", -inf, Row::Read},
        {"+INF", inf, Row::Read},       {"4.9e-324", 4.9e-324, Row::Read}, {"1e999", 0, Row::OutOfRange},
        {"-1e999", 0, Row::OutOfRange}, {"1e-400", 0, Row::OutOfRange},   {"-0x1p-1100", 0, Row::OutOfRange},
        {"0x1p99999", 0, Row::OutOfRange}, {"2,5", 0, Row::NotANumber},   {"--1", 0, Row::NotANumber},
        {"+ 1", 0, Row::NotANumber},    {"+-1", 0, Row::NotANumber},      {"nan(1)", 0, Row::NotANumber},
        {"0x", 0, Row::NotANumber},     {"1e", 0, Row::NotANumber},       {"", 0, Row::NotANumber},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string("'") + row.text + "'");
        // The text as a description's value, minimum and maximum.
        const std::string xml = Describe(std::string("<Float Name=\"F\"><Value>") + row.text + "</Value><Min>" +
                                         row.text + "</Min><Max>" + row.text + "</Max></Float>");
        // A node map can be loaded once, so each row needs a new one.
        CNodeMapRef map;
        switch (row.outcome) {
        case Row::Read: {
            map._LoadXMLFromString(xml.c_str());
            CFloatPtr f = map._GetNode("F");
            // The comparison is exact on purpose. EXPECT_DOUBLE_EQ tolerates four units in the
            // last place, and 4.9e-324 is one such unit from zero, so it would pass for a value
            // read as 0.
            EXPECT_EQ(f->GetValue(), row.value);
            EXPECT_EQ(f->GetMin(), row.value);
            EXPECT_EQ(f->GetMax(), row.value);
            break;
        }
        case Row::OutOfRange:
            EXPECT_THROW(map._LoadXMLFromString(xml.c_str()), GenICam::OutOfRangeException);
            break;
        case Row::NotANumber:
            // At load the test accepts an exception of any type, whereas FromString below must
            // throw InvalidArgumentException for the same text.
            EXPECT_ANY_THROW(map._LoadXMLFromString(xml.c_str()));
            break;
        }
        // The same text typed into a Float with the widest range.
        CNodeMapRef wide;
        // Infinite limits take the node's own range out of play, so a refusal here comes from
        // reading the text. The starting value 1 lets the checks below see that a refused text
        // changed nothing.
        wide._LoadXMLFromString(
            Describe("<Float Name=\"W\"><Value>1</Value><Min>-inf</Min><Max>inf</Max></Float>").c_str());
        CFloatPtr w = wide._GetNode("W");
        switch (row.outcome) {
        case Row::Read:
            w->FromString(row.text);
            EXPECT_EQ(w->GetValue(), row.value);
            break;
        case Row::OutOfRange:
            EXPECT_THROW(w->FromString(row.text), GenICam::OutOfRangeException);
            EXPECT_EQ(w->GetValue(), 1.0);
            break;
        case Row::NotANumber:
            EXPECT_THROW(w->FromString(row.text), GenICam::InvalidArgumentException);
            EXPECT_EQ(w->GetValue(), 1.0);
            break;
        }
    }
}

// A formula's constant beyond the double's range is the description's fault, said at its load with
// the node's name, in an expression as in a constant element.
TEST_P(EveryLocale, FormulaConstantsBeyondTheDoubleAreRefusedAtLoad)
{
    // The compiler joins the adjacent literals of the third formula into one whole number without
    // an exponent, a 1 followed by more zeros than the double's largest value, about 1.8e308,
    // allows.
    const char* const formulas[] = {"X * 1e999", "X + 1e-400", "X - 1" "000000000000000000000000000000000000000000"
                                    "0000000000000000000000000000000000000000000000000000000000000000000000000000"
                                    "0000000000000000000000000000000000000000000000000000000000000000000000000000"
                                    "0000000000000000000000000000000000000000000000000000000000000000000000000000"
                                    "0000000000000000000000000000000000000000000000000000000000000"};
    const std::string variable =
        "<Integer Name=\"X\"><Value>1</Value></Integer>";
    for (const char* formula : formulas) {
        SCOPED_TRACE(formula);
        // Each constant is tried in three places: a SwissKnife's formula, a Converter's
        // FormulaFrom, and a named expression that the formula uses.
        for (const std::string& node :
             {std::string("<SwissKnife Name=\"Knife\"><pVariable Name=\"X\">X</pVariable><Formula>") + formula +
                  "</Formula></SwissKnife>",
              std::string("<Converter Name=\"Knife\"><FormulaTo>FROM</FormulaTo><FormulaFrom>") + formula +
                  "</FormulaFrom><pVariable Name=\"X\">X</pVariable><pValue>X</pValue></Converter>",
              std::string("<SwissKnife Name=\"Knife\"><pVariable Name=\"X\">X</pVariable>"
                          "<Expression Name=\"E\">") + formula + "</Expression><Formula>E</Formula></SwissKnife>"}) {
            CNodeMapRef map;
            // EXPECT_THROW would discard the exception, and its message has to be searched for the
            // node's name and the reason.
            try {
                map._LoadXMLFromString(Describe(variable + node).c_str());
                ADD_FAILURE() << "loaded: " << node;
            } catch (const GenICam::GenericException& e) {
                const std::string what = e.GetDescription();
                EXPECT_NE(what.find("Knife"), std::string::npos) << what;
                EXPECT_NE(what.find("range of a double"), std::string::npos) << what;
            }
        }
    }
    for (const char* constant : {"1e999", "-1e999", "1e-400"}) {
        SCOPED_TRACE(constant);
        CNodeMapRef map;
        const std::string xml = Describe(variable + "<SwissKnife Name=\"Knife\"><pVariable Name=\"X\">X</pVariable>"
                                                    "<Constant Name=\"K\">" + constant +
                                         "</Constant><Formula>X * K</Formula></SwissKnife>");
        try {
            map._LoadXMLFromString(xml.c_str());
            ADD_FAILURE() << "loaded";
        } catch (const GenICam::GenericException& e) {
            const std::string what = e.GetDescription();
            EXPECT_NE(what.find("Knife"), std::string::npos) << what;
        }
    }
    // What loaded before still does: large but finite constants, and whole numbers beyond 64 bits.
    CNodeMapRef map;
    map._LoadXMLFromString(Describe(variable + "<SwissKnife Name=\"Knife\"><pVariable Name=\"X\">X</pVariable>"
                                               "<Formula>X * 1e300 + 18446744073709551616 * 0 + 4.9e-324 * 0"
                                               "</Formula></SwissKnife>").c_str());
    // X is 1 and the other two terms are multiplied by 0, so the sum is exactly 1e300.
    EXPECT_EQ(CFloatPtr(map._GetNode("Knife"))->GetValue(), 1e300);
}

INSTANTIATE_TEST_SUITE_P(Locales, EveryLocale, ::testing::Values("C", kCommaLocale));

// A bag written under one locale loads under the other, both ways, with the same numbers.
TEST(LocaleBag, StoresAndLoadsAcrossLocales)
{
    // Two writers times two readers give four pairs, including the two where both sides use the
    // same locale.
    const char* const locales[] = {"C", kCommaLocale};
    for (const char* writer : locales) {
        for (const char* reader : locales) {
            SCOPED_TRACE(std::string(writer) + " -> " + reader);
            std::string text;
            {
                // The inner block ends the writer's locale before the reader's is set, so only the
                // text passes from one to the other.
                ProcessLocale in(writer);
                ASSERT_TRUE(in.ok()) << "the locale " << writer << " is not installed (scripts/deps install)";
                DecimalMap source;
                // 2.75 differs from the 1.5 in the description, so finding it in the target proves
                // that it came through the bag.
                CFloatPtr(source.map._GetNode("Fixed"))->SetValue(2.75);
                CFeatureBag bag;
                bag.StoreToBag(source.map._Ptr);
                std::ostringstream out;
                out << bag;
                text = out.str();
            }
            // The bag holds one line per feature, with a tab between name and value, and the point
            // stays a point under the comma locale too.
            EXPECT_NE(text.find("Fixed\t2.75\n"), std::string::npos) << text;
            ProcessLocale in(reader);
            ASSERT_TRUE(in.ok()) << "the locale " << reader << " is not installed (scripts/deps install)";
            DecimalMap target;
            std::istringstream stream(text);
            CFeatureBag bag;
            stream >> bag;
            gcstring_vector errors;
            EXPECT_TRUE(bag.LoadFromBag(target.map._Ptr, true, &errors));
            EXPECT_DOUBLE_EQ(CFloatPtr(target.map._GetNode("Fixed"))->GetValue(), 2.75);
        }
    }
}
