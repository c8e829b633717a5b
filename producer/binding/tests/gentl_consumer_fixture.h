// The fixture of the consumers written from the GenTL standard alone: the producer's .cti loaded
// with dlopen, its exports looked up by name, its first device's first stream opened for control
// over the virtual board.
#pragma once

#include "GenTL.h"

#include "vh_testing.h"
#include "vh_virtual_acquisition.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

namespace gentltest {

using namespace GenTL;

constexpr uint64_t kMono8 = 0x01080001;

// The exports this consumer calls, each named once.
#define GENTL_EXPORTS(X)                                                                                     \
    X(GCInitLib)                                                                                             \
    X(GCCloseLib)                                                                                            \
    X(GCGetLastError)                                                                                        \
    X(GCRegisterEvent)                                                                                       \
    X(GCUnregisterEvent)                                                                                     \
    X(EventGetData)                                                                                          \
    X(EventFlush)                                                                                            \
    X(EventKill)                                                                                             \
    X(TLOpen)                                                                                                \
    X(TLClose)                                                                                               \
    X(TLUpdateInterfaceList)                                                                                 \
    X(TLGetInterfaceID)                                                                                      \
    X(TLOpenInterface)                                                                                       \
    X(IFClose)                                                                                               \
    X(IFUpdateDeviceList)                                                                                    \
    X(IFGetDeviceID)                                                                                         \
    X(IFOpenDevice)                                                                                          \
    X(DevClose)                                                                                              \
    X(GCReadPort)                                                                                            \
    X(GCWritePort)                                                                                           \
    X(GCGetPortURL)                                                                                          \
    X(GCGetNumPortURLs)                                                                                      \
    X(GCGetPortURLInfo)                                                                                      \
    X(DevGetPort)                                                                                            \
    X(DevGetDataStreamID)                                                                                    \
    X(DevOpenDataStream)                                                                                     \
    X(DSAnnounceBuffer)                                                                                      \
    X(DSAllocAndAnnounceBuffer)                                                                              \
    X(DSQueueBuffer)                                                                                         \
    X(DSRevokeBuffer)                                                                                        \
    X(DSFlushQueue)                                                                                          \
    X(DSStartAcquisition)                                                                                    \
    X(DSStopAcquisition)                                                                                     \
    X(DSGetInfo)                                                                                             \
    X(DSGetBufferInfo)                                                                                       \
    X(DSGetBufferID)                                                                                         \
    X(DSClose)

// The members carry the export names, so a test calls gc.DSQueueBuffer(...) as it would the linked
// function, but through a pointer found at run time. GENTL_EXPORTS is expanded twice, once to
// declare the pointers and once to look them up, so the two cannot drift apart: a new export needs
// one new X(...) line, and from then on Load fails for a producer without it. The pointers are
// null until Load has run.
struct Exports {
// X(DSClose) becomes PDSClose DSClose = nullptr; so GenTL.h must declare a function pointer type
// named P plus the export's name for each entry.
#define GENTL_DECLARE(name) P##name name = nullptr;
    GENTL_EXPORTS(GENTL_DECLARE)
#undef GENTL_DECLARE

    // False when the library or one of the exports is missing.
    bool Load(const char* path, std::string& error)
    {
        // RTLD_NOW resolves the library's undefined functions here, so a missing dependency fails
        // the load and not some later call. RTLD_LOCAL keeps its symbols out of the global scope,
        // which leaves the pointers as the way in. The handle is not kept and nothing unloads the
        // library, so the pointers stay valid until the process ends.
        void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) {
            // dlerror hands out the latest error once and then clears it, so it is read straight
            // after the failed dlopen.
            error = dlerror();
            return false;
        }
        bool ok = true;
        // The generic parameter takes each pointer with its own type. decltype of it is a
        // reference, which has to be stripped before dlsym's void* can be cast to it.
        const auto bind = [&](auto& function, const char* name) {
            function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(dlsym(library, name));
            if (function == nullptr) {
                // The search goes on after a miss, so one run names all the missing exports, each
                // after a space, as in " EventKill DSClose". The caller has to pass in an empty
                // string.
                error += std::string(" ") + name;
                ok = false;
            }
        };
#define GENTL_BIND(name) bind(name, #name);
        GENTL_EXPORTS(GENTL_BIND)
#undef GENTL_BIND
        return ok;
    }
};

// The producer loaded in a private registry, cache and data folder, its first device's first
// stream opened for control, the camera at 1000 frames a second.
class StandardConsumer : public ::testing::Test {
protected:
    // Each handle is opened from the one before it: system, interface, device, stream. An ASSERT
    // leaves this method at the first failure with the later handles still null, which TearDown
    // relies on. A derived SetUp has to check HasFatalFailure() after calling this one, since the
    // ASSERT returns only from here.
    void SetUp() override
    {
        // With an empty path the three variables below would name /registry, /cache and /data at
        // the root of the file system.
        ASSERT_FALSE(scratch_.path().empty());
        std::string error;
        ASSERT_TRUE(gc.Load(TL_PRODUCER_PATH, error)) << "cannot load the producer:" << error;
        ASSERT_EQ(gc.GCInitLib(), GC_ERR_SUCCESS) << lastError();
        ASSERT_EQ(gc.TLOpen(&tl_), GC_ERR_SUCCESS) << lastError();
        // The interface list has to be updated before an interface can be asked for by index; the
        // same holds for the device list below. The null says that the caller does not want to
        // know whether the list changed, and the wait is at most 1000 ms.
        ASSERT_EQ(gc.TLUpdateInterfaceList(tl_, nullptr, 1000), GC_ERR_SUCCESS) << lastError();
        char id[512];
        size_t n = sizeof id;
        ASSERT_EQ(gc.TLGetInterfaceID(tl_, 0, id, &n), GC_ERR_SUCCESS) << lastError();
        ASSERT_EQ(gc.TLOpenInterface(tl_, id, &if_), GC_ERR_SUCCESS) << lastError();
        ASSERT_EQ(gc.IFUpdateDeviceList(if_, nullptr, 1000), GC_ERR_SUCCESS) << lastError();
        // The size goes in as the room in id and comes back as the bytes used, so it is reset
        // before each call. After an interface ID of 9 characters it would be 10, too little for a
        // longer device ID.
        n = sizeof id;
        ASSERT_EQ(gc.IFGetDeviceID(if_, 0, id, &n), GC_ERR_SUCCESS) << lastError();
        // Control access, since tests write device registers such as the height.
        ASSERT_EQ(gc.IFOpenDevice(if_, id, DEVICE_ACCESS_CONTROL, &dev_), GC_ERR_SUCCESS) << lastError();
        n = sizeof id;
        ASSERT_EQ(gc.DevGetDataStreamID(dev_, 0, id, &n), GC_ERR_SUCCESS) << lastError();
        ASSERT_EQ(gc.DevOpenDataStream(dev_, id, &ds_), GC_ERR_SUCCESS) << lastError();
        // 1000 frames a second is one each millisecond, so the interval of 1000000 is in
        // nanoseconds. Waits of 5000 ms in the tests leave ample room for a frame.
        vhkd::vboard::setFrameInterval(0, 0, 1000000);
    }
    // googletest calls this even when SetUp failed fatally, so it closes just what was opened,
    // children before parents. The checks are EXPECTs so that one failed close does not keep the
    // rest from being tried. Several tests end with buffers announced and an event registered, and
    // nothing here releases those before DSClose.
    void TearDown() override
    {
        // Still null when the library could not be opened; SetUp then stopped before it had any
        // handle.
        if (gc.GCCloseLib == nullptr)
            return;
        if (ds_ != nullptr) {
            EXPECT_EQ(gc.DSClose(ds_), GC_ERR_SUCCESS) << lastError();
        }
        if (dev_ != nullptr) {
            EXPECT_EQ(gc.DevClose(dev_), GC_ERR_SUCCESS) << lastError();
        }
        if (if_ != nullptr) {
            EXPECT_EQ(gc.IFClose(if_), GC_ERR_SUCCESS) << lastError();
        }
        if (tl_ != nullptr) {
            EXPECT_EQ(gc.TLClose(tl_), GC_ERR_SUCCESS) << lastError();
        }
        EXPECT_EQ(gc.GCCloseLib(), GC_ERR_SUCCESS) << lastError();
    }

    // GenTL keeps the last error per thread, so this must run on the thread whose call failed,
    // before that thread makes another call. The text is empty if the query itself yields nothing.
    // It needs a loaded producer.
    std::string lastError()
    {
        GC_ERROR code = GC_ERR_SUCCESS;
        char text[1024] = {};
        size_t n = sizeof text;
        gc.GCGetLastError(&code, text, &n);
        return text;
    }
    // T must have the size of the command's value, for example size_t for the payload size and
    // bool8_t for the grabbing flag. A failed query is recorded but does not stop the test, and
    // the caller then goes on with the value as it stands, zero if nothing was written.
    template <typename T> T streamInfo(STREAM_INFO_CMD cmd)
    {
        T value{};
        size_t n = sizeof value;
        INFO_DATATYPE type = 0;
        EXPECT_EQ(gc.DSGetInfo(ds_, cmd, &type, &value, &n), GC_ERR_SUCCESS) << lastError();
        return value;
    }
    // A word of the device's port (the image geometry lives there).
    GC_ERROR writeDevice32(uint64_t address, uint32_t value)
    {
        // The status goes back unchecked because some tests expect a refusal: a height write
        // during an acquisition may give GC_ERR_ACCESS_DENIED.
        size_t n = sizeof value;
        return gc.GCWritePort(dev_, address, &value, &n);
    }
    uint32_t readDevice32(uint64_t address)
    {
        uint32_t value = 0;
        size_t n = sizeof value;
        EXPECT_EQ(gc.GCReadPort(dev_, address, &value, &n), GC_ERR_SUCCESS) << lastError();
        return value;
    }
    // Fills the list with buffers of the stream's payload size, each announced and queued.
    void announceAndQueue(std::vector<BUFFER_HANDLE>& buffers)
    {
        // The payload size follows the geometry set at this moment. If the height is raised later,
        // the buffers are too small and a start answers GC_ERR_INVALID_BUFFER.
        const size_t payload = streamInfo<size_t>(STREAM_INFO_PAYLOAD_SIZE);
        // The list's length sets the number of buffers, so the caller sizes it first; an empty
        // list announces none. A failed ASSERT returns only from this helper, so callers check
        // HasFatalFailure() afterwards.
        for (BUFFER_HANDLE& b : buffers) {
            ASSERT_EQ(gc.DSAllocAndAnnounceBuffer(ds_, payload, nullptr, &b), GC_ERR_SUCCESS) << lastError();
            ASSERT_EQ(gc.DSQueueBuffer(ds_, b), GC_ERR_SUCCESS) << lastError();
        }
    }
    // T may also be a pointer, as for BUFFER_INFO_BASE: the result is then the address of the
    // image, not a copy, and has to be used before the buffer is revoked.
    template <typename T> T bufferInfo(BUFFER_HANDLE buffer, BUFFER_INFO_CMD cmd)
    {
        T value{};
        size_t n = sizeof value;
        INFO_DATATYPE type = 0;
        EXPECT_EQ(gc.DSGetBufferInfo(ds_, buffer, cmd, &type, &value, &n), GC_ERR_SUCCESS) << lastError();
        return value;
    }

    // Declared first because the three variables below build their values from its path, and
    // destroyed after them. All four exist before SetUp loads the producer, so it finds the
    // private folders from its first call on.
    vhtest::ScopedTempDir scratch_{"gentl-consumer"};
    vhtest::ScopedEnv registry_{"VARNHOLT_REGISTRY_DIR", scratch_.path().string() + "/registry"};
    vhtest::ScopedEnv cache_{"XDG_CACHE_HOME", scratch_.path().string() + "/cache"};
    vhtest::ScopedEnv data_{"XDG_DATA_HOME", scratch_.path().string() + "/data"};
    Exports gc;
    // Null means not open, and TearDown closes each handle that is not null. A test that closes
    // one itself has to set it back to null.
    TL_HANDLE tl_ = nullptr;
    IF_HANDLE if_ = nullptr;
    DEV_HANDLE dev_ = nullptr;
    DS_HANDLE ds_ = nullptr;
};

} // namespace gentltest
