// The 52 GenTL functions of a producer, bound by name, in the order they are looked up.
#pragma once

#include "GenTL.h"

// Names the producer's functions once and applies the macro passed as X to each name, so code
// needed per function can be generated from one list. The struct below expands it into one typed
// pointer per name, null until a function is assigned, and the library's forwarding operations
// call through the members of the same names. A name added here adds a member by itself, but its
// forwarding operation in the library class is written by hand. The order of the names is the
// order of the members and of whatever else expands the list.
#define GENTL_FUNCTIONS(X)                                                                                   \
    X(GCGetInfo)                                                                                             \
    X(GCGetLastError)                                                                                        \
    X(GCInitLib)                                                                                             \
    X(GCCloseLib)                                                                                            \
    X(GCReadPort)                                                                                            \
    X(GCWritePort)                                                                                           \
    X(GCGetPortURL)                                                                                          \
    X(GCGetPortInfo)                                                                                         \
    X(GCGetNumPortURLs)                                                                                      \
    X(GCGetPortURLInfo)                                                                                      \
    X(GCReadPortStacked)                                                                                     \
    X(GCWritePortStacked)                                                                                    \
    X(GCRegisterEvent)                                                                                       \
    X(GCUnregisterEvent)                                                                                     \
    X(EventGetData)                                                                                          \
    X(EventGetDataInfo)                                                                                      \
    X(EventGetInfo)                                                                                          \
    X(EventFlush)                                                                                            \
    X(EventKill)                                                                                             \
    X(TLOpen)                                                                                                \
    X(TLClose)                                                                                               \
    X(TLGetInfo)                                                                                             \
    X(TLGetNumInterfaces)                                                                                    \
    X(TLGetInterfaceID)                                                                                      \
    X(TLGetInterfaceInfo)                                                                                    \
    X(TLOpenInterface)                                                                                       \
    X(TLUpdateInterfaceList)                                                                                 \
    X(IFClose)                                                                                               \
    X(IFGetInfo)                                                                                             \
    X(IFGetNumDevices)                                                                                       \
    X(IFGetDeviceID)                                                                                         \
    X(IFUpdateDeviceList)                                                                                    \
    X(IFGetDeviceInfo)                                                                                       \
    X(IFOpenDevice)                                                                                          \
    X(DevGetPort)                                                                                            \
    X(DevGetNumDataStreams)                                                                                  \
    X(DevGetDataStreamID)                                                                                    \
    X(DevOpenDataStream)                                                                                     \
    X(DevGetInfo)                                                                                            \
    X(DevClose)                                                                                              \
    X(DSAnnounceBuffer)                                                                                      \
    X(DSAllocAndAnnounceBuffer)                                                                              \
    X(DSFlushQueue)                                                                                          \
    X(DSStartAcquisition)                                                                                    \
    X(DSStopAcquisition)                                                                                     \
    X(DSGetInfo)                                                                                             \
    X(DSGetBufferID)                                                                                         \
    X(DSClose)                                                                                               \
    X(DSRevokeBuffer)                                                                                        \
    X(DSQueueBuffer)                                                                                         \
    X(DSGetBufferInfo)                                                                                       \
    X(DSGetBufferChunkData)

// Plain data: the struct neither loads a module nor keeps one loaded. The pointers lead into the
// producer's module, so a copy of the table is of use only while something else holds that module.
// A default-constructed table has null in each member, and calling through a null pointer is
// undefined behaviour, so the members must be filled before the first call.
struct GenTLFunctionTable {
// The paste puts a P before the name to form the pointer type and uses the bare name for the
// member: GCReadPort becomes "GenTL::PGCReadPort GCReadPort = nullptr;". A name in the list
// without a matching P type in GenTL.h therefore fails to compile here. The semicolon belongs to
// the macro because the list puts no separator between its entries.
#define GENTL_TABLE_MEMBER(name) GenTL::P##name name = nullptr;
    // Expands to 52 member declarations, in list order. The helper macro is needed for this one
    // expansion and is undefined right after it, so its name does not reach the files that include
    // this header. GENTL_FUNCTIONS itself stays defined, ready to be expanded with another macro.
    GENTL_FUNCTIONS(GENTL_TABLE_MEMBER)
#undef GENTL_TABLE_MEMBER
};
