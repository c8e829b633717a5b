// GenICam configuration files restored into a fresh connection over the system's producer on the
// virtual board with its camera, the auto-updaters installed as the device tree installs them: every
// module holds the values its entry saved, the frame grabber's image format too where it differs from
// the camera's, whichever of the two entries the archive holds first; times the board keeps in steps of
// its clock load without an error, and a value a later entry undid fails the load.
#include "VHLExceptions.h"
#include "config_restore_fixture.h"
#include "vh_kdriver_wire.h"
#include "vh_virtual_board.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <future>
#include <map>
#include <string>
#include <vector>

using configtest::ConfigurationRestore;
using configtest::Values;

namespace {

// The virtual board's clock period (its register 0x0008): the step in which it keeps times.
constexpr long long kClockStepNs = 8;
// Frame-grabber times in ns that are no multiple of that step.
const std::vector<std::pair<const char*, long long>> kOffStepTimes{{"ZNX_TIMERA1_PERIOD_NS", 1011},
                                                                   {"ZNX_CAMTRIG_FILTER_NS", 333},
                                                                   {"ZNX_TIMERM1_WIDTH_NS", 777},
                                                                   {"ZNX_TIMERM2_WIDTH_NS", 1003}};

} // namespace

TEST_F(ConfigurationRestore, EveryModuleHoldsItsSavedValuesAfterALoadIntoAFreshConnection)
{
    Connect();
    // The grabber apart from the camera: another format, and a region narrower than the camera's.
    SetGrabber("PixelFormat", "BayerGB8");
    SetGrabber("Width", "600");
    ASSERT_EQ(Grabber("PixelFormat"), "BayerGB8");
    const std::map<std::string, Values> saved = Modules();
    ASSERT_NE(saved.at("dev"), saved.at("rdev"));
    model_->SaveConfigurationFile(QString::fromStdString(Path("saved.zgcf")));

    // The same archive with the camera's entry first, as a file of another writer may hold them.
    const std::string reorder = "/usr/bin/python3 -c \"import sys, zipfile\n"
                                "src = zipfile.ZipFile(sys.argv[1])\n"
                                "names = sorted(src.namelist(), key=lambda n: n.endswith('.dev.gcf'))\n"
                                "with zipfile.ZipFile(sys.argv[2], 'w', zipfile.ZIP_DEFLATED) as out:\n"
                                "    [out.writestr(n, src.read(n)) for n in names]\" '" +
                                Path("saved.zgcf") + "' '" + Path("camerafirst.zgcf") + "'";
    ASSERT_EQ(std::system(reorder.c_str()), 0);

    for (const char* name : {"saved.zgcf", "camerafirst.zgcf"}) {
        SCOPED_TRACE(name);
        // Back to the camera's format on the board, then a new connection.
        SetGrabber("PixelFormat", "Mono8");
        SetGrabber("Width", "640");
        Connect();
        ASSERT_NE(Grabber("PixelFormat"), "BayerGB8") << "the fresh connection kept the saved format";
        const size_t before = reports_.records().size();
        ASSERT_NO_THROW(model_->LoadConfigurationFile(QString::fromStdString(Path(name))));
        EXPECT_EQ(Grabber("PixelFormat"), "BayerGB8");
        EXPECT_EQ(Grabber("Width"), "600");
        const std::map<std::string, Values> loaded = Modules();
        for (const auto& [module, values] : saved)
            EXPECT_EQ(loaded.at(module), values) << module;
        for (size_t i = before; i < reports_.records().size(); ++i)
            EXPECT_NE(reports_.records()[i].GetSeverity(), ErrorSeverity::Error)
                << reports_.records()[i].ToString();
    }
}

// Times written but not yet applied, as the feature browser leaves them, are saved as typed; the board
// keeps them in steps of its clock once its settings are applied, which the load's own writes do.
TEST_F(ConfigurationRestore, TimesTheBoardKeepsInStepsOfItsClockLoadWithoutAnError)
{
    Connect();
    for (const auto& [name, typed] : kOffStepTimes)
        SetGrabber(name, std::to_string(typed).c_str());
    for (const auto& [name, typed] : kOffStepTimes)
        ASSERT_EQ(Grabber(name), std::to_string(typed)) << "saved as typed";
    model_->SaveConfigurationFile(QString::fromStdString(Path("times.zgcf")));

    for (int load = 0; load < 2; ++load) {
        SCOPED_TRACE(load == 0 ? "into a fresh connection" : "again into the loaded one");
        if (load == 0)
            Connect();
        const size_t before = reports_.records().size();
        EXPECT_NO_THROW(model_->LoadConfigurationFile(QString::fromStdString(Path("times.zgcf"))));
        for (size_t i = before; i < reports_.records().size(); ++i)
            EXPECT_NE(reports_.records()[i].GetSeverity(), ErrorSeverity::Error)
                << reports_.records()[i].ToString();
        for (const auto& [name, typed] : kOffStepTimes) {
            const long long held = std::stoll(Grabber(name));
            EXPECT_LT(std::llabs(held - typed), kClockStepNs) << name << " holds " << held;
        }
    }
}

// A later entry that writes a time again undoes the earlier entry's: that is reported with both
// values, also where the saved value was off the clock's step, and the load fails.
TEST_F(ConfigurationRestore, ATimeUndoneByALaterEntryIsReportedAndTheLoadFails)
{
    Connect();
    SetGrabber("ZNX_TIMERA1_PERIOD_NS", "1011");
    SetGrabber("ZNX_TIMERM1_WIDTH_NS", "777");
    model_->SaveConfigurationFile(QString::fromStdString(Path("saved.zgcf")));
    // The saved archive and, last, a second entry of the frame grabber that sets the period again.
    const std::string later =
        std::string("# ") + GenApi::FeatureBagMagicGuid + "\nZNX_TIMERA1_PERIOD_NS\t5000\n";
    const std::string append = "/usr/bin/python3 -c \"import sys, zipfile\n"
                               "src = zipfile.ZipFile(sys.argv[1])\n"
                               "with zipfile.ZipFile(sys.argv[2], 'w', zipfile.ZIP_DEFLATED) as out:\n"
                               "    [out.writestr(n, src.read(n)) for n in src.namelist()]\n"
                               "    out.writestr('later.dev.gcf', sys.argv[3])\" '" +
                               Path("saved.zgcf") + "' '" + Path("undone.zgcf") + "' '" + later + "'";
    ASSERT_EQ(std::system(append.c_str()), 0);

    Connect();
    const size_t before = reports_.records().size();
    EXPECT_THROW(model_->LoadConfigurationFile(QString::fromStdString(Path("undone.zgcf"))),
                 Varnholt::RuntimeException);
    std::vector<std::string> errors;
    for (size_t i = before; i < reports_.records().size(); ++i)
        if (reports_.records()[i].GetSeverity() == ErrorSeverity::Error)
            errors.push_back(reports_.records()[i].GetMessage() + " | " + reports_.records()[i].GetDetails());
    EXPECT_EQ(errors,
              std::vector<std::string>{"Feature 'ZNX_TIMERA1_PERIOD_NS' of the frame grabber (dev) was not "
                                       "restored | Saved '1011', now '5000'"});
    EXPECT_EQ(Grabber("ZNX_TIMERA1_PERIOD_NS"), "5000") << "the device as the load left it";
    EXPECT_LT(std::llabs(std::stoll(Grabber("ZNX_TIMERM1_WIDTH_NS")) - 777), kClockStepNs);
}

namespace {

// The rings the board built since the request log was cleared: each run of buffer locks of the first
// channel is one build.
size_t RingBuilds()
{
    size_t builds = 0;
    bool locking = false;
    for (const auto& request : vhkd::vboard::requestLog()) {
        if (request.device != "vhldma0_0")
            continue;
        const bool lock =
            request.code == vhkd::ioctl::MemoryLockImage || request.code == vhkd::ioctl::MemoryLockRisc;
        if (lock && !locking)
            ++builds;
        locking = lock;
    }
    return builds;
}

} // namespace

// A load of a file that changes the image size builds the board's ring once, whatever the order of the
// grabber's lines that apply its settings; a load that changes nothing builds none.
TEST_F(ConfigurationRestore, ALoadBuildsTheRingOnce)
{
    Connect();
    SetGrabber("Width", "600");
    SetGrabber("Height", "400");
    model_->SaveConfigurationFile(QString::fromStdString(Path("size.zgcf")));
    SetGrabber("Width", "640");
    SetGrabber("Height", "480");
    Connect();
    vhkd::vboard::clearRequestLog();
    EXPECT_NO_THROW(model_->LoadConfigurationFile(QString::fromStdString(Path("size.zgcf"))));
    EXPECT_EQ(RingBuilds(), 1u);
    EXPECT_EQ(Grabber("Width"), "600");
    EXPECT_EQ(Grabber("Height"), "400");
    vhkd::vboard::clearRequestLog();
    EXPECT_NO_THROW(model_->LoadConfigurationFile(QString::fromStdString(Path("size.zgcf"))));
    EXPECT_EQ(RingBuilds(), 0u) << "a load of the values in force";
}

// A file asking the grabber for images no memory holds (100000 x 100000) is refused when the board
// applies its settings, judged from the sizes: named, the load fails and ends (it once allocated
// gigabytes for minutes), and no buffer of that size is built.
TEST_F(ConfigurationRestore, AnImageSizeNoMemoryHoldsIsRefusedAtOnce)
{
    Connect();
    std::map<std::string, Values> file = Modules();
    for (auto& [name, value] : file["dev"])
        if (name == "Width" || name == "Height")
            value = "100000";
    const std::string path = WriteArchive("large", file);
    const size_t before = reports_.records().size();
    vhkd::vboard::clearRequestLog();
    std::future<bool> load = std::async(std::launch::async, [&] {
        try {
            model_->LoadConfigurationFile(QString::fromStdString(path));
        } catch (const Varnholt::CVHLException&) {
            return false;
        }
        return true;
    });
    if (load.wait_for(std::chrono::seconds(120)) != std::future_status::ready) {
        ADD_FAILURE() << "the load did not end";
        std::_Exit(1);
    }
    EXPECT_FALSE(load.get());
    const std::vector<std::string> errors = ErrorsSince(before);
    ASSERT_FALSE(errors.empty());
    bool named = false;
    for (const std::string& error : errors)
        named = named || error.find("Feature 'Height' of the frame grabber (dev)") != std::string::npos ||
                error.find("Feature 'Width' of the frame grabber (dev)") != std::string::npos;
    std::string all;
    for (const std::string& error : errors)
        all += error + "\n";
    EXPECT_TRUE(named) << all;
    // Every buffer the board locked during the load is of a size the memory holds.
    for (const auto& request : vhkd::vboard::requestLog())
        if (request.code == vhkd::ioctl::MemoryLockImage && request.input.size() >= sizeof(vhkd::SgHeader)) {
            vhkd::SgHeader header{};
            std::memcpy(&header, request.input.data(), sizeof header);
            EXPECT_LT(header.length, uint64_t(100000) * 100000) << "a ring of the refused size was built";
        }
}
