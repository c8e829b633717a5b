// Typed feature access by name: kinds, availability, the 32-bit forms and the module's event names.
#include "GenTLPort.h"
#include "VHLExceptions.h"
#include "consumer_test_support.h"
#include "test_description.h"

#include <cstring>

using namespace consumer_test;
using namespace GenTL;

namespace {

// Each test gets a fresh module named Device0 with kDescription as its XML, and a port opened on
// it. Tests reach the registers in two ways, through the port's features and directly through
// modules->Edit, and compare the two.
class FeaturesTest : public ProducerTest {
protected:
    void SetUp() override
    {
        ProducerTest::SetUp();
        module = modules->AddModule("Device0");
        modules->PutLocalXml(module, "Device.xml", kDescription);
        port = std::make_unique<CGenTLPort>(library, module);
    }
    // Stores the value in registers 0 to 7 without going through the port, in the host's byte
    // order. The node map may hold a value from an earlier read, so its nodes are invalidated;
    // without that, a loop over several stored values could keep reading the first one.
    void PutValue64(int64_t value)
    {
        modules->Edit(module, [&](fixture::Module& m) { std::memcpy(m.registers.data(), &value, 8); });
        port->GetNodemap()._InvalidateNodes();
    }
    fixture::Module* module = nullptr;
    std::unique_ptr<CGenTLPort> port;
};

// Turns the outcome of a call into text, so a table of cases can check it with one string
// comparison. A call that does not throw, or throws another type, gives a fixed text that matches
// no expected message and so shows up in the test's output.
std::string FailureOf(const std::function<void()>& operation)
{
    try {
        operation();
    } catch (const Varnholt::RuntimeException& e) {
        return e.what();
    } catch (...) {
        return "another exception";
    }
    return "no exception";
}

} // namespace

TEST_F(FeaturesTest, AbsentOtherKindAndUnavailableFeatures)
{
    uint64_t u64 = 0;
    std::string text;
    struct Case {
        std::function<void()> operation;
        const char* message;
    };
    const Case cases[] = {
        {[&] { port->GetUint64("Missing", u64); }, "Couldn't find IInteger feature Missing"},
        {[&] { port->GetUint64("Name", u64); }, "Couldn't find IInteger feature Name"},
        {[&] { port->GetUint64("Hidden", u64); }, "Unimplemented or unavailable IInteger feature Hidden"},
        {[&] {
             int32_t v;
             port->GetInt32("Name", v);
         },
         "Couldn't find IInteger feature Name"},
        {[&] { port->GetStdString("Value64", text); }, "Couldn't find IString feature Value64"},
        {[&] { port->GetEnum("Name", text); }, "Couldn't find IEnumeration feature Name"},
        {[&] { port->Set("Mode"); }, "Couldn't find ICommand feature Mode"},
        {[&] { port->SetBoolean("Start", true); }, "Couldn't find IBoolean feature Start"},
        {[&] { port->SetInt32("Hidden", 1); }, "Unimplemented or unavailable IInteger feature Hidden"},
        {[&] { port->SetStdString("Missing", "x"); }, "Couldn't find IString feature Missing"},
    };
    // EXPECT rather than ASSERT, so one failing case does not hide those after it.
    for (const Case& c : cases)
        EXPECT_EQ(FailureOf(c.operation), c.message);

    // The non-throwing forms answer false and leave their output alone.
    u64 = 77;
    // The outputs hold 77, 5 and "kept" beforehand, so a failed call that cleared its output to
    // zero or to an empty string would be noticed.
    EXPECT_FALSE(port->GetUint64("Hidden", u64, std::nothrow));
    EXPECT_EQ(u64, 77u);
    int32_t i32 = 5;
    EXPECT_FALSE(port->GetInt32("Missing", i32, std::nothrow));
    EXPECT_EQ(i32, 5);
    text = "kept";
    EXPECT_FALSE(port->GetStdString("Value64", text, std::nothrow));
    EXPECT_EQ(text, "kept");
    EXPECT_FALSE(port->Set("Missing", std::nothrow));
    EXPECT_FALSE(port->SetInt32("Name", 1, std::nothrow));
    EXPECT_FALSE(port->SetStdString("Value64", "x", std::nothrow));
}

TEST_F(FeaturesTest, ThirtyTwoBitFormsKeepTheLowBits)
{
    struct Case {
        int64_t stored;
        int32_t asInt32;
        uint32_t asUInt32;
    };
    // Bit 31 alone reads as INT32_MIN when signed and 0x80000000 when unsigned. In 2^32 + 5 bit 32
    // is dropped and 5 remains. The stored -1 has all its low 32 bits set, and 123 fits every form
    // unchanged.
    const Case cases[] = {
        {int64_t(1) << 31, INT32_MIN, 0x80000000u},
        {(int64_t(1) << 32) + 5, 5, 5u},
        {-1, -1, 0xFFFFFFFFu},
        {123, 123, 123u},
    };
    for (const Case& c : cases) {
        PutValue64(c.stored);
        int32_t i32 = 0;
        // GetInt32 hands the value back twice, as its result and through the reference, so both
        // are checked.
        EXPECT_EQ(port->GetInt32("Value64", i32), c.asInt32);
        EXPECT_EQ(i32, c.asInt32);
        uint32_t u32 = 0;
        port->GetUInt32("Value64", u32);
        EXPECT_EQ(u32, c.asUInt32);
        uint64_t u64 = 0;
        // The 64-bit form must return the whole stored value, which shows that the narrowing
        // belongs to the 32-bit forms and not to the register: -1 comes back as 64 set bits.
        EXPECT_TRUE(port->GetUint64("Value64", u64, std::nothrow));
        EXPECT_EQ(u64, static_cast<uint64_t>(c.stored));
    }
    // SetInt32 sign-extends: -1 is the 64-bit -1 in the register.
    port->SetInt32("Value64", -1);
    // Zero extension would leave registers 4 to 7 at 0, so all eight bytes are checked.
    modules->Edit(module, [](fixture::Module& m) {
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(m.registers[i], 0xFF) << i;
    });
    // The low byte is at register 0, so the small value 3 can be checked there alone.
    EXPECT_TRUE(port->SetInt32("Value64", 3, std::nothrow));
    modules->Edit(module, [](fixture::Module& m) { EXPECT_EQ(m.registers[0], 3); });
}

TEST_F(FeaturesTest, StringsEnumerationsCommandsAndBooleans)
{
    port->SetStdString("Name", "Camera 1");
    std::string text;
    port->GetStdString("Name", text);
    EXPECT_EQ(text, "Camera 1");
    // The second name is shorter than the first, so reading back exactly "B" shows that nothing of
    // "Camera 1" is left in the text.
    EXPECT_TRUE(port->SetStdString("Name", "B", std::nothrow));
    EXPECT_TRUE(port->GetStdString("Name", text, std::nothrow));
    EXPECT_EQ(text, "B");

    // The register is set directly and not invalidated as in PutValue64, because this is the
    // test's first read of Mode.
    modules->Edit(module, [](fixture::Module& m) { m.registers[0x28] = 1; });
    port->GetEnum("Mode", text);
    EXPECT_EQ(text, "On");

    port->Set("Start");
    EXPECT_TRUE(port->Set("Start", std::nothrow));
    port->SetBoolean("Enable", true);
    modules->Edit(module, [](fixture::Module& m) {
        EXPECT_EQ(m.registers[0x20], 1);
        EXPECT_EQ(m.registers[0x24], 1);
    });
}

TEST_F(FeaturesTest, AvailabilityAndEventNames)
{
    EXPECT_TRUE(port->IsFeatureAvailable("Value64"));
    EXPECT_TRUE(port->IsFeatureAvailable("Root")); // any kind
    EXPECT_FALSE(port->IsFeatureAvailable("Hidden"));
    EXPECT_FALSE(port->IsFeatureAvailable("Missing"));

    // EventData is 9 characters long, EventTest lacks "Data"; the last four characters always go.
    const GenICam::gcstring_vector names = port->GetEventNames();
    // ASSERT, because the lines below index the vector and must not run when it is shorter.
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0], "FrameLost");
    EXPECT_EQ(names[1], "SyncLostD");

    fixture::Module* plain = modules->AddModule("Plain");
    modules->PutLocalXml(plain, "Plain.xml", kPlainDescription);
    CGenTLPort plainPort(library, plain);
    EXPECT_TRUE(plainPort.GetEventNames().empty());
}
