// Module-name table and producer gates.
#include "ModuleNameTable.h"
#include "ProducerGates.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

// Checks a table that tells from the start of a text which kind of module it speaks of, and gates
// that switch features by vendor and packed version. Names go into the table under a kind, and a
// lookup answers with a number, 0 when nothing fits. The table is also refilled and read from two
// threads at once, and each gate is probed just below and at its limit.
TEST(ModuleNameTable, FindModuleKind)
{
    ModuleNameTable table;
    EXPECT_EQ(table.FindModuleKind("anything"), 0u); // before the first update
    table.Add(ModuleNameTable::Producer, "/opt/varnholt/TLVarnholt_SXN02.cti");
    table.Add(ModuleNameTable::Interface, "Strixon SXN-05 #1");
    table.Add(ModuleNameTable::Device, "Camera A");
    table.Add(ModuleNameTable::Stream, "Stream0");

    struct Case {
        const char* text;
        uint32_t kind;
    };
    // A name counts at the start of the text, not further in, so "Sequence: FG|Camera A" gives 0.
    // A device name gives 3 behind "FG|" and 4 without it.
    const Case cases[] = {
        {"", 0},
        {"FG|Camera A", 3},
        {"Camera A", 4},
        {"Strixon SXN-05 #1 / FG|Camera A", 2}, // the interface was added first
        {"Sequence: FG|Camera A", 0},
        {"Stream0 lost frames", 5},
        {"/opt/varnholt/TLVarnholt_SXN02.cti", 1},
        {"camera a", 0}, // case kept
    };
    for (const Case& c : cases)
        EXPECT_EQ(table.FindModuleKind(c.text), c.kind) << c.text;

    table.Add(ModuleNameTable::Stream, "");
    EXPECT_EQ(table.FindModuleKind("unrelated"), 5u); // an empty name matches every text
    EXPECT_EQ(table.FindModuleKind(""), 0u);
    table.Clear();
    EXPECT_EQ(table.FindModuleKind("FG|Camera A"), 0u);
}

TEST(ModuleNameTable, FillAndReadOnTwoThreads)
{
    ModuleNameTable table;
    std::thread writer([&] {
        for (int i = 0; i < 2000; ++i) {
            table.Clear();
            table.Add(ModuleNameTable::Device, "cam" + std::to_string(i));
        }
    });
    // The writer may have just cleared the table or stored another name, so 0 is as valid as 3.
    // "FG|cam12" also gives 3 while cam1 is stored.
    for (int i = 0; i < 2000; ++i) {
        const uint32_t kind = table.FindModuleKind("FG|cam" + std::to_string(i));
        EXPECT_TRUE(kind == 0 || kind == 3);
    }
    writer.join();
}

TEST(ProducerGates, VendorAndVersion)
{
    struct Case {
        uint32_t version;
        const char* vendor;
        bool commandLine, events, io;
    };
    // Command line and events open at 0x01030200, I/O already at 0x01020100; one less keeps each
    // shut. The vendor must match exactly: another case or a trailing space fails at any version
    // listed.
    const Case cases[] = {
        {0x01030200, "Varnholt", true, true, true},     {0x010301FF, "Varnholt", false, false, true},
        {0x01020100, "Varnholt", false, false, true},   {0x010200FF, "Varnholt", false, false, false},
        {0xFFFFFFFF, "Other", false, false, false},     {0x01030200, "varnholt", false, false, false},
        {0x01030200, "Varnholt ", false, false, false}, {0x01030200, "", false, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsCommandLineCompatible(c.version, c.vendor), c.commandLine)
            << c.vendor << std::hex << c.version;
        EXPECT_EQ(IsEventHandlingCompatible(c.version, c.vendor), c.events)
            << c.vendor << std::hex << c.version;
        EXPECT_EQ(IsIoControllerCompatible(c.version, c.vendor), c.io) << c.vendor << std::hex << c.version;
    }
    EXPECT_TRUE(IsVarnholtProducer("Varnholt"));
    EXPECT_FALSE(IsVarnholtProducer("VARNHOLT"));
}

} // namespace
