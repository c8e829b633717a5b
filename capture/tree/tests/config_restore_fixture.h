// The fixture of the configuration files restored over the system's producer on the virtual board with
// its camera: a fresh connection as the operator makes one after a restart, each module's values as a
// save stores them, and archives of values given entry by entry.
#pragma once

#include "CoreApp/Model/GenTLItemDevice.h"
#include "CoreApp/Model/GenTLItemStream.h"
#include "CoreApp/Model/GenTLModel.h"
#include "Device.h"
#include "DeviceW.h"
#include "Stream.h"
#include "reported_errors.h"
#include "system_producer_test.h"
#include "vh_registry.h"

#include <GenApi/GenApi.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace configtest {

namespace fs = std::filesystem;

using Values = std::vector<std::pair<std::string, std::string>>;

// What a save stores of a node map, in its order.
inline Values ValuesOf(GenApi::CNodeMapRef map)
{
    GenApi::CFeatureBag bag;
    bag.StoreToBag(map._Ptr);
    Values values;
    for (const auto& [name, value] : bag.GetEntries())
        values.emplace_back(name.c_str(), value.c_str());
    return values;
}

class ConfigurationRestore : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folders_.Ready());
        // The producer identifies the board's camera through the camera map file named in its settings.
        const std::string mapFile = (dir_.path() / "CLProtocolMap.txt").string();
        std::ofstream(mapFile) << "Varnholt#ZNX001.1.1:Varnholt#VirtualCL#VCL-1##\n";
        auto settings = vhreg::Key::create(vhreg::Hive::LocalMachine, "SOFTWARE\\Varnholt\\GenTL");
        ASSERT_TRUE(settings);
        settings->setString("CLProtocolMap", mapFile);
        ASSERT_FALSE(consumer_test::SystemProducerDevices().empty());
    }

    // A new model with the first stream connected, as the operator connects after a restart.
    void Connect()
    {
        model_.reset();
        model_ = std::make_unique<CGenTLModel>();
        model_->UpdateQtModel();
        stream_ = dynamic_cast<CGenTLItemStream*>(model_->GetFirstSelectableItem());
        ASSERT_NE(stream_, nullptr);
        model_->SelectItem(stream_);
        model_->OpenDevice();
        ASSERT_TRUE(stream_->IsOpen());
        ASSERT_TRUE(Device()->GetDevice()->HasRemoteDevice()) << "the virtual camera was not found";
    }
    std::shared_ptr<CDeviceW> Device() { return stream_->GetDevice()->GetDevice(); }
    // Every module's stored values, by the module's abbreviation.
    std::map<std::string, Values> Modules()
    {
        const std::shared_ptr<CDeviceW> device = Device();
        return {{"sys", ValuesOf(device->GetSystemNodemap())},
                {"int", ValuesOf(device->GetInterfaceNodemap())},
                {"dev", ValuesOf(device->GetDeviceNodemap())},
                {"rdev", ValuesOf(device->GetRemoteDeviceNodemap())},
                {"str", ValuesOf(stream_->GetStream()->GetNodemap())}};
    }
    std::string Grabber(const char* name)
    {
        GenApi::CValuePtr value = Device()->GetDeviceNodemap()._GetNode(name);
        return value ? std::string(value->ToString().c_str()) : std::string("(none)");
    }
    void SetGrabber(const char* name, const char* value)
    {
        GenApi::CValuePtr feature = Device()->GetDeviceNodemap()._GetNode(name);
        ASSERT_TRUE(GenApi::IsWritable(feature)) << name;
        feature->FromString(value);
    }
    std::string Camera(const char* name)
    {
        GenApi::CValuePtr value = Device()->GetRemoteDeviceNodemap()._GetNode(name);
        return value ? std::string(value->ToString().c_str()) : std::string("(none)");
    }
    void SetCamera(const char* name, const char* value)
    {
        GenApi::CValuePtr feature = Device()->GetRemoteDeviceNodemap()._GetNode(name);
        ASSERT_TRUE(GenApi::IsWritable(feature)) << name;
        feature->FromString(value);
    }
    std::string Path(const std::string& name) const { return (dir_.path() / name).string(); }

    // An archive "<stem>.zgcf" of one entry "<stem>.<module>.gcf" per module, in the order a save
    // writes them, each holding the values given, written by Python's zipfile.
    std::string WriteArchive(const std::string& stem, const std::map<std::string, Values>& modules)
    {
        const fs::path parts = dir_.path() / (stem + "-entries");
        fs::create_directories(parts);
        std::string command = "/usr/bin/python3 -c \"import os, sys, zipfile\n"
                              "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as out:\n"
                              "    [out.write(p, os.path.basename(p)) for p in sys.argv[2:]]\" '" +
                              Path(stem + ".zgcf") + "'";
        for (const char* module : {"sys", "int", "dev", "rdev", "str"}) {
            const auto values = modules.find(module);
            if (values == modules.end())
                continue;
            const fs::path entry = parts / (stem + "." + module + ".gcf");
            std::ofstream text(entry);
            text << "# " << GenApi::FeatureBagMagicGuid << "\n";
            for (const auto& [name, value] : values->second)
                text << name << '\t' << value << '\n';
            command += " '" + entry.string() + "'";
        }
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return Path(stem + ".zgcf");
    }
    // The records of severity Error reported since the given count, as "message | details".
    std::vector<std::string> ErrorsSince(size_t count) const
    {
        std::vector<std::string> errors;
        for (size_t i = count; i < reports_.records().size(); ++i)
            if (reports_.records()[i].GetSeverity() == ErrorSeverity::Error)
                errors.push_back(reports_.records()[i].GetMessage() + " | " +
                                 reports_.records()[i].GetDetails());
        return errors;
    }
    // A good file loads over whatever a refused load left, with no error, and every value is as saved.
    void ExpectLoadsCleanly(const std::string& good, const std::map<std::string, Values>& saved)
    {
        const size_t before = reports_.records().size();
        EXPECT_NO_THROW(model_->LoadConfigurationFile(QString::fromStdString(good)));
        EXPECT_EQ(ErrorsSince(before), std::vector<std::string>{});
        EXPECT_EQ(Modules(), saved);
    }

    consumer_test::PrivateProducerFolders folders_{"config-restore"};
    vhtest::ScopedTempDir dir_{"config-restore-files"};
    capturetest::ReportedErrors reports_;
    std::unique_ptr<CGenTLModel> model_;
    CGenTLItemStream* stream_ = nullptr;
};

} // namespace configtest
