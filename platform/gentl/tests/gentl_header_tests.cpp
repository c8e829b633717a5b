// The GenTL header: function declarations agree with their pointer types, and the numbers that the
// producer and consumer exchange have the standard's values.
#include "GenTL.h"

#include <gtest/gtest.h>

#include <type_traits>

// Defined in a C source file, so it needs C linkage here for the linker to find it.
extern "C" size_t gentl_c_check_size(void);

namespace {

using namespace GenTL;

// Compares the type of a function's address with the pointer type named by a leading P:
// SAME_TYPE(GCGetInfo) checks decltype(&GCGetInfo) against PGCGetInfo. A mismatch stops the build
// and shows the name. decltype does not evaluate its operand, so this needs no definition of the
// function to link against.
#define SAME_TYPE(name) static_assert(std::is_same<decltype(&name), P##name>::value, #name)
SAME_TYPE(GCGetInfo);
SAME_TYPE(GCGetLastError);
SAME_TYPE(GCInitLib);
SAME_TYPE(GCCloseLib);
SAME_TYPE(GCReadPort);
SAME_TYPE(GCWritePort);
SAME_TYPE(GCGetPortURL);
SAME_TYPE(GCGetPortInfo);
SAME_TYPE(GCGetNumPortURLs);
SAME_TYPE(GCGetPortURLInfo);
SAME_TYPE(GCReadPortStacked);
SAME_TYPE(GCWritePortStacked);
SAME_TYPE(GCRegisterEvent);
SAME_TYPE(GCUnregisterEvent);
SAME_TYPE(EventGetData);
SAME_TYPE(EventGetDataInfo);
SAME_TYPE(EventGetInfo);
SAME_TYPE(EventFlush);
SAME_TYPE(EventKill);
SAME_TYPE(TLOpen);
SAME_TYPE(TLClose);
SAME_TYPE(TLGetInfo);
SAME_TYPE(TLGetNumInterfaces);
SAME_TYPE(TLGetInterfaceID);
SAME_TYPE(TLGetInterfaceInfo);
SAME_TYPE(TLOpenInterface);
SAME_TYPE(TLUpdateInterfaceList);
SAME_TYPE(IFClose);
SAME_TYPE(IFGetInfo);
SAME_TYPE(IFGetNumDevices);
SAME_TYPE(IFGetDeviceID);
SAME_TYPE(IFUpdateDeviceList);
SAME_TYPE(IFGetDeviceInfo);
SAME_TYPE(IFOpenDevice);
SAME_TYPE(DevGetPort);
SAME_TYPE(DevGetNumDataStreams);
SAME_TYPE(DevGetDataStreamID);
SAME_TYPE(DevOpenDataStream);
SAME_TYPE(DevGetInfo);
SAME_TYPE(DevClose);
SAME_TYPE(DSAnnounceBuffer);
SAME_TYPE(DSAllocAndAnnounceBuffer);
SAME_TYPE(DSFlushQueue);
SAME_TYPE(DSStartAcquisition);
SAME_TYPE(DSStopAcquisition);
SAME_TYPE(DSGetInfo);
SAME_TYPE(DSGetBufferID);
SAME_TYPE(DSClose);
SAME_TYPE(DSRevokeBuffer);
SAME_TYPE(DSQueueBuffer);
SAME_TYPE(DSGetBufferInfo);
SAME_TYPE(DSGetBufferChunkData);

// Producer and consumer are built separately and exchange bare numbers, so a changed enumerator
// would still compile on both sides and be misread at run time. EXPECT_EQ lets one run report
// every mismatch.
TEST(GenTLHeader, StatusCodesAndNumbersHaveTheStandardValues)
{
    EXPECT_EQ(GC_ERR_SUCCESS, 0);
    EXPECT_EQ(GC_ERR_ERROR, -1001);
    EXPECT_EQ(GC_ERR_INVALID_ADDRESS, -1015);
    EXPECT_EQ(GC_ERR_BUFFER_TOO_SMALL, -1016);
    EXPECT_EQ(GC_ERR_CUSTOM_ID, -10000);
    EXPECT_EQ(INFO_DATATYPE_STRING, 1);
    EXPECT_EQ(INFO_DATATYPE_BUFFER, 13);
    EXPECT_EQ(TL_INFO_VERSION, 3);
    EXPECT_EQ(INTERFACE_INFO_DISPLAYNAME, 1);
    EXPECT_EQ(DEVICE_INFO_DISPLAYNAME, 4);
    EXPECT_EQ(BUFFER_INFO_PIXELFORMAT, 20);
    EXPECT_EQ(STREAM_INFO_PAYLOAD_SIZE, 7);
    EXPECT_EQ(EVENT_DATA_VALUE, 1);
    EXPECT_EQ(EVENT_MODULE, 5);
    EXPECT_EQ(ACQ_QUEUE_ALL_DISCARD, 4);
    EXPECT_EQ(GENTL_INFINITE, 0xFFFFFFFFFFFFFFFFULL);
}

TEST(GenTLHeader, StructuresAreLaidOutAsInC)
{
    EXPECT_EQ(sizeof(EVENT_NEW_BUFFER_DATA), 2 * sizeof(void*));
    // The buffer pointer follows an 8-byte field whatever the pointer size. The size check below
    // also rules out padding: with 8-byte pointers and size_t it is 8 + 8 + 8 = 24.
    EXPECT_EQ(offsetof(PORT_REGISTER_STACK_ENTRY, pBuffer), 8u);
    EXPECT_EQ(sizeof(PORT_REGISTER_STACK_ENTRY), 8 + sizeof(void*) + sizeof(size_t));
    // The C side returns its two structure sizes plus 1 when it sees GC_ERR_INVALID_ADDRESS as
    // -1015. With 8-byte pointers that is 16 + 24 + 1 = 41; a different value of the constant in C
    // would give 40.
    EXPECT_EQ(gentl_c_check_size(), sizeof(EVENT_NEW_BUFFER_DATA) + sizeof(PORT_REGISTER_STACK_ENTRY) + 1);
}

} // namespace
