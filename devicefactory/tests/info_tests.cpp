// CKivoDeviceInfo and CKivoDevicePtr: descriptions as values, refusals of the shared device handle.
#include <KivoApi/CKivoDeviceInfo.h>
#include <KivoApi/CKivoDevicePtr.h>

#include "DeviceLocation.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

using namespace Varnholt::KivoApi;

namespace {

// Only the device ID and name follow the argument; producer path, interface and stream stay fixed.
// Locations for "Channel #1" and "Channel #2" therefore differ in the device part alone, which is
// what the inequality check needs.
DeviceLocation Location(const std::string& device)
{
    DeviceLocation location;
    location.tlInfo = TLInfo(std::wstring(L"/opt/varnholt/TLVarnholt_SXN02.cti"));
    // The literal is above INT32_MAX and so has an unsigned type; the cast turns it into
    // -1073676287.
    location.intInfo = IntInfo("Board0", "Strixon SXN13-CL #0", static_cast<int32_t>(0xC0010001));
    location.devInfo = DevInfo(device, "Camera " + device, static_cast<int32_t>(0xC0010010));
    location.streamIds = {"Stream #1"};
    return location;
}

} // namespace

TEST(DeviceInfo, EmptyDescriptionsAndRefusedModuleTypes)
{
    CKivoDeviceInfo empty, other;
    for (KivoModuleType type : {KivoModuleType::System, KivoModuleType::Interface, KivoModuleType::Device}) {
        // Asserted first because building a std::wstring from a null pointer is undefined.
        ASSERT_NE(empty.GetId(type), nullptr);
        EXPECT_EQ(std::wstring(empty.GetId(type)), L"");
        EXPECT_EQ(std::wstring(empty.GetName(type)), L"");
    }
    EXPECT_TRUE(empty == other);
    for (auto call : {&CKivoDeviceInfo::GetId, &CKivoDeviceInfo::GetName}) {
        try {
            (empty.*call)(static_cast<KivoModuleType>(3));
            // FAIL returns from the test body, so if GetId does not throw, GetName is not tried.
            FAIL() << "no exception";
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), "Unknown KivoModuleType value.");
        }
    }
}

TEST(DeviceInfo, CopiesAssignmentsAndComparison)
{
    CKivoDeviceInfo one(Location("Channel #1"));
    EXPECT_EQ(std::wstring(one.GetId(KivoModuleType::Device)), L"Channel #1");
    EXPECT_EQ(std::wstring(one.GetName(KivoModuleType::Interface)), L"Strixon SXN13-CL #0");
    EXPECT_EQ(std::wstring(one.GetName(KivoModuleType::System)), L"/opt/varnholt/TLVarnholt_SXN02.cti");

    CKivoDeviceInfo two(Location("Channel #2"));
    EXPECT_TRUE(one != two); // two devices on one interface
    EXPECT_FALSE(one == two);

    auto copy = std::make_unique<CKivoDeviceInfo>(one);
    EXPECT_TRUE(*copy == one);
    auto assigned = std::make_unique<CKivoDeviceInfo>();
    *assigned = two;
    EXPECT_TRUE(*assigned == two);
    // Taken before the source is overwritten: if the two objects shared a record, this pointer
    // would dangle or read "Channel #1" below.
    const wchar_t* id = assigned->GetId(KivoModuleType::Device);
    two = one; // the assigned copy keeps its own record
    EXPECT_EQ(std::wstring(id), L"Channel #2");
    EXPECT_TRUE(two == one);
    // Source before copy, and the other way round.
    auto source = std::make_unique<CKivoDeviceInfo>(Location("Channel #3"));
    CKivoDeviceInfo fromSource(*source);
    // The heap object lets the source die while its copy is still in use; a copy that borrowed the
    // source's strings would now read freed memory.
    source.reset();
    EXPECT_EQ(std::wstring(fromSource.GetId(KivoModuleType::Device)), L"Channel #3");
    copy.reset();
    EXPECT_EQ(std::wstring(one.GetId(KivoModuleType::Device)), L"Channel #1");
}

TEST(DevicePtr, EmptyHandlesAndRefusedPointers)
{
    CKivoDevicePtr empty;
    EXPECT_FALSE(empty.IsValid());
    EXPECT_FALSE(static_cast<bool>(empty));
    EXPECT_FALSE(empty.IsUnique());
    EXPECT_EQ(empty.get(), nullptr);
    // Releasing an empty handle must do nothing; an exception here would fail the test.
    empty.Release();
    try {
        // Unlike the default constructor, which gives an empty handle, construction from a null
        // pointer must throw.
        CKivoDevicePtr refused(nullptr);
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Pointer to IKivoDevice is invalid.");
    }
}
