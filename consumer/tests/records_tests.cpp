// Module information records: conversions, comparison, ordering and search.
#include "DeviceLocation.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace {

TEST(InfoRecords, PathsRoundTripBetweenWideAndNarrow)
{
    struct Case {
        std::wstring wide;
        std::string narrow;
    };
    // In the last row the byte 0xE9 cannot stand alone in UTF-8, so it travels as the wide value
    // 0xDC00 + 0xE9 = 0xDCE9 and comes back as the same byte. Without that mapping such a path
    // could not be turned back into the name on disk.
    const Case cases[] = {
        {L"/opt/varnholt/TLVarnholt_SXN02.cti", "/opt/varnholt/TLVarnholt_SXN02.cti"},
        {L"/opt/caf\u00E9/p.cti", "/opt/caf\xC3\xA9/p.cti"},
        {L"/opt/\u4E2D/p.cti", "/opt/\xE4\xB8\xAD/p.cti"},
        {std::wstring(L"/opt/") + wchar_t(0xDCE9) + L"/p.cti", "/opt/\xE9/p.cti"}, // a byte that is not UTF-8
    };
    for (const Case& c : cases) {
        const TLInfo fromWide(c.wide);
        EXPECT_EQ(fromWide.GetId(), c.narrow);
        EXPECT_EQ(fromWide.GetDisplayName(), c.narrow);
        EXPECT_EQ(fromWide.GetWideDisplayName(), c.wide); // the display name equals the identifier
        const IntInfo fromNarrow(c.narrow, c.narrow, 0);
        EXPECT_EQ(fromNarrow.GetWideId(), c.wide);
        EXPECT_EQ(fromNarrow.GetWideDisplayName(), c.wide);
    }
}

TEST(InfoRecords, EqualityAndOrderUseTheWideIdentifier)
{
    // The records differ in display name only, so neither equality nor order may look at it.
    const TLInfo a(L"/p/a.cti", "first name");
    const TLInfo b(L"/p/a.cti", "second name");
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a < b);
    EXPECT_FALSE(b < a);
    EXPECT_TRUE(TLInfo(L"/p/a") < TLInfo(L"/p/b"));
    EXPECT_TRUE(TLInfo(L"/p/a") < TLInfo(L"/p/ab"));
    EXPECT_TRUE(TLInfo(L"/p/z") < TLInfo(L"/p/\u00E9")); // compared as unsigned values
}

TEST(InfoRecords, InterfacesAndDevicesOrderByNarrowIdentifierBytes)
{
    // The bytes must compare as unsigned: 0xC3 is 195 and sorts after 'z' at 122, whereas as a
    // signed char it would be negative and come first. A prefix such as "ab" precedes "abc".
    std::set<IntInfo> interfaces{IntInfo("b", "", 0), IntInfo("abc", "", 0), IntInfo("ab", "", 0),
                                 IntInfo("\xC3\xA9", "", 0), IntInfo("z", "", 0)};
    std::vector<std::string> order;
    for (const IntInfo& i : interfaces)
        order.push_back(i.GetId());
    EXPECT_EQ(order, (std::vector<std::string>{"ab", "abc", "b", "z", "\xC3\xA9"}));

    std::map<DevInfo, int> devices;
    devices[DevInfo("cam1", "A", 0)] = 1;
    // The key comparison ignores the name and the custom value, so this overwrites the entry made
    // above instead of adding one.
    devices[DevInfo("cam1", "B", 5)] = 2; // the same device
    EXPECT_EQ(devices.size(), 1u);
}

TEST(InfoRecords, CustomValuesAndCopies)
{
    // A default record holds -1, which keeps it apart from a record given the value 0.
    EXPECT_EQ(DevInfo().GetCustomInfo(), -1);
    EXPECT_EQ(DevInfo("d", "n", 0).GetCustomInfo(), 0);
    EXPECT_EQ(IntInfo("i", "n", 7).GetCustomInfo(), 7);

    DevInfo d("dev", "Device", 3);
    const DevInfo& same = d;
    d = same; // self-assignment
    EXPECT_EQ(d.GetId(), "dev");
    EXPECT_EQ(d.GetDisplayName(), "Device");
    EXPECT_EQ(d.GetCustomInfo(), 3);

    // The location is built from the record that has just been assigned to itself, so damage from
    // that step would also surface in the copy.
    const DeviceLocation location(TLInfo(L"/p.cti"), IntInfo("if", "If", 1), d, {"s0", "s1"});
    DeviceLocation copy = location;
    EXPECT_EQ(copy.tlInfo.GetWideId(), L"/p.cti");
    EXPECT_EQ(copy.intInfo.GetCustomInfo(), 1);
    EXPECT_EQ(copy.devInfo.GetDisplayName(), "Device");
    EXPECT_EQ(copy.streamIds, (std::vector<std::string>{"s0", "s1"}));
}

TEST(InfoRecords, FindInfoTakesTheFirstRecordWithThePath)
{
    const std::vector<TLInfo> infos{TLInfo(L"/a.cti"), TLInfo(L"/b.cti", "one"), TLInfo(L"/b.cti", "two")};
    // Two records share this path; the search must stop at index 1 and not go on to index 2.
    EXPECT_EQ(FindInfo(infos, L"/b.cti"), infos.begin() + 1);
    // A path that is not found gives the end iterator, so callers have to compare before they
    // dereference.
    EXPECT_EQ(FindInfo(infos, L"/c.cti"), infos.end());
}

} // namespace
