// Node-map behaviour: loading, interfaces, access modes, verified writes, caching, selectors.
#include "fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <type_traits>

using namespace GenApi;
using genicam_test::kDescription;
using genicam_test::MemoryPort;

namespace {

// A connected map over the shared description with known register contents. Later expectations
// rest on these numbers: 640 by 480 pixels, mode 1 (Mono8) and a raw temperature of 650. The port
// is declared first so that it outlives the map that uses it.
struct Loaded {
    MemoryPort port;
    CNodeMapRef map;
    Loaded()
    {
        port.put32(0x00, 640);
        port.put32(0x04, 480);
        port.put32(0x08, 1);
        port.put32(0x24, 650); // 65.0 - 40 = 25.0 degrees
        map._LoadXMLFromString(kDescription);
        // GoogleTest's fatal assertions return from the function and cannot be used in a
        // constructor, hence EXPECT and not ASSERT.
        EXPECT_TRUE(map._Connect(&port, "Port"));
    }
};

// Runs f and returns the description of the exception of type E it throws, so a test can check the
// type and the text in one expression. The handler for E must stand before the one for the base
// class, which would otherwise catch it first.
template <class E, class F> std::string thrown(F&& f)
{
    try {
        f();
    } catch (const E& e) {
        return e.GetDescription();
    } catch (const GenICam::GenericException& e) {
        // An exception of another GenICam type becomes text that names its type, so the failure
        // output shows what was thrown instead.
        return std::string("wrong exception: ") + e.GetExceptionName() + ": " + e.GetDescription();
    }
    return "nothing thrown";
}

} // namespace

TEST(GCBase, StringsAndExceptions)
{
    // A handler for std::exception does not catch GenICam's exceptions. Code that uses this run
    // time has to catch GenericException as well.
    static_assert(!std::is_base_of_v<std::exception, GenICam::GenericException>);
    static_assert(std::is_base_of_v<GenICam::GenericException, GenICam::AccessException>);
    // Using the string as a map key exercises its ordering: "a" must sort first although it was
    // inserted second.
    std::map<GenICam::gcstring, int> byName{{"b", 2}, {"a", 1}, {"c", 3}};
    EXPECT_EQ(byName.begin()->second, 1);
    GenICam::gcstring s("abc");
    EXPECT_TRUE(s == "abc");
    EXPECT_STREQ((s + "def").c_str(), "abcdef");
    GenICam::gcstring_vector list;
    list.push_back("x");
    EXPECT_EQ(list.size(), 1u);

    // A percent sign followed by two hex digits becomes one character: %20 a blank, %3A a colon,
    // %2E a point. A percent sign without two hex digits after it, as in "100%" or "%zz%4", stays
    // as it is.
    const std::pair<const char*, const char*> urls[] = {
        {"Local:file%20name.xml;1000;2a", "Local:file name.xml;1000;2a"},
        // Both local forms, with and without a ';' after the length, keep their fields.
        {"Local:VarnholtTLSystem.xml;940;2440", "Local:VarnholtTLSystem.xml;940;2440"},
        {"Local:VarnholtTLSystem.xml;940;2440;", "Local:VarnholtTLSystem.xml;940;2440;"},
        {"file:///C%3A/cam%2Ezip", "file:///C:/cam.zip"},
        {"100%", "100%"},
        {"%zz%4", "%zz%4"},
    };
    for (const auto& [in, out] : urls)
        EXPECT_STREQ(GenICam::UrlDecode(in).c_str(), out) << in;

    // The description and what() give the bare text; file and line are kept apart from it.
    GenICam::RuntimeException e("text", "file.cpp", 12);
    EXPECT_STREQ(e.GetDescription(), "text");
    EXPECT_STREQ(e.what(), "text");
    EXPECT_EQ(e.GetSourceLine(), 12u);
}

TEST(NodeMapRef, EmptyReferenceAndSecondLoad)
{
    // A reference that holds no map throws on use. This differs from a loaded map asked for an
    // unknown name, which answers with null further down.
    CNodeMapRef empty;
    EXPECT_EQ(thrown<GenICam::AccessException>([&] { empty._GetNode("Width"); }),
              "Feature not present (reference not valid)");
    EXPECT_EQ(thrown<GenICam::AccessException>([&] { empty._InvalidateNodes(); }),
              "Feature not present (reference not valid)");

    CNodeMapRef map;
    map._LoadXMLFromString(kDescription);
    EXPECT_EQ(thrown<GenICam::RuntimeException>([&] { map._LoadXMLFromString(kDescription); }),
              "Node map already created");
    // Copying a reference shares the map instead of cloning it: both hand out the same node
    // pointers, and a load through the copy is refused just as through the first one.
    CNodeMapRef copy = map;
    EXPECT_EQ(copy._GetNode("Width"), map._GetNode("Width"));
    EXPECT_EQ(copy._Ptr, map._Ptr);
    EXPECT_EQ(thrown<GenICam::RuntimeException>([&] { copy._LoadXMLFromString(kDescription); }),
              "Node map already created");
    EXPECT_EQ(map._GetNode("NoSuchNode"), nullptr);
    EXPECT_STREQ(map._GetDeviceName().c_str(), "Device");
    // _Connect reports a null port, an unknown node name and a node that is no port by returning
    // false, not by throwing, so callers must check its result.
    EXPECT_FALSE(map._Connect(nullptr, "Port"));
    MemoryPort port;
    EXPECT_FALSE(map._Connect(&port, "NoSuchPort"));
    EXPECT_FALSE(map._Connect(&port, "Width")); // not a port
}

TEST(NodeMapRef, FactoryWithTrailingZeroAndSharedLifetime)
{
    // Appending the zero makes size() count it, so the factory receives a byte after the closing
    // tag that is not part of the XML and must be tolerated.
    std::string xml = std::string(kDescription) + '\0';
    CNodeMapFactory factory(ContentType_Xml, xml.data(), xml.size());
    CNodeMapRef ref;
    ref._LoadXMLFromFactory(factory);
    INode* width = ref._GetNode("Width");
    ASSERT_NE(width, nullptr);
    // The copy lives on the heap so that the test decides when the last reference goes: first
    // _Destroy drops the original's hold, then delete ends the copy's.
    CNodeMapRef* copy = new CNodeMapRef(ref);
    ref._Destroy();
    EXPECT_STREQ(copy->_GetNode("Width")->GetName().c_str(), "Width"); // the copy keeps the map
    delete copy;
}

// A description in UTF-16, either byte order, with or without a byte-order mark and a terminating
// zero: its last character keeps its zero byte, and text reads back as UTF-8.
TEST(NodeMapRef, Utf16Descriptions)
{
    // C2 B0 is the degree sign in UTF-8. The literal is split before the C because a hex escape
    // takes in every hex digit that follows, and \xB0C would be read as one number.
    const std::string text = "<?xml version=\"1.0\" encoding=\"UTF-16\"?><RegisterDescription>"
                             "<Integer Name=\"Width\"><Description>in \xC2\xB0"
                             "C</Description><Value>5</Value></Integer></RegisterDescription>";
    // Builds the UTF-16 bytes by hand for a chosen byte order, with an optional byte-order mark
    // and any tail of zero bytes.
    auto utf16 = [&text](bool littleEndian, bool mark, const std::string& tail) {
        std::string out;
        auto unit = [&](char16_t c) {
            const char low = static_cast<char>(c & 0xFF), high = static_cast<char>(c >> 8);
            out += littleEndian ? std::string{low, high} : std::string{high, low};
        };
        // The mark U+FEFF comes out as FF FE in little-endian order and as FE FF in big-endian
        // order.
        if (mark)
            unit(0xFEFF);
        for (size_t i = 0; i < text.size(); ++i) // the text is ASCII but for one two-byte character
            if (static_cast<unsigned char>(text[i]) == 0xC2) {
                unit(0x00B0);
                // Skips the character's second byte, B0. Together with the loop's own step, the
                // two UTF-8 bytes become one UTF-16 unit.
                ++i;
            } else {
                unit(static_cast<char16_t>(text[i]));
            }
        return out + tail;
    };
    // A string made from the literal "\0" would be empty, so the zero bytes are made by count.
    const std::string zero(1, '\0'), zeros(2, '\0');
    // In little-endian order the closing '>' is 3E 00, so a final zero may belong to the text. The
    // second description has no terminator and must keep that byte; the third has one extra zero
    // and thus an odd length.
    for (const std::string& xml : {utf16(true, true, zeros), utf16(true, false, ""), utf16(true, false, zero),
                                   utf16(false, true, zeros), utf16(false, false, "")}) {
        CNodeMapFactory factory(ContentType_Xml, xml.data(), xml.size());
        CNodeMapRef ref;
        ASSERT_NO_THROW(ref._LoadXMLFromFactory(factory)) << xml.size();
        EXPECT_EQ(CIntegerPtr(ref._GetNode("Width"))->GetValue(), 5);
        EXPECT_STREQ(ref._GetNode("Width")->GetDescription().c_str(), "in \xC2\xB0"
                                                                      "C");
    }
}

TEST(NodeMapRef, BadDescriptionsAreRefusedWithClearErrors)
{
    // Each pair is a description and a part of the message expected on refusal. An empty second
    // string means that the description must load.
    const std::pair<const char*, const char*> cases[] = {
        {"<RegisterDescription><Integer Name='A'>", "not well-formed"},
        {"<Other/>", "no GenICam register description"},
        {"<RegisterDescription><Integer Name='A'/><Integer Name='A'/></RegisterDescription>", "twice"},
        {"<RegisterDescription><Integer><Value>1</Value></Integer></RegisterDescription>", ""},
        {"<RegisterDescription><IntSwissKnife Name='K'><Formula>1 +* "
         "2</Formula></IntSwissKnife></RegisterDescription>",
         "Formula error"},
        {"<RegisterDescription><IntSwissKnife Name='K'><Formula>X + "
         "1</Formula></IntSwissKnife></RegisterDescription>",
         "unknown name 'X'"},
        {"<RegisterDescription><Integer Name='A'><Value>12abc</Value></Integer></RegisterDescription>",
         "not an integer"},
        {"<RegisterDescription><IntReg "
         "Name='R'><Address>0</Address><Length>9</Length></IntReg></RegisterDescription>",
         "1 to 8 bytes"},
        {"", "empty"},
    };
    // A hundred thousand nested groups must end in an exception. A parser that recursed once per
    // level without a limit could exhaust the stack here.
    std::string deep = "<RegisterDescription>";
    for (int i = 0; i < 100000; ++i)
        deep += "<Group>";
    deep += "<Integer Name='A'/>";
    for (int i = 0; i < 100000; ++i)
        deep += "</Group>";
    deep += "</RegisterDescription>";
    CNodeMapRef deepMap;
    EXPECT_THROW(deepMap._LoadXMLFromString(deep.c_str()), GenICam::RuntimeException);
    for (const auto& [xml, expected] : cases) {
        CNodeMapRef map;
        // Stays "loaded" if nothing is thrown, which fails the search for an expected part and
        // meets the check for the nameless node.
        std::string message = "loaded";
        try {
            map._LoadXMLFromString(xml);
        } catch (const GenICam::GenericException& e) {
            message = e.GetDescription();
        }
        if (*expected)
            EXPECT_NE(message.find(expected), std::string::npos) << xml << " -> " << message;
        // Nodes without a name are skipped; everything else must fail.
        else
            EXPECT_EQ(message, "loaded") << xml;
    }
}

TEST(NodeMap, NodePropertiesAndInterfaces)
{
    Loaded t;
    CNodePtr width = t.map._GetNode("Width");
    EXPECT_STREQ(width->GetName().c_str(), "Width");
    // With true the name is qualified by its namespace; without it the bare name is returned.
    EXPECT_STREQ(width->GetName(true).c_str(), "Std::Width");
    EXPECT_STREQ(width->GetDisplayName().c_str(), "Image Width");
    // Height falls back to its node name as display name, while Width has a display name of its
    // own.
    EXPECT_STREQ(CNodePtr(t.map._GetNode("Height"))->GetDisplayName().c_str(), "Height");
    EXPECT_STREQ(width->GetToolTip().c_str(), "Width of the image.");
    EXPECT_STREQ(width->GetDescription().c_str(), "Width of the image in pixels. Must be a multiple of 4.");
    EXPECT_EQ(width->GetVisibility(), Beginner);
    EXPECT_EQ(CNodePtr(t.map._GetNode("Height"))->GetVisibility(), Expert);
    EXPECT_TRUE(width->IsStreamable());
    EXPECT_EQ(width->GetNodeMap(), t.map._Ptr);

    // The principal type is the one interface a node presents first. WidthReg counts as an integer
    // and DeviceName as a string, although both can be used as registers too, as shown below. An
    // enumeration's entry is a node in its own right, named after the enumeration and the entry.
    const std::pair<const char*, EInterfaceType> kinds[] = {
        {"Width", intfIInteger},
        {"WidthReg", intfIInteger},
        {"PixelMode", intfIEnumeration},
        {"PayloadSize", intfIInteger},
        {"Temperature", intfIFloat},
        {"TemperatureConverter", intfIFloat},
        {"Exposure", intfIFloat},
        {"Start", intfICommand},
        {"Enable", intfIBoolean},
        {"DeviceName", intfIString},
        {"Blob", intfIRegister},
        {"Root", intfICategory},
        {"Port", intfIPort},
        {"FlagBit", intfIInteger},
        {"EnumEntry_PixelMode_Mono8", intfIEnumEntry},
    };
    for (const auto& [name, type] : kinds) {
        CNodePtr node = t.map._GetNode(name);
        ASSERT_TRUE(node.IsValid()) << name;
        EXPECT_EQ(node->GetPrincipalInterfaceType(), type) << name;
    }
    // Pointers of another interface are null, and a null pointer throws on use.
    EXPECT_FALSE(CIntegerPtr(t.map._GetNode("PixelMode")).IsValid());
    EXPECT_FALSE(CFloatPtr(t.map._GetNode("Width")).IsValid());
    EXPECT_FALSE(CIntegerPtr(t.map._GetNode("Temperature")).IsValid());
    EXPECT_TRUE(CRegisterPtr(t.map._GetNode("WidthReg")).IsValid());
    EXPECT_TRUE(CRegisterPtr(t.map._GetNode("DeviceName")).IsValid());
    // Asking for an unknown node gives a pointer that is merely invalid; the exception comes when
    // it is dereferenced.
    CIntegerPtr missing = t.map._GetNode("Nothing");
    EXPECT_FALSE(missing);
    EXPECT_EQ(thrown<GenICam::LogicalErrorException>([&] { missing->GetValue(); }),
              "NULL pointer dereferenced");
    // Width exists but is no enumeration, so the pointer is null, and assigning through it throws
    // in the same way as a call does.
    CEnumerationPtr notEnum = t.map._GetNode("Width");
    EXPECT_EQ(thrown<GenICam::LogicalErrorException>([&] { *notEnum = "Mono8"; }),
              "NULL pointer dereferenced");

    // Categories list their features in declaration order and skip unknown names.
    FeatureList_t features;
    CCategoryPtr(t.map._GetNode("Root"))->GetFeatures(features);
    ASSERT_EQ(features.size(), 2u);
    EXPECT_STREQ(features[0]->GetNode()->GetName().c_str(), "ImageFormat");
    EXPECT_STREQ(features[1]->GetNode()->GetName().c_str(), "Control");
    // The children of a category are reached through the general node interface here, not through
    // ICategory.
    NodeList_t children;
    CNodePtr(t.map._GetNode("EventControl"))->GetChildren(children);
    ASSERT_EQ(children.size(), 1u);
    EXPECT_STREQ(children[0]->GetName().c_str(), "EventFrameLostData");
}

TEST(NodeMap, AccessModes)
{
    Loaded t;
    const std::pair<const char*, EAccessMode> modes[] = {
        {"Width", RW},         {"Counter", RO},   {"Constant", RO},       {"Unavailable", NA},
        {"Unimplemented", NI}, {"WriteOnly", WO}, {"Start", WO},          {"PayloadSize", RO},
        {"ReadOnlyReg", RO},   {"Root", RO},      {"EventFrameLost", NA}, {"Temperature", RW},
    };
    for (const auto& [name, mode] : modes)
        EXPECT_EQ(CNodePtr(t.map._GetNode(name))->GetAccessMode(), mode) << name;

    // A lock turns RW into RO until it is released.
    CIntegerPtr lock = t.map._GetNode("Lock");
    // Height is fetched before the lock changes and the same pointer is used throughout, so the
    // access mode must be worked out anew when Lock is written.
    CIntegerPtr height = t.map._GetNode("Height");
    *lock = 1;
    EXPECT_EQ(height->GetAccessMode(), RO);
    // The locked write is refused with an AccessException, so a caller can tell it from a value
    // that is out of range.
    EXPECT_NE(thrown<GenICam::AccessException>([&] { *height = 100; }).find("not writable"),
              std::string::npos);
    *lock = 0;
    EXPECT_EQ(height->GetAccessMode(), RW);

    // The port's own access mode limits its registers.
    MemoryPort readOnly;
    readOnly.mode = RO;
    CNodeMapRef map;
    map._LoadXMLFromString(kDescription);
    // Without a port no register can be reached, so the feature is not available rather than
    // read-only.
    EXPECT_EQ(CNodePtr(map._GetNode("Width"))->GetAccessMode(), NA); // not connected yet
    map._Connect(&readOnly, "Port");
    // The result is what node and port both allow: Width is RW and the port RO, which leaves RO.
    // Start is WO, and with a read-only port nothing remains, so it is NA.
    EXPECT_EQ(CNodePtr(map._GetNode("Width"))->GetAccessMode(), RO);
    EXPECT_EQ(CNodePtr(map._GetNode("Start"))->GetAccessMode(), NA);
}

TEST(NodeMap, VerifiedWritesRefuseBadValues)
{
    Loaded t;
    CIntegerPtr width = t.map._GetNode("Width");
    EXPECT_EQ(width->GetMin(), 16);
    EXPECT_EQ(width->GetMax(), 4096);
    EXPECT_EQ(width->GetInc(), 4);
    EXPECT_STREQ(width->GetUnit().c_str(), "px");
    EXPECT_EQ(width->GetRepresentation(), Linear);
    EXPECT_EQ(CIntegerPtr(t.map._GetNode("Gain"))->GetRepresentation(), PureNumber); // the default
    EXPECT_EQ(CIntegerPtr(t.map._GetNode("Signed"))->GetRepresentation(), HexNumber);
    // Width runs from 16 to 4096 in steps of 4. 8 is below the minimum, 5000 above the maximum,
    // and 642 is within range but 626 above the minimum, which is not a multiple of 4.
    const std::pair<int64_t, const char*> refused[] = {
        {8, "greater than Min"}, {5000, "smaller than Max"}, {642, "multiple of Inc"}};
    for (const auto& [value, text] : refused) {
        // The value is copied into the lambda under a new name because C++17 does not let a lambda
        // capture a structured binding directly.
        std::string msg = thrown<GenICam::OutOfRangeException>([&, v = value] { width->SetValue(v); });
        EXPECT_NE(msg.find(text), std::string::npos) << value << ": " << msg;
    }
    EXPECT_EQ(t.port.get32(0), 640u); // nothing written
    *width = 1024;
    EXPECT_EQ(t.port.get32(0), 1024u);
    EXPECT_EQ(width->GetValue(), 1024);

    CEnumerationPtr mode = t.map._GetNode("PixelMode");
    // Three refusals with three exception types: a name the enumeration does not have, an entry
    // that exists but is not available now, and a number that belongs to no entry.
    EXPECT_NE(thrown<GenICam::InvalidArgumentException>([&] { *mode = "Bayer"; }).find("no entry 'Bayer'"),
              std::string::npos);
    EXPECT_NE(thrown<GenICam::AccessException>([&] { *mode = "RGB8"; }).find("not available"),
              std::string::npos);
    EXPECT_NE(thrown<GenICam::OutOfRangeException>([&] { mode->SetIntValue(9); }).find("no entry"),
              std::string::npos);
    // The register still holds the 1 from the fixture, so none of the three refused writes reached
    // the device.
    EXPECT_EQ(t.port.get32(8), 1u);
    *mode = "Mono16";
    EXPECT_EQ(t.port.get32(8), 2u);
    EXPECT_STREQ(mode->GetCurrentEntry()->GetSymbolic().c_str(), "Mono16");
    // The numeric value is a separate number of the entry: Mono16 is written to the register as 2
    // but has the numeric value 16.5.
    EXPECT_DOUBLE_EQ(mode->GetCurrentEntry()->GetNumericValue(), 16.5);
    EXPECT_EQ(mode->GetEntryByName("Mono8")->GetValue(), 1);

    // Writing a read-only node fails; so does a string longer than its register.
    EXPECT_NE(thrown<GenICam::AccessException>([&] {
                  CIntegerPtr(t.map._GetNode("Counter"))->SetValue(1);
              }).find("not writable"),
              std::string::npos);
    CStringPtr name = t.map._GetNode("DeviceName");
    // The longest text is the register's length, 16 bytes. A longer one is refused as a whole
    // instead of being cut.
    EXPECT_EQ(name->GetMaxLength(), 16);
    EXPECT_NE(thrown<GenICam::OutOfRangeException>([&] {
                  *name = "a name of more than sixteen";
              }).find("does not fit"),
              std::string::npos);
    *name = "camera";
    EXPECT_STREQ(name->GetValue().c_str(), "camera");
    // The six letters are followed by ten zero bytes, so a short text fills the register and
    // leaves nothing of an earlier, longer one.
    EXPECT_EQ(std::memcmp(t.port.bytes.data() + 0x30, "camera\0\0\0\0\0\0\0\0\0\0", 16), 0);
    EXPECT_NE(
        thrown<GenICam::InvalidArgumentException>([&] { width->FromString("abc"); }).find("not an integer"),
        std::string::npos);
}

// Integer text, in descriptions and written by callers, is taken only when it names a value of
// the 64-bit range: nothing wraps into a small value that then passes the node's own range.
TEST(NodeMap, IntegerTextOutsideTheRangeIsRefused)
{
    // Small has narrow limits and Any has none. A wrapped number could slip into Small's range
    // unseen, so both are tried with each text.
    const char* xml = R"(<RegisterDescription>
      <Integer Name="Small"><Value>0</Value><Min>-10</Min><Max>10</Max></Integer>
      <Integer Name="Any"><Value>0</Value></Integer>
      <Port Name="Port"/>
    </RegisterDescription>)";
    CNodeMapRef map;
    map._LoadXMLFromString(xml);
    CIntegerPtr small = map._GetNode("Small"), any = map._GetNode("Any");
    // Reduced modulo 2^64, the first text would become 1 and the second 6, both inside Small's
    // range of -10 to 10, and the third would become -1. The refusal therefore has to come from
    // reading the text, before the range check.
    for (const char* text :
         {"-18446744073709551615", "-18446744073709551610", "18446744073709551615", "9223372036854775808",
          "-9223372036854775809", "--5", "+-5", "- 5", "99999999999999999999999"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(small->FromString(text), GenICam::GenericException);
        EXPECT_THROW(any->FromString(text), GenICam::GenericException);
        EXPECT_EQ(small->GetValue(), 0);
        EXPECT_EQ(any->GetValue(), 0);
    }
    // The limits of the 64-bit range are taken exactly. Sixteen hex digits are read as a bit
    // pattern, so all ones is -1, while the decimal number of the same size is refused above.
    const std::pair<const char*, int64_t> taken[] = {{"9223372036854775807", INT64_MAX},
                                                     {"-9223372036854775808", INT64_MIN},
                                                     {"0xFFFFFFFFFFFFFFFF", -1},
                                                     {"-0x10", -16},
                                                     {" +7 ", 7},
                                                     {"3.0", 3},
                                                     {"9.21e18", 9210000000000000000},
                                                     {"-9223372036854775808.0", INT64_MIN}};
    for (const auto& [text, value] : taken) {
        any->FromString(text);
        EXPECT_EQ(any->GetValue(), value) << text;
    }

    // The same rule for values inside a description, where the error comes at load and has to name
    // the 64-bit range.
    for (const char* value :
         {"-9223372036854775809", "9223372036854775808", "-18446744073709551615", "1e19", "-9.3e18"}) {
        CNodeMapRef bad;
        const std::string description = std::string("<RegisterDescription><Integer Name='A'><Value>") +
                                        value + "</Value></Integer></RegisterDescription>";
        std::string message = "loaded";
        try {
            bad._LoadXMLFromString(description.c_str());
            // If the load succeeds, the number that was read goes into the message, so a failure
            // shows what the text turned into.
            message = std::to_string(CIntegerPtr(bad._GetNode("A"))->GetValue());
        } catch (const GenICam::GenericException& e) {
            message = e.GetDescription();
        }
        EXPECT_NE(message.find("outside the 64-bit integer range"), std::string::npos)
            << value << ": " << message;
    }
}

// An Integer with no range of its own over an unsigned register (a register's sign is Unsigned
// unless it says otherwise) has the register's range: 0 up to the largest value of its width that
// a signed 64-bit value holds. A value outside it is refused, never bounded or wrapped into it,
// and nothing reaches the device; a 64-bit register holding a value beyond 2^63 - 1 reads as its
// bit pattern.
TEST(NodeMap, AnIntegerOverAnUnsignedRegisterHasTheRegistersRange)
{
    const std::string xml = genicam_test::Describe(R"(
      <Integer Name="Count"><pValue>CountReg</pValue></Integer>
      <IntReg Name="CountReg"><Address>0x10</Address><Length>8</Length><AccessMode>RW</AccessMode>
        <pPort>Port</pPort><Endianess>LittleEndian</Endianess></IntReg>
      <Integer Name="Word"><pValue>WordReg</pValue></Integer>
      <IntReg Name="WordReg"><Address>0x20</Address><Length>4</Length><AccessMode>RW</AccessMode>
        <pPort>Port</pPort><Sign>Unsigned</Sign><Endianess>LittleEndian</Endianess></IntReg>
      <Integer Name="Signed"><pValue>SignedReg</pValue></Integer>
      <IntReg Name="SignedReg"><Address>0x30</Address><Length>8</Length><AccessMode>RW</AccessMode>
        <pPort>Port</pPort><Sign>Signed</Sign><Endianess>LittleEndian</Endianess></IntReg>)");
    MemoryPort port;
    CNodeMapRef map;
    map._LoadXMLFromString(xml.c_str());
    ASSERT_TRUE(map._Connect(&port, "Port"));
    struct Range {
        const char* node;
        int64_t min, max;
    };
    // Four unsigned bytes reach 0xFFFFFFFF. Eight unsigned bytes would reach 2^64 - 1, but the
    // interface returns a signed 64-bit value, so the maximum stops at INT64_MAX. The integer and
    // the register under it must report the same range.
    for (const Range& r : {Range{"Count", 0, INT64_MAX}, Range{"CountReg", 0, INT64_MAX},
                           Range{"Word", 0, 0xFFFFFFFF}, Range{"WordReg", 0, 0xFFFFFFFF},
                           Range{"Signed", INT64_MIN, INT64_MAX}}) {
        SCOPED_TRACE(r.node);
        CIntegerPtr n = map._GetNode(r.node);
        EXPECT_EQ(n->GetMin(), r.min);
        EXPECT_EQ(n->GetMax(), r.max);
        EXPECT_EQ(n->GetInc(), 1);
    }
    CIntegerPtr count = map._GetNode("Count"), word = map._GetNode("Word");
    count->SetValue(7);
    word->SetValue(0xFFFFFFFF);
    // Counted after the two valid writes, so that the comparison further down covers the refused
    // ones alone.
    const int writes = port.writes;
    EXPECT_THROW(count->SetValue(-1), GenICam::OutOfRangeException);
    EXPECT_THROW(count->SetValue(INT64_MIN), GenICam::OutOfRangeException);
    // 0x100000000 is 2^32. Cut to the register's four bytes it would be written as 0.
    EXPECT_THROW(word->SetValue(0x100000000), GenICam::OutOfRangeException);
    EXPECT_THROW(word->SetValue(-1), GenICam::OutOfRangeException);
    // The two hex texts have their top bit set and stand for negative numbers as bit patterns,
    // which puts them below the minimum of 0. The two large decimal ones exceed the signed 64-bit
    // range itself.
    for (const char* text : {"-1", "9223372036854775808", "18446744073709551615", "0x8000000000000000",
                             "0xFFFFFFFFFFFFFFFF"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(count->FromString(text), GenICam::OutOfRangeException);
    }
    EXPECT_THROW(word->FromString("4294967296"), GenICam::OutOfRangeException);
    // No refused value led to a write on the port, and the two reads that follow still give the
    // last valid values.
    EXPECT_EQ(port.writes, writes);
    EXPECT_EQ(count->GetValue(), 7);
    EXPECT_EQ(word->GetValue(), 0xFFFFFFFF);
    count->FromString("9223372036854775807");
    EXPECT_EQ(count->GetValue(), INT64_MAX);

    const uint64_t beyond = 0x8000000000000005;
    // Puts the value into the port's memory without going through the map, as a device would.
    // SetValue could not do this, since the value is beyond the node's maximum.
    std::memcpy(port.bytes.data() + 0x10, &beyond, sizeof beyond);
    // Without this, the read could be answered from the cache with the INT64_MAX written before.
    map._InvalidateNodes();
    // The sign bit is set, so the result is negative, INT64_MIN + 5. A reader may therefore see a
    // value below the node's minimum of 0.
    EXPECT_EQ(count->GetValue(), static_cast<int64_t>(beyond));
}

// Integer text that is no whole number is refused, whatever a double would round it to; whole
// numbers in float notation and dotted addresses are taken exactly.
TEST(NodeMap, IntegerTextThatIsNoWholeNumberIsRefused)
{
    CNodeMapRef map;
    map._LoadXMLFromString(R"(<RegisterDescription>
      <Integer Name="Any"><Value>0</Value></Integer>
      <Integer Name="Address"><Value>0</Value><Representation>IPV4Address</Representation></Integer>
    </RegisterDescription>)");
    CIntegerPtr any = map._GetNode("Any"), address = map._GetNode("Address");
    // As doubles, 1e-400 would become 0 and 1.0000000000000000001 would become 1, both whole. The
    // text has to be judged digit by digit to refuse them. The hex float 0x1p3 equals 8 but is no
    // integer notation, and the dotted address needs a node whose representation is IPV4Address.
    for (const char* text : {"1e-400", "0x1p3", "-0x1p3", "1.5", "1.0000000000000000001", "5e-1", "inf",
                             "nan", "1e", "1e+", ".", "e5", "0x", "1.2.3.4", "7 8"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(any->FromString(text), GenICam::InvalidArgumentException);
        EXPECT_EQ(any->GetValue(), 0);
        // The same text must fail as an element of a description too, with a new map for each
        // attempt.
        CNodeMapRef loaded;
        const std::string description = std::string("<RegisterDescription><Integer Name='A'><Value>") + text +
                                        "</Value></Integer></RegisterDescription>";
        EXPECT_THROW(loaded._LoadXMLFromString(description.c_str()), GenICam::GenericException);
    }
    // 1e400 is a whole number, just too large, so the exception is the one for the range and not
    // the one for malformed text.
    EXPECT_THROW(any->FromString("1e400"), GenICam::OutOfRangeException);
    // 12.5e1 is 125, because the exponent moves the point past the last digit.
    // 922337203685477580.7e1 is exactly INT64_MAX; a double has 53 bits of precision and would
    // round it to 2^63.
    const std::pair<const char*, int64_t> taken[] = {{"0e-400", 0},
                                                     {"12.5e1", 125},
                                                     {".5e1", 5},
                                                     {"5.", 5},
                                                     {"-0.0", 0},
                                                     {"1e18", 1000000000000000000},
                                                     {"9223372036854775807.000", INT64_MAX},
                                                     {"922337203685477580.7e1", INT64_MAX}};
    for (const auto& [text, value] : taken) {
        any->FromString(text);
        EXPECT_EQ(any->GetValue(), value) << text;
    }
    // Texts longer than any exponent limit would be: the exponent balances the digits exactly.
    const std::string zeros(1100000, '0');
    // The first text is -1 followed by 1100000 zeros, times 10^-1099990, which leaves ten zeros:
    // -10000000000. In the second the 7 stands at decimal place 1100001, and the exponent brings
    // it back to exactly 7.
    const std::pair<std::string, int64_t> long_[] = {{"-1" + zeros + "e-1099990", -10000000000},
                                                     {"0." + zeros + "7e1100001", 7}};
    for (const auto& [text, value] : long_) {
        any->FromString(text.c_str());
        EXPECT_EQ(any->GetValue(), value) << text.size() << " characters";
    }
    try {
        // The digits are 10^1100001 + 1, so the exponent leaves 1 plus a tiny fraction. Ignoring
        // digits far behind the point would wrongly accept this as 1.
        any->FromString(("1" + zeros + "1e-1100001").c_str());
        ADD_FAILURE() << "a fraction taken";
    } catch (const GenICam::InvalidArgumentException& e) {
        EXPECT_LT(std::string(e.GetDescription()).size(), 200u) << "the message quotes a cut text";
    }
    // An address needs exactly four parts from 0 to 255, without signs or blanks inside.
    for (const char* text : {"1. 2.3.4", "+1.2.3.4", "1.2.3.-4", "256.0.0.1", "1.2.3.4.5", "1.2.3"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(address->FromString(text), GenICam::GenericException);
        EXPECT_EQ(address->GetValue(), 0);
    }
    address->FromString("192.168.0.255");
    // The first part becomes the highest byte: 192 is C0, 168 is A8, 0 is 00 and 255 is FF.
    EXPECT_EQ(address->GetValue(), 0xC0A800FF);
}

// A refused text of any kind is quoted cut: a megabyte typed or loaded gives a message of a line.
TEST(NodeMap, RefusedTextsAreQuotedCut)
{
    genicam_test::MemoryPort port;
    CNodeMapRef map;
    map._LoadXMLFromString(genicam_test::Describe(R"(
      <Float Name="F"><Value>0</Value><Min>-1</Min><Max>1</Max><ImposedAccessMode>RW</ImposedAccessMode></Float>
      <Boolean Name="B"><pValue>R</pValue></Boolean>
      <Enumeration Name="E"><EnumEntry Name="One"><Value>1</Value></EnumEntry><pValue>R</pValue></Enumeration>
      <IntReg Name="R"><Address>0</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Port</pPort></IntReg>
      <Register Name="Raw"><Address>0</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Port</pPort></Register>
    )").c_str());
    map._Connect(&port, "Port");
    // 2^20 sevens, about a megabyte of text.
    const std::string digits(1 << 20, '7');
    // One text for each kind of node that has its own way of reading text. The raw register gets
    // an added x, which is no hex digit.
    const std::pair<const char*, std::string> refused[] = {
        {"F", digits}, {"B", digits}, {"E", digits}, {"Raw", digits + "x"}};
    for (const auto& [node, text] : refused) {
        try {
            // CValuePtr gives FromString for a node of any kind, so one loop serves all four.
            CValuePtr(map._GetNode(node))->FromString(text.c_str());
            ADD_FAILURE() << node << " took the text";
        } catch (const GenICam::GenericException& e) {
            // The limit leaves room for the message around the quoted part, yet is far below the
            // length of the text.
            EXPECT_LT(std::string(e.GetDescription()).size(), 300u) << node;
        }
    }
}

TEST(NodeMap, ListOfValidValues)
{
    CNodeMapRef map;
    map._LoadXMLFromString(R"(<RegisterDescription>
      <Integer Name="Binning"><Value>2</Value><Min>1</Min><pMax>BinMax</pMax><ValidValueSet>1;2;4;8</ValidValueSet></Integer>
      <Integer Name="BinMax"><Value>4</Value></Integer>
      <Integer Name="Plain"><Value>0</Value></Integer></RegisterDescription>)");
    CIntegerPtr binning = map._GetNode("Binning");
    EXPECT_EQ(binning->GetIncMode(), listIncrement);
    // With false the list is the full set from the description. With true it is cut to the current
    // range: BinMax is 4, so 8 drops out.
    EXPECT_EQ(binning->GetListOfValidValues(false), (int64_autovector_t{1, 2, 4, 8}));
    EXPECT_EQ(binning->GetListOfValidValues(true), (int64_autovector_t{1, 2, 4}));
    // 3 lies between 1 and 4 but is not in the set, so being within the limits is not enough.
    EXPECT_THROW(*binning = 3, GenICam::OutOfRangeException);
    EXPECT_THROW(*binning = 8, GenICam::OutOfRangeException); // listed, but above the maximum
    *binning = 4;
    EXPECT_EQ(binning->GetValue(), 4);
    // A node without a value set uses a fixed increment, and its list is empty rather than filled
    // with each possible number.
    EXPECT_EQ(CIntegerPtr(map._GetNode("Plain"))->GetIncMode(), fixedIncrement);
    EXPECT_TRUE(CIntegerPtr(map._GetNode("Plain"))->GetListOfValidValues().empty());
}

TEST(NodeMap, EnumerationEntriesAndCurrentEntry)
{
    Loaded t;
    CEnumerationPtr mode = t.map._GetNode("PixelMode");
    gcstring_vector symbolics;
    mode->GetSymbolics(symbolics);
    ASSERT_EQ(symbolics.size(), 2u); // RGB8 not available, Hidden not implemented
    EXPECT_STREQ(symbolics[0].c_str(), "Mono8");
    EXPECT_STREQ(symbolics[1].c_str(), "Mono16");
    NodeList_t entries;
    mode->GetEntries(entries);
    // GetEntries returns all four entries whatever their access mode, while GetSymbolics above
    // left out the two that cannot be used now.
    EXPECT_EQ(entries.size(), 4u);
    *CIntegerPtr(t.map._GetNode("ColorAvailable")) = 1;
    // The same vector is passed again and ends with three names, not five, so the call replaces
    // its contents instead of appending to them.
    mode->GetSymbolics(symbolics);
    EXPECT_EQ(symbolics.size(), 3u);
    *mode = "RGB8";
    EXPECT_STREQ(mode->ToString().c_str(), "RGB8");
    t.port.put32(8, 77);
    // The register was changed behind the map's back, so the cached value has to be dropped for
    // the 77 to be seen.
    t.map._InvalidateNodes();
    // A device may hold a code the description does not list. The current entry is then null,
    // which callers must check, while ToString throws.
    EXPECT_EQ(mode->GetCurrentEntry(), nullptr);
    EXPECT_THROW(mode->ToString(), GenICam::OutOfRangeException);
}

TEST(NodeMap, ValuesOfEveryKind)
{
    Loaded t;
    // The word is 0x800000E5. FlagSigned is the four-bit field holding 0xE, which as a signed
    // number is 14 - 16 = -2.
    t.port.put32(0x20, 0x80000000u | (0xEu << 4) | 0x5u); // FlagBit 1, FlagSigned -2, FlagLow 5
    // Two bytes FFFE are -2, extended to 64 bits before they are printed, hence the long run of f
    // in the expected text.
    t.port.put32(0x44, 0xFFFE);
    double exposure = 12.25;
    // Copies the double's own bytes, since the feature reads an eight-byte floating-point
    // register.
    std::memcpy(t.port.bytes.data() + 0x48, &exposure, 8);
    // The registers were changed directly in the port, so anything cached must go before the
    // values are compared.
    t.map._InvalidateNodes();
    // PayloadSize is 640 * 480 = 307200, and Temperature is 650 / 10 - 40 = 25.
    const std::pair<const char*, const char*> values[] = {
        {"Width", "640"},
        {"PayloadSize", "307200"},
        {"FlagLow", "5"},
        {"FlagSigned", "-2"},
        {"FlagBit", "1"},
        {"Enable", "1"},
        {"Signed", "0xfffffffffffffffe"},
        {"Temperature", "25"},
        {"Exposure", "12.25"},
        {"Blob", "0x0000000000000000"},
        {"PixelMode", "Mono8"},
        {"Constant", "7"},
    };
    for (const auto& [name, value] : values)
        EXPECT_STREQ(CValuePtr(t.map._GetNode(name))->ToString().c_str(), value) << name;

    // Writes land in the right bits and bytes.
    *CIntegerPtr(t.map._GetNode("FlagSigned")) = 3;
    // Only the field's four bits change, from E to 3. The low 5 and the top bit stay, which takes
    // a read of the whole word before the write.
    EXPECT_EQ(t.port.get32(0x20), 0x80000035u);
    // Four signed bits reach from -8 to 7, so 8 is just too large.
    EXPECT_THROW(*CIntegerPtr(t.map._GetNode("FlagSigned")) = 8, GenICam::OutOfRangeException);
    *CBooleanPtr(t.map._GetNode("Enable")) = false;
    // Enable is the top bit of the same word. Clearing it leaves the 35 in the low byte.
    EXPECT_EQ(t.port.get32(0x20), 0x00000035u);
    *CFloatPtr(t.map._GetNode("Temperature")) = 30.5;
    // The converter runs backwards on a write: (30.5 + 40) * 10 = 705.
    EXPECT_EQ(t.port.get32(0x24), 705u);
    CFloatPtr temperature = t.map._GetNode("Temperature");
    EXPECT_DOUBLE_EQ(temperature->GetMin(), -40.0);
    EXPECT_DOUBLE_EQ(temperature->GetMax(), 160.0);
    EXPECT_FALSE(temperature->HasInc());
    EXPECT_EQ(temperature->GetIncMode(), noIncrement);
    EXPECT_EQ(temperature->GetDisplayPrecision(), 2);
    EXPECT_THROW(*temperature = 200.0, GenICam::OutOfRangeException);
    const uint8_t blob[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    CRegisterPtr reg = t.map._GetNode("Blob");
    EXPECT_EQ(reg->GetLength(), 8);
    // The address reported is the register's place in the port's address space, the same offset at
    // which the bytes are compared below.
    EXPECT_EQ(reg->GetAddress(), 0x100);
    reg->Set(blob, 8);
    uint8_t back[4] = {};
    reg->Get(back, 4); // the first bytes of a longer register
    EXPECT_EQ(back[3], 4);
    EXPECT_EQ(std::memcmp(t.port.bytes.data() + 0x100, blob, 8), 0);
    // Text for a raw register is hex, two digits to a byte, so this writes two bytes: 0A at 0x100
    // and 0B at 0x101.
    CValuePtr(t.map._GetNode("Blob"))->FromString("0x0a0b");
    EXPECT_EQ(t.port.bytes[0x101], 0x0b);
    EXPECT_EQ(t.port.bytes[0x102], 3); // a shorter write leaves the rest

    CCommandPtr start = t.map._GetNode("Start");
    start->Execute();
    // Execute writes the command's value, 1, and returns without waiting for the device to finish.
    EXPECT_EQ(t.port.get32(0x28), 1u);
    // The register still holds the 1, so the command counts as running. IsDone has to see the
    // later change to 0 with no invalidation in between.
    EXPECT_FALSE(start->IsDone());
    t.port.put32(0x28, 0); // the device clears the command register when done
    EXPECT_TRUE(start->IsDone());
}

TEST(NodeMap, CacheAndInvalidation)
{
    Loaded t;
    CIntegerPtr width = t.map._GetNode("Width");
    EXPECT_EQ(width->GetValue(), 640);
    // The port counts its reads, so an unchanged count proves that the ten reads below did not
    // reach the device.
    int reads = t.port.reads;
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(width->GetValue(), 640);
    EXPECT_EQ(t.port.reads, reads); // served from the cache
    t.port.put32(0, 800);
    // The old value is returned although the device holds 800: a change the map did not make
    // itself stays hidden until something invalidates the node.
    EXPECT_EQ(width->GetValue(), 640);
    // The second argument bypasses the cache for this one call; the first turns off verification.
    EXPECT_EQ(width->GetValue(false, true), 800); // ignoring the cache reads the device
    t.port.put32(0, 900);
    t.map._InvalidateNodes();
    EXPECT_EQ(width->GetValue(), 900);
    t.port.put32(0, 1000);
    // Invalidating this one node is enough for its next read to reach the device; the rest of the
    // map need not be dropped.
    CNodePtr(t.map._GetNode("Width"))->InvalidateNode();
    EXPECT_EQ(width->GetValue(), 1000);
    // A write goes through the cache: the value reads back without a device read.
    *width = 512;
    // Counted after the write, so a read made by the write itself would not spoil the comparison.
    reads = t.port.reads;
    EXPECT_EQ(width->GetValue(), 512);
    EXPECT_EQ(t.port.reads, reads);

    // Uncached registers are read every time.
    CIntegerPtr counter = t.map._GetNode("Counter");
    t.port.put32(0x40, 1);
    EXPECT_EQ(counter->GetValue(), 1);
    t.port.put32(0x40, 2);
    EXPECT_EQ(counter->GetValue(), 2);

    // A register with an invalidator is re-read after its invalidator is written.
    CIntegerPtr invalidated = t.map._GetNode("Invalidated");
    t.port.put32(0x4C, 5);
    EXPECT_EQ(invalidated->GetValue(), 5);
    t.port.put32(0x4C, 6);
    // Still the old 5, which shows that the register is cached. Without this check, the 6 below
    // could come from a register that is read each time.
    EXPECT_EQ(invalidated->GetValue(), 5);
    *width = 256;
    // Writing Width drops the cached value of this register, so the 6 put there earlier now shows.
    EXPECT_EQ(invalidated->GetValue(), 6);

    // Formulas follow the features they read.
    EXPECT_EQ(CIntegerPtr(t.map._GetNode("PayloadSize"))->GetValue(), 256 * 480);
}

TEST(NodeMap, SelectorsIndexTheirFeatures)
{
    Loaded t;
    // Each selector position has registers of its own: Gain at 0x10 plus 4 per step, Label at
    // 0x200 plus 0x40 per step.
    for (uint32_t i = 0; i < 4; ++i) {
        t.port.put32(0x10 + 4 * i, 10 + i);
        // Seven bytes are the six characters, such as "label0", and the terminating zero.
        std::memcpy(t.port.bytes.data() + 0x200 + 0x40 * i, ("label" + std::to_string(i)).c_str(), 7);
    }
    CIntegerPtr selector = t.map._GetNode("Selector");
    CIntegerPtr gain = t.map._GetNode("Gain");
    CStringPtr label = t.map._GetNode("Label");
    EXPECT_TRUE(CNodePtr(t.map._GetNode("Selector"))->IsSelector());
    FeatureList_t selected;
    CNodePtr(t.map._GetNode("Selector"))->GetSelectedFeatures(selected);
    EXPECT_EQ(selected.size(), 2u);
    for (int64_t i = 0; i < 4; ++i) {
        *selector = i;
        // No invalidation is called: writing the selector must itself lead Gain and Label to the
        // new address, or a value cached for the previous position would be returned.
        EXPECT_EQ(gain->GetValue(), 10 + i);
        EXPECT_STREQ(label->GetValue().c_str(), ("label" + std::to_string(i)).c_str());
    }
    *selector = 2;
    *gain = 55;
    // Position 2 is at 0x10 + 4 * 2 = 0x18, so the write follows the selector just as the reads
    // do.
    EXPECT_EQ(t.port.get32(0x18), 55u);
}

TEST(NodeMap, CyclicDescriptionFailsInsteadOfCrashing)
{
    const char* xml = R"(<RegisterDescription>
      <Integer Name="A"><pValue>B</pValue></Integer>
      <Integer Name="B"><pValue>A</pValue></Integer>
      <IntSwissKnife Name="K"><pVariable Name="X">K2</pVariable><Formula>X</Formula></IntSwissKnife>
      <IntSwissKnife Name="K2"><pVariable Name="Y">K</pVariable><Formula>Y + 1</Formula></IntSwissKnife>
      <Integer Name="Dangling"><pValue>Nowhere</pValue></Integer>
    </RegisterDescription>)";
    CNodeMapRef map;
    // Cycles and names that lead nowhere do not stop the load; they show when a node that depends
    // on them is used.
    map._LoadXMLFromString(xml);
    // A and B each take their value from the other, and K and K2 do the same through formulas.
    // Both evaluations must end in an exception instead of recursing until the stack is spent.
    EXPECT_THROW(CIntegerPtr(map._GetNode("A"))->GetValue(), GenICam::GenericException);
    EXPECT_THROW(CIntegerPtr(map._GetNode("K"))->GetValue(), GenICam::GenericException);
    // Even the question for the access mode needs the node referred to. The message names it, so
    // the author of a description can find the wrong reference.
    EXPECT_NE(thrown<GenICam::LogicalErrorException>([&] {
                  CIntegerPtr(map._GetNode("Dangling"))->GetAccessMode();
              }).find("'Nowhere'"),
              std::string::npos);
}

// A description written the way the producer writes its module descriptions: UTF-8 with a byte-order
// mark, schema 1.1, a NoCache selector register choosing a cached text register, 32-bit enumeration
// codes above 0x7FFFFFFF, availability and maximum from formulas, and the event triple of one event.
TEST(NodeMap, ProducerStyleDescription)
{
    // The three bytes are the UTF-8 byte-order mark. They stand outside the raw string because
    // escapes are not interpreted inside one.
    const std::string xml = "\xEF\xBB\xBF"
                            R"(<?xml version="1.0" encoding="utf-8"?>
<!-- change the version in GetPortURLInfo together with this file -->
<RegisterDescription ModelName="TL_Varnholt_System" VendorName="Varnholt" ToolTip="Varnholt GenTL Producer"
  StandardNameSpace="None" SchemaMajorVersion="1" SchemaMinorVersion="1" SchemaSubMinorVersion="0"
  MajorVersion="2" MinorVersion="5" SubMinorVersion="8"
  ProductGuid="1F3C6A72-7842-4EDD-9130-E2E90A2058BA" VersionGuid="7645D2A1-A41E-4ACC-B587-1DF5EF0A2F37"
  xmlns="http://www.genicam.org/GenApi/Version_1_1" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance"
  xsi:schemaLocation="http://www.genicam.org/GenApi/Version_1_1 http://www.genicam.org/GenApi/GenApiSchema_Version_1_1.xsd">
  <Category Name="Root" NameSpace="Standard"><pFeature>InterfaceEnumeration</pFeature></Category>
  <Group Comment="InterfaceEnumeration">
    <Category Name="InterfaceEnumeration" NameSpace="Standard">
      <ToolTip>Category that contains all Interface Enumeration features of the System module.</ToolTip>
      <Visibility>Expert</Visibility>
      <pFeature>InterfaceSelector</pFeature><pFeature>InterfaceID</pFeature><pFeature>TLType</pFeature>
    </Category>
  </Group>
  <Integer Name="InterfaceSelector" NameSpace="Standard">
    <Visibility>Expert</Visibility><pIsAvailable>TLIndexAvailable</pIsAvailable>
    <pValue>r_InterfaceSelector</pValue><Min>0</Min><pMax>MaxTLIndex</pMax>
    <Representation>PureNumber</Representation><pSelected>InterfaceID</pSelected>
  </Integer>
  <IntReg Name="r_InterfaceSelector"><Address>0x8</Address><Length>4</Length><AccessMode>RW</AccessMode>
    <pPort>TLPort</pPort><Cachable>NoCache</Cachable><Sign>Unsigned</Sign><Endianess>LittleEndian</Endianess></IntReg>
  <StringReg Name="InterfaceID" NameSpace="Standard"><Address>0x740</Address><Length>256</Length>
    <AccessMode>RO</AccessMode><pPort>TLPort</pPort></StringReg>
  <IntReg Name="InterfaceCount"><Address>0x4</Address><Length>4</Length><AccessMode>RO</AccessMode>
    <pPort>TLPort</pPort><Sign>Unsigned</Sign><Endianess>LittleEndian</Endianess></IntReg>
  <IntSwissKnife Name="MaxTLIndex"><pVariable Name="MAXINDEX">InterfaceCount</pVariable><Formula>MAXINDEX - 1</Formula></IntSwissKnife>
  <IntSwissKnife Name="TLIndexAvailable"><pVariable Name="MAXINDEX">InterfaceCount</pVariable>
    <Formula>((MAXINDEX - 1) &lt; 0) ? 0 : 1</Formula></IntSwissKnife>
  <Enumeration Name="TLType" NameSpace="Standard">
    <EnumEntry Name="Mixed"><Value>0</Value></EnumEntry>
    <EnumEntry Name="ZNX_CAM_INTERLACED"><Value>0xC0093E02</Value></EnumEntry>
    <pValue>TLType_Reg</pValue>
  </Enumeration>
  <IntReg Name="TLType_Reg"><Address>0x700</Address><Length>4</Length><AccessMode>RW</AccessMode>
    <pPort>TLPort</pPort><Cachable>NoCache</Cachable><Sign>Unsigned</Sign><Endianess>LittleEndian</Endianess></IntReg>
  <Integer Name="EventTest"><Visibility>Expert</Visibility><pValue>EventTest_Reg</pValue><ImposedAccessMode>RO</ImposedAccessMode></Integer>
  <IntReg Name="EventTest_Reg"><Address>0</Address><Length>4</Length><AccessMode>RO</AccessMode><pPort>EventTestPort</pPort></IntReg>
  <Port Name="EventTestPort"><Visibility>Invisible</Visibility><EventID>8001</EventID></Port>
  <Port Name="TLPort"><ToolTip> The GenICam port through which the System module is accessed.</ToolTip></Port>
</RegisterDescription>
)";
    MemoryPort port;
    CNodeMapRef map;
    map._LoadXMLFromString(xml.c_str());
    ASSERT_TRUE(map._Connect(&port, "TLPort"));
    CIntegerPtr selector = map._GetNode("InterfaceSelector");
    // InterfaceCount reads 0, so the formula ((0 - 1) < 0) ? 0 : 1 gives 0 and the selector is not
    // available.
    EXPECT_EQ(selector->GetAccessMode(), NA); // no interface yet
    port.put32(0x4, 2);
    // InterfaceCount may be cached, unlike the selector register, so the new count is seen after
    // an invalidation. With 2 interfaces the maximum becomes 2 - 1 = 1.
    map._InvalidateNodes();
    EXPECT_EQ(selector->GetAccessMode(), RW);
    EXPECT_EQ(selector->GetMax(), 1);
    CStringPtr id = map._GetNode("InterfaceID");
    std::memcpy(port.bytes.data() + 0x740, "board0", 7);
    // This read also puts the text in the cache, which gives the check after the selector's write
    // its meaning.
    EXPECT_STREQ(id->GetValue().c_str(), "board0");
    // The producer answers the text of the selected interface at the same address.
    std::memcpy(port.bytes.data() + 0x740, "board1", 7);
    *selector = 1;
    // The address is the same for both interfaces, so it cannot reveal the change. The cached text
    // must be dropped because InterfaceID is listed as selected by the selector that was written.
    EXPECT_STREQ(id->GetValue().c_str(), "board1");
    EXPECT_THROW(*selector = 2, GenICam::OutOfRangeException);

    CEnumerationPtr type = map._GetNode("TLType");
    *type = "ZNX_CAM_INTERLACED";
    EXPECT_EQ(port.get32(0x700), 0xC0093E02u);
    // The code has bit 31 set. It must come back as the positive 3221831170; extending the sign
    // from 32 bits would make it negative and match no entry.
    EXPECT_EQ(type->GetIntValue(), int64_t(0xC0093E02));
    // The blank at the start of the element's text is kept, not trimmed.
    EXPECT_STREQ(CNodePtr(map._GetNode("TLPort"))->GetToolTip().c_str(),
                 " The GenICam port through which the System module is accessed.");

    // The adapter passes an event's bytes to the port node with the matching EventID, so
    // EventTestPort needs no _Connect call of its own.
    CEventAdapterGeneric adapter(map._Ptr);
    const uint32_t id8001 = 0x8001;
    // The description writes the ID as 8001, which is hexadecimal and matches 0x8001 here. The
    // four message bytes serve as the port's memory from address 0, where EventTest_Reg reads
    // them.
    adapter.DeliverMessage(reinterpret_cast<const uint8_t*>(&id8001), 4, 0x8001);
    EXPECT_EQ(CIntegerPtr(map._GetNode("EventTest"))->GetValue(), 0x8001);
}
