// Generated descriptions far larger than the fuzzers' inputs: formulas of a million terms, chains
// of formulas and converters where each level reads the next twice, named expressions built on
// each other. Each gives its value (or a GenICam exception), with work in proportion to its size.
#include "fixture.h"

#include "../src/Formula.h"

#include <gtest/gtest.h>

#include <string>

using namespace GenApi;
using genicam_test::MemoryPort;

namespace {

// A register space that refuses to be read more often than a test allows: a description
// evaluated path by path fails fast instead of running for hours.
class BudgetPort : public MemoryPort {
public:
    void Read(void* buffer, int64_t address, int64_t length) override
    {
        if (reads >= budget)
            throw GenICam::AccessException("read budget of the test spent", __FILE__, __LINE__);
        MemoryPort::Read(buffer, address, length);
    }
    int budget = 1000;
};

// A description around the given nodes, with registers read from the device at every use (no
// cache): 0x00 Base, 0x04 MinReg, 0x08 MaxReg.
std::string describeWithBase(const std::string& nodes)
{
    return genicam_test::Describe(R"(
  <IntReg Name="Base"><Address>0</Address><Length>4</Length><AccessMode>RW</AccessMode>
    <pPort>Port</pPort><Cachable>NoCache</Cachable></IntReg>
  <IntReg Name="MinReg"><Address>4</Address><Length>4</Length><AccessMode>RO</AccessMode>
    <pPort>Port</pPort><Cachable>NoCache</Cachable><Sign>Signed</Sign></IntReg>
  <IntReg Name="MaxReg"><Address>8</Address><Length>4</Length><AccessMode>RO</AccessMode>
    <pPort>Port</pPort><Cachable>NoCache</Cachable><Sign>Signed</Sign></IntReg>
)" + nodes);
}

std::string swissKnife(const std::string& kind, const std::string& name, const std::string& formula,
                       const std::string& variables)
{
    return "<" + kind + " Name=\"" + name + "\">" + variables + "<Formula>" + formula + "</Formula></" +
           kind + ">\n";
}

std::string variable(const std::string& name, const std::string& node)
{
    return "<pVariable Name=\"" + name + "\">" + node + "</pVariable>";
}

// A formula of `terms` copies of `term` joined by `op`.
std::string flat(const std::string& term, const std::string& op, size_t terms)
{
    std::string text;
    text.reserve(terms * (term.size() + op.size()));
    for (size_t i = 0; i < terms; ++i) {
        if (i)
            text += op;
        text += term;
    }
    return text;
}

struct Generated {
    explicit Generated(const std::string& nodes, uint32_t base = 3)
    {
        port.put32(0, base);
        map._LoadXMLFromString(describeWithBase(nodes).c_str());
        map._Connect(&port, "Port");
    }
    BudgetPort port;
    CNodeMapRef map;
};

} // namespace

// A flat formula builds a chain as long as the formula: it is parsed, evaluated and destroyed
// without recursion, in every binary operator, for integers and floats.
TEST(LargeDescriptions, FlatFormulasOfAMillionTerms)
{
    struct Case {
        const char* kind;
        const char* term;
        const char* op; // as the XML writes it
        size_t terms;
        double expected; // with X = 3
    };
    const Case cases[] = {
        {"IntSwissKnife", "X", "+", 100000, 300000.0},
        {"IntSwissKnife", "X", "+", 1000000, 3000000.0},
        {"SwissKnife", "X", "+", 1000000, 3000000.0},
        {"IntSwissKnife", "1", "*", 100000, 1.0},
        {"IntSwissKnife", "X", "-", 100000, 3.0 - 3.0 * 99999},
        {"IntSwissKnife", "0", "||", 100000, 0.0},
        {"IntSwissKnife", "X", "&amp;&amp;", 100000, 1.0},
        {"IntSwissKnife", "X", "|", 100000, 3.0},
        {"IntSwissKnife", "X", "=", 100000, 0.0}, // (3=3)=3 is 0, and so on
        {"SwissKnife", "X", "&lt;", 100000, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " of " + std::to_string(c.terms) + " terms joined by " + c.op);
        Generated t(swissKnife(c.kind, "Sum", flat(c.term, c.op, c.terms), variable("X", "Base")));
        if (std::string(c.kind) == "SwissKnife")
            EXPECT_DOUBLE_EQ(CFloatPtr(t.map._GetNode("Sum"))->GetValue(), c.expected);
        else
            EXPECT_EQ(CIntegerPtr(t.map._GetNode("Sum"))->GetValue(), static_cast<int64_t>(c.expected));
        // One read of X however often the formula names it.
        EXPECT_EQ(t.port.reads, std::string(c.term) == "X" ? 1 : 0);
    }
}

// What recurses (parentheses, the ternary operator, prefix operators, powers) has a depth limit:
// a formula beyond it is refused by a GenICam exception when the description loads.
TEST(LargeDescriptions, DeeplyNestedFormulasAreRefused)
{
    const std::string nested[] = {
        std::string(100000, '(') + "1" + std::string(100000, ')'),
        flat("X?1:", "", 100000) + "0",
        std::string(1000000, '-') + "1",
        flat("2", "**", 100000),
    };
    for (const std::string& formula : nested) {
        SCOPED_TRACE(formula.substr(0, 20));
        EXPECT_THROW(Generated(swissKnife("IntSwissKnife", "Deep", formula, variable("X", "Base"))),
                     GenICam::RuntimeException);
        EXPECT_THROW(impl::Formula::Parse(formula, {"X"}), GenICam::RuntimeException);
    }
}

// Forty formulas, each reading the next twice (K_i = X + X with X = K_(i+1)), over a register
// without cache: each level is computed once per read of K0, and the register read once.
TEST(LargeDescriptions, ALadderOfFormulasIsEvaluatedOncePerLevel)
{
    std::string nodes;
    for (int i = 0; i < 40; ++i)
        nodes += swissKnife("IntSwissKnife", "K" + std::to_string(i), "X+X",
                            variable("X", i == 39 ? "Base" : "K" + std::to_string(i + 1)));
    Generated t(nodes);
    CIntegerPtr top = t.map._GetNode("K0");
    EXPECT_EQ(top->GetValue(), int64_t(3) << 40);
    EXPECT_EQ(t.port.reads, 1);
    // A new read is a new evaluation: the device's new value shows.
    t.port.put32(0, 5);
    EXPECT_EQ(top->GetValue(), int64_t(5) << 40);
    EXPECT_EQ(t.port.reads, 2);
}

// A diamond of depth 20: K_i adds L_i (a formula) and R_i (an integer whose value is K_(i+1));
// both reach K_(i+1). Reading K0 reads the register at most once per level.
TEST(LargeDescriptions, ADiamondOfDepthTwentyReadsTheRegisterOncePerLevelAtMost)
{
    std::string nodes;
    for (int i = 0; i < 20; ++i) {
        const std::string k = std::to_string(i);
        const std::string next = i == 19 ? "Base" : "K" + std::to_string(i + 1);
        nodes += swissKnife("IntSwissKnife", "K" + k, "L+R", variable("L", "L" + k) + variable("R", "R" + k));
        nodes += swissKnife("IntSwissKnife", "L" + k, "Y", variable("Y", next));
        nodes += "<Integer Name=\"R" + k + "\"><pValue>" + next + "</pValue></Integer>\n";
    }
    Generated t(nodes);
    EXPECT_EQ(CIntegerPtr(t.map._GetNode("K0"))->GetValue(), int64_t(3) << 20);
    EXPECT_LE(t.port.reads, 21);
}

// Converters in a chain ask the next for both limits; named expressions built on each other
// (E_i = E_(i-1) + E_(i-1)) use each other twice. Each is computed once per operation.
TEST(LargeDescriptions, ConverterChainsAndExpressionChainsAreLinear)
{
    std::string nodes =
        "<Integer Name=\"C40\"><Value>5</Value><pMin>MinReg</pMin><pMax>MaxReg</pMax></Integer>\n";
    for (int i = 0; i < 40; ++i)
        nodes += "<IntConverter Name=\"C" + std::to_string(i) +
                 "\"><FormulaTo>FROM</FormulaTo>"
                 "<FormulaFrom>TO</FormulaFrom><pValue>C" +
                 std::to_string(i + 1) + "</pValue></IntConverter>\n";
    std::string expressions = variable("X", "Base") + "<Expression Name=\"E0\">X+X</Expression>";
    for (int i = 1; i < 40; ++i)
        expressions += "<Expression Name=\"E" + std::to_string(i) + "\">E" + std::to_string(i - 1) + "+E" +
                       std::to_string(i - 1) + "</Expression>";
    nodes += swissKnife("IntSwissKnife", "Doubled", "E39", expressions);
    Generated t(nodes);
    t.port.put32(4, static_cast<uint32_t>(-7));
    t.port.put32(8, 70);
    CIntegerPtr chain = t.map._GetNode("C0");
    EXPECT_EQ(chain->GetMin(), -7);
    EXPECT_EQ(chain->GetMax(), 70);
    EXPECT_EQ(chain->GetValue(), 5);
    *chain = 9;
    EXPECT_EQ(CIntegerPtr(t.map._GetNode("C40"))->GetValue(), 9);
    EXPECT_THROW(*chain = 71, GenICam::OutOfRangeException);
    EXPECT_LE(t.port.reads, 12);
    const int before = t.port.reads;
    EXPECT_EQ(CIntegerPtr(t.map._GetNode("Doubled"))->GetValue(), int64_t(3) << 40);
    EXPECT_EQ(t.port.reads, before + 1);
}
