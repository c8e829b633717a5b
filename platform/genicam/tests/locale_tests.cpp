// Descriptions, formulas and feature bags are file formats: their numbers read and write the same
// whatever locale the process set. Each test sets the process's locale itself, so it proves this
// in any run.
#include "fixture.h"

#include <GenApi/Persistence.h>

#include <gtest/gtest.h>

#include <clocale>
#include <sstream>
#include <string>

using namespace GenApi;
using namespace genicam_test;

namespace {

const char* const kCommaLocale = "de_DE.UTF-8";

// Sets the process's numeric locale for a test's span and gives the previous one back.
class ProcessLocale {
public:
    explicit ProcessLocale(const char* name)
    {
        const char* previous = std::setlocale(LC_ALL, nullptr);
        previous_ = previous ? previous : "C";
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

class EveryLocale : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override
    {
        // scripts/deps generates every locale these rows use: a missing one is a machine not set up.
        ASSERT_TRUE(locale_.ok()) << "the locale " << GetParam() << " is not installed (scripts/deps install)";
    }
    ProcessLocale locale_{GetParam()};
};

TEST_P(EveryLocale, DescriptionsAndFormulasReadDecimalPoints)
{
    DecimalMap t;
    CIntegerPtr x = t.map._GetNode("X");
    *x = 10;
    EXPECT_DOUBLE_EQ(CFloatPtr(t.map._GetNode("Half"))->GetValue(), 5.0);
    EXPECT_EQ(CIntegerPtr(t.map._GetNode("Scaled"))->GetValue(), 3); // 2.5 + 1.25, truncated
    CFloatPtr gain = t.map._GetNode("Gain");
    EXPECT_DOUBLE_EQ(gain->GetValue(), 15.0); // TO * 1.5
    EXPECT_DOUBLE_EQ(gain->GetMin(), 0.5);
    EXPECT_DOUBLE_EQ(gain->GetMax(), 1000.25);
    gain->SetValue(30.0); // FROM / 1.5
    EXPECT_EQ(x->GetValue(), 20);
    CFloatPtr fixed = t.map._GetNode("Fixed");
    EXPECT_DOUBLE_EQ(fixed->GetValue(), 1.5);
    EXPECT_DOUBLE_EQ(fixed->GetMin(), -2.5);
    EXPECT_DOUBLE_EQ(fixed->GetMax(), 350.0);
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
    fixed->FromString(" +1.25e0 ");
    EXPECT_STREQ(fixed->ToString().c_str(), "1.25");
    EXPECT_THROW(fixed->FromString("2,5"), GenICam::InvalidArgumentException);
    fixed->SetValue(-0.125);
    EXPECT_STREQ(fixed->ToString().c_str(), "-0.125");
}

INSTANTIATE_TEST_SUITE_P(Locales, EveryLocale, ::testing::Values("C", kCommaLocale));

// A bag written under one locale loads under the other, both ways, with the same numbers.
TEST(LocaleBag, StoresAndLoadsAcrossLocales)
{
    const char* const locales[] = {"C", kCommaLocale};
    for (const char* writer : locales) {
        for (const char* reader : locales) {
            SCOPED_TRACE(std::string(writer) + " -> " + reader);
            std::string text;
            {
                ProcessLocale in(writer);
                ASSERT_TRUE(in.ok()) << "the locale " << writer << " is not installed (scripts/deps install)";
                DecimalMap source;
                CFloatPtr(source.map._GetNode("Fixed"))->SetValue(2.75);
                CFeatureBag bag;
                bag.StoreToBag(source.map._Ptr);
                std::ostringstream out;
                out << bag;
                text = out.str();
            }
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
