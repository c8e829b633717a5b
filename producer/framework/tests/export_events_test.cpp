// The event exports over a queued event object: time-out, abort, flush and their last errors.
#include "EventQueue.h"
#include "ModuleFile.h"
#include "TLVarnholt.h"
#include "tl_test_util.h"

#include "vh_testing.h"

#include <gtest/gtest.h>

using namespace GenICam_GenTL::Client;

namespace {

// Calls the exported C functions on an event object that the fixture makes itself. The test holds
// the object as a shared_ptr to enable it and add entries from inside, and passes its handle to
// the exports as a caller would. A failed export gives an error code and leaves a last-error text
// ending in the export's name in brackets. SetUp initialises the library before opening the system
// module.
class EventExports : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetModulePath("/opt/varnholt/TLVarnholt_SXN02.cti");
        ASSERT_EQ(GenTL::GCInitLib(), 0);
        ASSERT_EQ(GenTL::TLOpen(&tl_), 0);
        event_ = MakeObject<CEventModule>();
        handle_ = HandleOf(event_);
    }
    void TearDown() override { GenTL::GCCloseLib(); }

    static std::string lastError() { return tltest::lastError(); }

    vhtest::ScopedRegistry registry_;
    GenTL::TL_HANDLE tl_ = nullptr;
    std::shared_ptr<CEventModule> event_;
    void* handle_ = nullptr;
};

TEST_F(EventExports, TimeOutKillFlushAndDisabledObjects)
{
    uint32_t id = 0;
    size_t size = 4;
    // The handle is known but the object is not enabled yet. The code is the same as for a handle
    // whose object is gone; the text tells them apart.
    EXPECT_EQ(GenTL::EventFlush(handle_), GenTL::GC_ERR_INVALID_HANDLE);
    EXPECT_EQ(lastError(), "Event is not enabled. [EventFlush]");
    event_->EnableEvent();
    EXPECT_EQ(GenTL::EventGetData(handle_, &id, &size, 0), GenTL::GC_ERR_TIMEOUT);
    EXPECT_EQ(lastError(), "Timeout while acquiring data [EventGetData]");
    EXPECT_EQ(GenTL::EventKill(handle_), 0);
    EXPECT_EQ(GenTL::EventGetData(handle_, &id, &size, 0), GenTL::GC_ERR_ABORT);
    EXPECT_EQ(lastError(), "Wait terminated [EventGetData]");
    event_->AddEntry(CModuleEventEntry{0x8002});
    EXPECT_EQ(GenTL::EventGetData(handle_, &id, &size, 0), 0);
    EXPECT_EQ(id, 0x8002u);
    GenTL::INFO_DATATYPE type = 0;
    uint64_t fired = 0;
    size = 8;
    EXPECT_EQ(GenTL::EventGetInfo(handle_, GenTL::EVENT_NUM_FIRED, &type, &fired, &size), 0);
    EXPECT_EQ(fired, 1u);
    // The export reports an invalid parameter for null data, while the object's own GetDataInfo
    // throws nodata_error.
    EXPECT_EQ(GenTL::EventGetDataInfo(handle_, nullptr, 4, GenTL::EVENT_DATA_ID, &type, nullptr, &size),
              GenTL::GC_ERR_INVALID_PARAMETER);
    EXPECT_EQ(lastError(), "Null pointer for event data. [EventGetDataInfo]");
    // Once the object is gone its handle is refused.
    event_.reset();
    // The handle does not keep the object alive: releasing the fixture's shared_ptr was enough to
    // end it.
    EXPECT_EQ(GenTL::EventKill(handle_), GenTL::GC_ERR_INVALID_HANDLE);
    EXPECT_EQ(lastError(), "Invalid Device Handle [EventKill]");
}

} // namespace
