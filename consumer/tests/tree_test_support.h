// Tests over copies of the tree fixture producer: each copy is a producer of its own (its own
// loaded module, tree and counters), placed in a folder of the test's temporary root.
#pragma once

#include "SlowOperation.h"
#include "TLFactory.h"
#include "WideText.h"
#include "consumer_test_support.h"
#include "fixture_control.h"
#include "fixture_modules.h"
#include "fixture_tree.h"

#include "vh_testing.h"

#include <dlfcn.h>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace consumer_test {

inline std::string TreeProducerPath()
{
    const char* path = std::getenv("FIXTURE_TREE");
    return path ? path : "";
}

// One copy of the tree fixture at a path. The test keeps the copy loaded from the start, so that
// it can script the tree before the factory loads it, and read its counters after the factory let
// it go.
class FixtureCopy {
public:
    explicit FixtureCopy(const std::filesystem::path& path) : path_(path)
    {
        std::filesystem::create_directories(path.parent_path());
        std::filesystem::copy_file(TreeProducerPath(), path,
                                   std::filesystem::copy_options::overwrite_existing);
        module_ = OpenProducerModule(path, RTLD_NOW | RTLD_LOCAL);
        if (!module_)
            return;
        tree = reinterpret_cast<FixtureTreeFn>(dlsym(module_, "FixtureTree"))();
        modules = reinterpret_cast<FixtureModulesFn>(dlsym(module_, "FixtureModules"))();
        control = reinterpret_cast<FixtureControlEntry>(dlsym(module_, FIXTURE_CONTROL_ENTRY))();
        control->Reset();
        modules->Reset();
        tree->Reset();
    }
    ~FixtureCopy()
    {
        if (module_)
            CloseProducerModule(module_);
    }
    // Fails the test for every call that reached a module the consumer closed or an event it
    // unregistered (a producer that hands the handle out again would take it for the new one's).
    void ExpectNoCallOnClosed() const
    {
        if (modules)
            for (const std::string& call : modules->CallsOnClosed())
                ADD_FAILURE() << path_ << ": a call reached a closed handle: " << call;
    }
    FixtureCopy(const FixtureCopy&) = delete;
    FixtureCopy& operator=(const FixtureCopy&) = delete;

    // Lets the test's hold of the module go (its tree and counters with it): the factory's last release
    // unloads it for real.
    void LetGo()
    {
        if (module_)
            CloseProducerModule(module_);
        module_ = nullptr;
        tree = nullptr;
        modules = nullptr;
        control = nullptr;
    }

    bool Loaded() const { return module_ != nullptr; }
    const std::filesystem::path& Path() const { return path_; }
    std::wstring WidePath() const { return WideText(path_.string()); }

    // A tree of interfaces "IF<i>" holding the devices given, each with the streams given.
    void Script(const std::function<void(fixture::Tree&)>& edit)
    {
        std::lock_guard<std::mutex> lock(tree->mutex);
        edit(*tree);
    }
    // Every handle handed out was closed exactly once.
    void ExpectAllClosedOnce(const char* where) const
    {
        std::lock_guard<std::mutex> lock(tree->mutex);
        EXPECT_TRUE(tree->live.empty()) << where << ": " << tree->live.size() << " handles still open";
        for (int k = 0; k < fixture::kTreeKinds; ++k)
            EXPECT_EQ(tree->opened[k], tree->closed[k]) << where << ": kind " << k;
        EXPECT_EQ(tree->badCloses, 0) << where;
    }

    fixture::Tree* tree = nullptr;
    fixture::Modules* modules = nullptr;
    const FixtureControl* control = nullptr;

private:
    std::filesystem::path path_;
    void* module_ = nullptr;
};

inline fixture::TreeDevice MakeDevice(const std::string& id, std::vector<std::string> streams = {"Stream0"})
{
    fixture::TreeDevice device;
    device.id = id;
    device.name = "FG|" + id;
    device.streams = std::move(streams);
    return device;
}

inline fixture::TreeInterface MakeInterface(const std::string& id, std::vector<fixture::TreeDevice> devices)
{
    fixture::TreeInterface iface;
    iface.id = id;
    iface.name = "Board " + id;
    iface.devices = std::move(devices);
    return iface;
}

// Producers as copies of the tree fixture in folders of a temporary root, found through
// GENICAM_GENTL64_PATH with the maker filter off; reports captured.
class TreeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(TreeProducerPath().empty()) << "FIXTURE_TREE names the tree fixture";
        ASSERT_FALSE(root_.path().empty());
        root = std::filesystem::canonical(root_.path());
        g_producerVendorFilter = false;
        g_reportError = &Reports::Report;
        Reports::Instance().Take();
        CSlowOperation::GetInstance()->m_abortRequested = false;
    }
    void TearDown() override
    {
        CSlowOperation::GetInstance()->m_abortRequested = false;
        setenv("GENICAM_GENTL64_PATH", "", 1);
        CTLFactory::GetInstance()->UpdateProducerList();
        g_producerVendorFilter = true;
        for (const auto& copy : copies)
            copy->ExpectNoCallOnClosed();
    }
    // A producer in a folder of its own, appended to the search path.
    FixtureCopy& AddProducer(const std::string& folder)
    {
        copies.push_back(std::make_unique<FixtureCopy>(root / folder / "producer.cti"));
        EXPECT_TRUE(copies.back()->Loaded()) << dlerror();
        path_ += (path_.empty() ? "" : ":") + (root / folder).string();
        setenv("GENICAM_GENTL64_PATH", path_.c_str(), 1);
        return *copies.back();
    }
    // The first device the last walk listed from the copy's producer.
    DeviceLocation LocationOf(const FixtureCopy& copy, const std::string& deviceId)
    {
        for (const DeviceLocation& location : CTLFactory::GetInstance()->GetDeviceList())
            if (location.tlInfo.GetDisplayName() == copy.Path().string() &&
                location.devInfo.GetId() == deviceId)
                return location;
        ADD_FAILURE() << deviceId << " not listed";
        return DeviceLocation();
    }

    std::filesystem::path root;
    std::vector<std::unique_ptr<FixtureCopy>> copies;

private:
    vhtest::ScopedTempDir root_{"tree"};
    vhtest::ScopedEnv env_{"GENICAM_GENTL64_PATH", ""};
    std::string path_;
};

} // namespace consumer_test
