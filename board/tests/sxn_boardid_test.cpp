// Board table and firmware images: each build's records and images, the record found from the
// Family and Variant properties, design selection by number and by the running design, and the
// hand-out of stored and compressed images.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "flash_image.h"
#include "sxn_boardid.h"
#include "sxn_channel.h"

namespace {

// Gives each test a zeroed channel with its own error record. The board table is set through a
// call that takes no channel, so it outlives the fixture unless TearDown clears it.
struct BoardFixture : ::testing::Test {
    SxnChan chan{};
    // Backing store for pszBoardProperties, which is a raw pointer into this string. Any
    // assignment may move the text, so the pointer has to be taken again after each one.
    std::string properties;

    void SetUp() override { ASSERT_EQ(VHL_ErrInfoCreate(&chan.psErrInfo, nullptr, nullptr), ZNX_STATUS_OK); }
    void TearDown() override
    {
        VHL_ErrInfoDestroy(&chan.psErrInfo);
        // One test registers a table that lives on its own stack; without this reset the library
        // would keep a dangling pointer to it.
        SXN_BoardTableSet(nullptr);
    }
    // Writes one Key=Value pair per line. Family "A" and variant "B" are looked up as the key
    // "A:B". revisionId is what the running design is later worked out from.
    void board(const SxnFpgaModelInfo* table, const std::string& family, const std::string& variant,
               uint32_t revisionId = 0)
    {
        SXN_BoardTableSet(table);
        properties = "Name=Strixon\nFamily=" + family + "\nVariant=" + variant + "\n";
        chan.sParams.pszBoardProperties = properties.data();
        chan.sHwInfo.ulRevisionId = revisionId;
    }
    std::string message() const { return chan.psErrInfo->szMessage; }
};

// Every image of a table, as the library hands it out, is intact and names its own revision.
void expectImage(const SxnFpgaDesignInfo& d, uint32_t revision, uint32_t designId)
{
    SCOPED_TRACE(d.pszName);
    const uint8_t* image = nullptr;
    // A fatal failure here leaves only this helper; the calling test carries on. No error record
    // is passed, which the call accepts.
    ASSERT_EQ(SXN_FpgaDataGet(&d, &image, nullptr), ZNX_STATUS_OK);
    vhkd::flashimage::Header h{};
    EXPECT_TRUE(vhkd::flashimage::parse(image, d.ulImageSize, h));
    // zlib's own CRC-32 agrees with the one the image carries.
    uint32_t stored = 0;
    // The last four bytes hold the CRC and are not part of what it covers: for an image of 340860
    // bytes it sits at offset 340856 and covers the bytes before that. memcpy avoids assuming that
    // the address is aligned.
    std::memcpy(&stored, image + d.ulImageSize - 4, 4);
    EXPECT_EQ(stored, crc32(0, image, d.ulImageSize - 4));
    EXPECT_EQ(h.revision, revision);
    // The revision is kept twice, in the image header and in the table's image record, so a new
    // image needs both changed together.
    EXPECT_EQ(d.psImage->ulRevision, revision);
    EXPECT_EQ(h.designId, designId);
    EXPECT_EQ(SXN_FpgaDataRelease(&d, &image), ZNX_STATUS_OK);
    EXPECT_EQ(image, nullptr);
}

TEST(BoardTable, TwoPortBoardCarriesItsMainDesignAndTwoSecondaryDesigns)
{
    const SxnFpgaModelInfo* t = SXN_BoardTable_05();
    EXPECT_STREQ(t[0].szKey, "Strixon-CL-Dual:PCIe");
    EXPECT_STREQ(t[1].szKey, "");
    // Only main designs are counted. The two secondary designs hang off psNext, so the count is 1
    // although three designs are reachable.
    ASSERT_EQ(t[0].ulDesignCount, 1u);
    const SxnFpgaDesignInfo& main = t[0].asDesigns[0];
    EXPECT_EQ(main.ulFlashKind, kSxnFlashParallel);
    EXPECT_EQ(main.ulFlashAddress, 0x800000u);
    EXPECT_EQ(main.ulImageSize, 3279916u);
    // A stored size that differs from ulImageSize means the image has to be inflated before it is
    // handed out; an image stored as it is has the two equal.
    EXPECT_LT(main.psImage->ullStoredSize, main.ulImageSize); // stored compressed
    EXPECT_STREQ(main.pszName, "CL-2CH: Standard");
    expectImage(main, 0x021901, 0);
    // The chain order matters: chip 2 comes first, then chip 1, then null.
    const SxnFpgaDesignInfo* chip2 = main.psNext;
    ASSERT_NE(chip2, nullptr);
    const SxnFpgaDesignInfo* chip1 = chip2->psNext;
    ASSERT_NE(chip1, nullptr);
    EXPECT_EQ(chip1->psNext, nullptr);
    EXPECT_STREQ(chip2->pszName, "CL Encode (Chip 2): v3 with PoCL");
    EXPECT_STREQ(chip1->pszName, "CL Encode (Chip 1): v3 with PoCL");
    EXPECT_EQ(chip2->ulSpiController, 2u);
    EXPECT_EQ(chip1->ulSpiController, 1u);
    EXPECT_EQ(chip1->ulSpiSelectMask, 8u);
    // Compares the record's address, not its content, so checking the image through chip 1 below
    // covers chip 2 as well.
    EXPECT_EQ(chip1->psImage, chip2->psImage); // one shared image
    EXPECT_EQ(chip1->ulImageSize, 340860u);
    expectImage(*chip1, 0x030600, 0);
    // Starts at 1 because slot 0 holds the one counted design; chained designs take no slot.
    for (uint32_t i = 1; i < kSxnMaxDesigns; ++i)
        EXPECT_STREQ(t[0].asDesigns[i].pszName, "");
}

TEST(BoardTable, OnePortBoardsOfBothBuses)
{
    const SxnFpgaModelInfo* pcie = SXN_BoardTable_01();
    ASSERT_EQ(pcie[0].ulDesignCount, 1u);
    ASSERT_NE(pcie[0].asDesigns[0].psNext, nullptr);
    EXPECT_EQ(pcie[0].asDesigns[0].psNext->psNext, nullptr);
    EXPECT_STREQ(pcie[0].asDesigns[0].psNext->pszName, "CL Encode (Chip 1): v3 with PoCL");

    const SxnFpgaModelInfo* cpcis = SXN_BoardTable_13();
    // Here the alternatives are two main designs in slots of their own, each without a chain.
    ASSERT_EQ(cpcis[0].ulDesignCount, 2u);
    for (uint32_t i = 0; i < 2; ++i) {
        const SxnFpgaDesignInfo& d = cpcis[0].asDesigns[i];
        EXPECT_EQ(d.ulFlashKind, kSxnFlashSpi);
        EXPECT_EQ(d.ulSpiController, 1u);
        EXPECT_EQ(d.ulSpiSelectMask, 0x10u);
        EXPECT_EQ(d.ulImageSize, 3825788u);
        // Tags count from 1 while the design id inside the image counts from 0: slot 1 has tag 2
        // and id 1.
        EXPECT_EQ(d.ulDesignTag, i + 1);
        EXPECT_EQ(d.psNext, nullptr);
        expectImage(d, 0x022100, i);
    }
    EXPECT_STREQ(cpcis[0].asDesigns[0].pszName, "CL-1CH: Single Deca");
    EXPECT_STREQ(cpcis[0].asDesigns[1].pszName, "CL-1CH: Dual Base");
}

TEST_F(BoardFixture, RecordFromFamilyAndVariant)
{
    board(SXN_BoardTable_13(), "Strixon-CL-Deca", "CPCIS");
    const SxnFpgaModelInfo* info = nullptr;
    ASSERT_EQ(SXN_GetFpgaModelInfo(&chan, &info), ZNX_STATUS_OK);
    // The lookup returns the address of the table's own record, not a copy.
    EXPECT_EQ(info, SXN_BoardTable_13());

    board(SXN_BoardTable_13(), "A", "B");
    EXPECT_EQ(SXN_GetFpgaModelInfo(&chan, &info), ZNX_STATUS_BAD_PARAMETER);
    // info still held the record found above, so null here shows that a failed lookup clears it.
    EXPECT_EQ(info, nullptr);
    EXPECT_EQ(message(), "Info Not Found for Board Type \"A:B\"");

    SXN_BoardTableSet(SXN_BoardTable_13());
    // Set by hand because board() writes both properties. A missing property answers INCOMPATIBLE,
    // whereas a complete key that matches no record answers BAD_PARAMETER.
    properties = "Variant=CPCIS\n";
    chan.sParams.pszBoardProperties = properties.data();
    EXPECT_EQ(SXN_GetFpgaModelInfo(&chan, &info), ZNX_STATUS_INCOMPATIBLE);
    EXPECT_EQ(message(), "Failed to Obtain Product Family Property String");
    properties = "Family=Strixon-CL-Deca\n";
    chan.sParams.pszBoardProperties = properties.data();
    EXPECT_EQ(SXN_GetFpgaModelInfo(&chan, &info), ZNX_STATUS_INCOMPATIBLE);
    EXPECT_EQ(message(), "Failed to Obtain Product Variant Property String");
    // Non-zero starting values, so the zeros expected below prove that the failing calls wrote
    // their outputs.
    uint32_t count = 7, revision = 7;
    EXPECT_EQ(SXN_GetFpgaDesignCount(&chan, &count), ZNX_STATUS_INCOMPATIBLE);
    EXPECT_EQ(SXN_GetFpgaDesignRevision(&chan, &revision), ZNX_STATUS_INCOMPATIBLE);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(revision, 0u);
}

TEST_F(BoardFixture, KeyComparedOverItsSixtyFourCharacters)
{
    SxnFpgaModelInfo table[2] = {};
    const std::string family(40, 'F'), variant(40, 'V');
    // The joined key is 40 + 1 + 40 = 81 characters. Cut to 64 it keeps the 40 F, the colon and 23
    // V, so the lookup has to ignore the other 17 and must not look for a terminator.
    const std::string key = (family + ":" + variant).substr(0, 64);
    std::memcpy(table[0].szKey, key.data(), 64); // no terminator: all 64 characters in use
    table[0].ulDesignCount = 0;
    board(table, family, variant);
    const SxnFpgaModelInfo* info = nullptr;
    EXPECT_EQ(SXN_GetFpgaModelInfo(&chan, &info), ZNX_STATUS_OK);
    EXPECT_EQ(info, &table[0]);
}

TEST_F(BoardFixture, DesignByNumberAndByRunningDesign)
{
    struct Case {
        uint32_t revisionId, kind, number;
        ZnxStatus status;
        const char* name; // or the report
    };
    // Numbers count from 1, and 0 means the running design. With revisionId 1 the running design
    // is slot 1, "Dual Base"; ids 3 and 7 match neither of the two designs and fall back to slot
    // 0. By running design the number is ignored: the third row passes 1 and still gets slot 1.
    const Case cases[] = {
        {0, kSxnIndexByNumber, 2, ZNX_STATUS_OK, "CL-1CH: Dual Base"},
        {1, kSxnIndexByNumber, 0, ZNX_STATUS_OK, "CL-1CH: Dual Base"},
        {1, kSxnIndexRunning, 1, ZNX_STATUS_OK, "CL-1CH: Dual Base"},
        {7, kSxnIndexRunning, 0, ZNX_STATUS_OK, "CL-1CH: Single Deca"},
        {3, kSxnIndexByNumber, 0, ZNX_STATUS_OK, "CL-1CH: Single Deca"},
        {0, kSxnIndexByNumber, 3, ZNX_STATUS_BAD_PARAMETER,
         "Requested Firmware (3) Exceeds the Maximum Number of Designs (2) for Board "
         "\"Strixon-CL-Deca:CPCIS\""},
        {0, 2, 1, ZNX_STATUS_BAD_PARAMETER, "Unrecognised Index Type (0x00000002)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        board(SXN_BoardTable_13(), "Strixon-CL-Deca", "CPCIS", c.revisionId);
        // Null again for each case, so a result left from the previous one cannot pass.
        const SxnFpgaDesignInfo* d = nullptr;
        EXPECT_EQ(SXN_GetFpgaDesignInfo(&chan, kSxnDesignMain, &d, c.kind, c.number), c.status);
        if (c.status == ZNX_STATUS_OK) {
            EXPECT_STREQ(d ? d->pszName : "", c.name);
        } else {
            EXPECT_EQ(message(), c.name);
        }
    }
    const SxnFpgaDesignInfo* d = nullptr;
    // Number 1 exists but is a main design, so asking for a secondary one is refused. The report
    // gives the index from 0, hence "(0)".
    EXPECT_EQ(SXN_GetFpgaDesignInfo(&chan, kSxnDesignSecondary, &d, kSxnIndexByNumber, 1),
              ZNX_STATUS_BAD_PARAMETER);
    EXPECT_EQ(message(),
              "Requested Firmware Index (0) is not of the Correct Type for Board \"Strixon-CL-Deca:CPCIS\"");
}

TEST_F(BoardFixture, DesignInformationParameters)
{
    board(SXN_BoardTable_13(), "Strixon-CL-Deca", "CPCIS", 1);
    uint32_t v = 0;
    EXPECT_EQ(SXN_GetFpgaDesignCount(&chan, &v), ZNX_STATUS_OK);
    EXPECT_EQ(v, 2u);
    // v goes both ways: the design number in, the tag out.
    v = 1;
    EXPECT_EQ(SXN_GetFpgaDesignTag(&chan, &v), ZNX_STATUS_OK);
    EXPECT_EQ(v, 1u);
    v = 0; // the running design
    EXPECT_EQ(SXN_GetFpgaDesignTag(&chan, &v), ZNX_STATUS_OK);
    EXPECT_EQ(v, 2u);
    v = 5;
    EXPECT_EQ(SXN_GetFpgaDesignTag(&chan, &v), ZNX_STATUS_BAD_PARAMETER);
    // A refused number leaves v as it was.
    EXPECT_EQ(v, 5u);
    // v still holds the 5 just refused, yet this call succeeds: it takes no design number from v.
    EXPECT_EQ(SXN_GetFlashDesignTag(&chan, &v), ZNX_STATUS_OK);
    EXPECT_EQ(v, 2u);
    const char* name = nullptr;
    EXPECT_EQ(SXN_GetFlashDesignName(&chan, &name), ZNX_STATUS_OK);
    EXPECT_STREQ(name, "CL-1CH: Dual Base");
    // A selected design takes precedence over the running one, so the name changes from slot 1's
    // to slot 0's.
    chan.sParams.sRequested.ulDesignSelect = 1;
    EXPECT_EQ(SXN_GetFpgaDesignName(&chan, &name), ZNX_STATUS_OK);
    EXPECT_STREQ(name, "CL-1CH: Single Deca");
    EXPECT_EQ(SXN_GetFpgaDesignRevision(&chan, &v), ZNX_STATUS_OK);
    // Both designs of this board carry the same revision, so this value does not tell which of
    // them was picked.
    EXPECT_EQ(v, 0x022100u);
}

TEST(FpgaData, StoredImageIsHandedOutWithoutACopy)
{
    static const uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // The stored size equals ulImageSize, 8 bytes each, which marks the image as uncompressed.
    const SxnFpgaData data{bytes, sizeof bytes, 0x010000};
    SxnFpgaDesignInfo d{};
    d.ulImageSize = sizeof bytes;
    d.psImage = &data;
    const uint8_t* image = nullptr;
    ASSERT_EQ(SXN_FpgaDataGet(&d, &image, nullptr), ZNX_STATUS_OK);
    EXPECT_EQ(image, bytes);
    EXPECT_EQ(SXN_FpgaDataRelease(&d, &image), ZNX_STATUS_OK); // a free here would trip the sanitizer
    EXPECT_EQ(image, nullptr);
    // Releasing a pointer that is already null is accepted; a null design or a null pointer
    // address is not.
    EXPECT_EQ(SXN_FpgaDataRelease(&d, &image), ZNX_STATUS_OK);
    EXPECT_EQ(SXN_FpgaDataRelease(nullptr, &image), ZNX_STATUS_BAD_PARAMETER);
    EXPECT_EQ(SXN_FpgaDataRelease(&d, nullptr), ZNX_STATUS_BAD_PARAMETER);
    EXPECT_EQ(SXN_FpgaDataGet(nullptr, &image, nullptr), ZNX_STATUS_BAD_PARAMETER);
}

TEST(FpgaData, DamagedOrShortCompressedImagesAnswer18)
{
    std::vector<uint8_t> raw(4096);
    for (size_t i = 0; i < raw.size(); ++i)
        raw[i] = static_cast<uint8_t>(i * 7);
    std::vector<uint8_t> packed(compressBound(raw.size()));
    // n goes in as the buffer's capacity and comes out as the packed length; packed is then
    // trimmed so that its size can serve as the stored size.
    uLongf n = packed.size();
    ASSERT_EQ(compress2(packed.data(), &n, raw.data(), raw.size(), 9), Z_OK);
    packed.resize(n);

    ErrInfo* e = nullptr;
    ASSERT_EQ(VHL_ErrInfoCreate(&e, nullptr, nullptr), ZNX_STATUS_OK);
    SxnFpgaData data{packed.data(), packed.size(), 0x010000};
    SxnFpgaDesignInfo d{};
    d.ulImageSize = static_cast<uint32_t>(raw.size());
    d.psImage = &data;
    const uint8_t* image = nullptr;
    ASSERT_EQ(SXN_FpgaDataGet(&d, &image, e), ZNX_STATUS_OK);
    EXPECT_EQ(0, std::memcmp(image, raw.data(), raw.size()));
    EXPECT_EQ(SXN_FpgaDataRelease(&d, &image), ZNX_STATUS_OK);

    std::vector<uint8_t> damaged = packed;
    // Changes one byte in the middle and keeps the length, so the stored size in data stays right
    // and only the content is bad.
    damaged[damaged.size() / 2] ^= 0x5A;
    data.pbData = damaged.data();
    // A non-null marker that is never dereferenced; it shows that the failing call clears the
    // pointer itself.
    image = reinterpret_cast<const uint8_t*>(1);
    EXPECT_EQ(SXN_FpgaDataGet(&d, &image, e), ZNX_STATUS_FILE_INVALID);
    EXPECT_EQ(image, nullptr);
    EXPECT_STREQ(e->szRoutine, "SXN_FpgaDataGet");

    // A stream that holds less than the design's size.
    data.pbData = packed.data();
    // The stream is intact again and only the size is wrong: 4096 + 16 = 4112 is the 0x1010
    // expected in the report, against the 0x1000 bytes the stream yields.
    d.ulImageSize = static_cast<uint32_t>(raw.size()) + 16;
    EXPECT_EQ(SXN_FpgaDataGet(&d, &image, e), ZNX_STATUS_FILE_INVALID);
    EXPECT_EQ(image, nullptr);
    EXPECT_NE(std::string(e->szMessage).find("Expected Buffer Size = 0x00001010, Actual = 0x00001000"),
              std::string::npos)
        << e->szMessage;
    VHL_ErrInfoDestroy(&e);
}

} // namespace
