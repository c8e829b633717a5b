// Every writer of a user's file against the save table: the device factory's image files, the capture
// application's image and configuration files, the imaging library's raw data files and the Qt programs'
// settings files, each called as its user calls it.
#include <SaveTable.h>

#include "ImagePersistence.h"
#include "VHLExceptions.h"
#include "config/ConfigurationFile.h"

#include <KivoApi/CImage.h>
#include <fixture.h>
#include <krt_avi.h>
#include <krt_files.h>
#include <krt_image.h>
#include <krt_mjpeg.h>
#include <vh_registry.h>
#include <vh_settings_save.h>
#include <vh_testing.h>

#include <QBuffer>
#include <QFile>
#include <QSettings>
#include <quazip/quazip.h>
#include <quazip/quazipfile.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace Varnholt::KivoApi;
using vhtest::SaveCase;
using vhtest::UserFileWriter;

// The images of the table: one size for every content (a RAW file's name carries it), noise that no
// coder shrinks below the limit, different for each content.
constexpr uint32_t kSide = 64;

UserFileWriter Row(std::string name, std::string suffix, std::function<bool(const std::string&, int)> save)
{
    UserFileWriter writer;
    writer.name = std::move(name);
    writer.suffix = std::move(suffix);
    writer.save = std::move(save);
    return writer;
}

std::vector<uint8_t> Noise(int variant)
{
    std::vector<uint8_t> pixels(kSide * kSide);
    uint32_t state = 0x9E3779B9u * static_cast<uint32_t>(variant + 1);
    for (uint8_t& pixel : pixels) {
        state = state * 1664525u + 1013904223u;
        pixel = static_cast<uint8_t>(state >> 24);
    }
    return pixels;
}

// A library in another's program: the device factory's save of a TIFF or BMP file, the signal of the
// file-size limit left as the host program has it.
UserFileWriter DeviceFactory(KivoFileFormat format, const char* suffix)
{
    return Row(std::string("device factory ") + suffix, suffix,
               [format, suffix](const std::string& stem, int variant) {
                   std::vector<uint8_t> pixels = Noise(variant);
                   try {
                       CImage saver;
                       saver.Save(CImage(kSide, kSide, Mono8, pixels.data()), stem + suffix, format);
                       return true;
                   } catch (const Varnholt::RuntimeException&) {
                       return false;
                   }
               });
}

// The capture application's save of the displayed image (KivoCapture ignores SIGXFSZ from its start).
UserFileWriter CaptureImage(const char* given, const char* suffix)
{
    return Row(std::string("capture image ") + given, suffix, [given](const std::string& stem, int variant) {
        std::signal(SIGXFSZ, SIG_IGN);
        std::vector<uint8_t> pixels = Noise(variant);
        try {
            ImagePersistence::Save(QFile::decodeName(QByteArray::fromStdString(stem + given)),
                                   CImage(kSide, kSide, Mono8, pixels.data()));
            return true;
        } catch (const Varnholt::RuntimeException&) {
            return false;
        }
    });
}

// The imaging library's raw data file, written strip by strip as a program that processes an image in
// strips writes it.
UserFileWriter RawDataFile()
{
    return Row("imaging raw data file", ".raw", [](const std::string& stem, int variant) {
        KRT_Init();
        constexpr uint32_t kStrip = 16;
        const uint32_t h = KRT_image_create();
        KRT_image_set_parameter(h, KRT_PARAM_TYPE, KRT_Y8);
        KRT_image_set_parameter(h, KRT_PARAM_WIDTH, kSide);
        KRT_image_set_parameter(h, KRT_PARAM_HEIGHT, kSide);
        KRT_image_set_parameter(h, KRT_PARAM_STRIP_LINES, kStrip);
        if (KRT_image_malloc_a_strip(h) != 0)
            return false;
        KRT_image_set_outfilename(h, (stem + ".raw").c_str());
        const std::vector<uint8_t> pixels = Noise(variant);
        auto* strip = static_cast<uint8_t*>(KRT_image_get_ptr(h, KRT_PTR_DATA));
        for (uint32_t y = 0; y < kSide; y += kStrip) {
            std::copy(pixels.begin() + y * kSide, pixels.begin() + (y + kStrip) * kSide, strip);
            if (KRT_image_write(h, 0, KRT_FILE_RAW, KRT_STRIP_PROCESS) != 0)
                return false;
        }
        return true;
    });
}

// A Qt program's settings (the programs ignore SIGXFSZ from their start). Settings read from an earlier
// file stay in it: the content is the table's key.
UserFileWriter Settings()
{
    UserFileWriter writer = Row("settings file", ".conf", [](const std::string& stem, int variant) {
        std::signal(SIGXFSZ, SIG_IGN);
        const QString value = QString::fromLatin1(
            QByteArray(reinterpret_cast<const char*>(Noise(variant).data()), kSide * kSide)
                .toHex()
                .left(variant == 2 ? 4000 : 400));
        return vhfile::SaveSettingsWhole(
                   QFile::decodeName(QByteArray::fromStdString(stem + ".conf")),
                   [&](QSettings& settings) { settings.setValue("table/content", value); })
            .isEmpty();
    });
    writer.comparable = [](const std::string& bytes) {
        const size_t key = bytes.find("\ncontent=");
        return key == std::string::npos ? std::string() : bytes.substr(key, bytes.find('\n', key + 1) - key);
    };
    return writer;
}

// The capture application's GenICam configuration file over five node maps, each on its own register
// space, of a description with many features (so that the largest content is past the limit).
std::string Description(int features)
{
    std::ostringstream xml;
    xml << R"(<?xml version="1.0" encoding="utf-8"?>
<RegisterDescription ModelName="Table" VendorName="Varnholt" StandardNameSpace="None"
  SchemaMajorVersion="1" SchemaMinorVersion="1" SchemaSubMinorVersion="0"
  MajorVersion="1" MinorVersion="0" SubMinorVersion="0" ProductGuid="0" VersionGuid="0"
  xmlns="http://www.genicam.org/GenApi/Version_1_1">
  <Category Name="Root" NameSpace="Standard">)";
    for (int i = 0; i < features; ++i)
        xml << "<pFeature>F" << i << "</pFeature>";
    xml << "</Category>\n";
    for (int i = 0; i < features; ++i)
        xml << "<Integer Name=\"F" << i << "\"><Streamable>Yes</Streamable><pValue>R" << i
            << "</pValue><Min>0</Min><Max>4294967295</Max></Integer><IntReg Name=\"R" << i << "\"><Address>"
            << 4 * i
            << "</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Port</pPort><Sign>Unsigned</"
               "Sign>"
               "<Endianess>LittleEndian</Endianess></IntReg>\n";
    xml << "<Port Name=\"Port\"/></RegisterDescription>\n";
    return xml.str();
}

// The entries of an archive by module, in order: what a configuration file holds, whatever time its
// entries carry.
std::string Entries(const std::string& file)
{
    QByteArray bytes = QByteArray::fromStdString(file);
    QBuffer buffer(&bytes);
    QuaZip zip(&buffer);
    if (!zip.open(QuaZip::mdUnzip))
        return {};
    std::string entries;
    for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
        QuaZipFile entry(&zip);
        if (!entry.open(QIODevice::ReadOnly))
            return {};
        // The entry's name without the archive's own name, which the saves of the table differ in.
        entries += zip.getCurrentFileName().section('.', -2).toStdString() + '\n' +
                   entry.readAll().toStdString() + '\n';
    }
    return entries;
}

UserFileWriter ConfigurationFile()
{
    UserFileWriter writer =
        Row("capture configuration file", ".zgcf", [](const std::string& stem, int variant) {
            std::signal(SIGXFSZ, SIG_IGN);
            const int features = variant == 2 ? 160 : 8;
            const std::string description = Description(features);
            std::vector<std::unique_ptr<genicam_test::MemoryPort>> ports;
            CConfigurationFile::NodeMapList maps;
            for (GenTLModuleType type :
                 {GenTLModuleType_System, GenTLModuleType_Interface, GenTLModuleType_Device,
                  GenTLModuleType_RemoteDevice, GenTLModuleType_Stream}) {
                ports.push_back(std::make_unique<genicam_test::MemoryPort>(4 * features));
                const std::vector<uint8_t> noise = Noise(variant + 3 * static_cast<int>(type));
                for (int i = 0; i < features; ++i)
                    ports.back()->put32(4 * i, noise[i] * 65537u + noise[i + 1]);
                GenApi::CNodeMapRef map;
                map._LoadXMLFromString(description.c_str());
                map._Connect(ports.back().get(), "Port");
                maps.emplace_back(type, map);
            }
            try {
                CConfigurationFile file(QFile::decodeName(QByteArray::fromStdString(stem)));
                file.AddNodeMaps(maps);
                file.Save();
                return true;
            } catch (const Varnholt::RuntimeException&) {
                return false;
            }
        });
    writer.comparable = Entries;
    return writer;
}

// A registry hive, changed through the registry library as every program changes it. The hive's name is
// the library's own, so the row's store is a folder of the save's own (removed after it) whose hive is a
// link to the table's file; its lock stays there. The hive is read before it is rewritten: the table
// starts from a hive, and a device is no hive.
UserFileWriter RegistryHive()
{
    UserFileWriter writer = Row("registry hive", ".hive", [](const std::string& stem, int variant) {
        char store[] = "/tmp/vh-table-store-XXXXXX";
        if (!::mkdtemp(store))
            return false;
        const std::string hive = std::string(store) + "/HKEY_CURRENT_USER.hive";
        bool saved = ::symlink((stem + ".hive").c_str(), hive.c_str()) == 0;
        if (saved) {
            ::setenv("VARNHOLT_REGISTRY_DIR", store, 1);
            const std::vector<uint8_t> noise = Noise(variant);
            const std::string value = QByteArray(reinterpret_cast<const char*>(noise.data()), kSide * kSide)
                                          .toHex()
                                          .left(variant == 2 ? 4000 : 400)
                                          .toStdString();
            auto key = vhreg::Key::create(vhreg::Hive::CurrentUser, "Table");
            saved = key && key->setString("content", value) == vhreg::Status::Ok;
        }
        std::error_code ignored;
        std::filesystem::remove_all(store, ignored);
        return saved;
    });
    writer.comparable = [](const std::string& bytes) {
        const size_t line = bytes.find("\nvalue \"content\" ");
        return line == std::string::npos ? std::string()
                                         : bytes.substr(line, bytes.find('\n', line + 1) - line);
    };
    // The key the row writes to is there already: the change is the one save of the value.
    writer.earlier = "vhregistry 1\nkey \"\"\nkey \"Earlier\"\nvalue \"kept\" 3 " + std::string(900, 'e') +
                     "\nkey \"Table\"\nend\n";
    writer.refusesDevices = true;
    return writer;
}

// Every writer of a user's file. A writer of another module adds its row here (and its library to the
// program's LIBS in usersaves/CMakeLists.txt).
std::vector<UserFileWriter> Writers()
{
    return {
        DeviceFactory(KivoFileFormat::Tiff, ".tif"),
        DeviceFactory(KivoFileFormat::Bmp, ".bmp"),
        CaptureImage(".bmp", ".bmp"),
        CaptureImage(".tif", ".tif"),
        CaptureImage(".jpg", ".jpg"),
        CaptureImage(".raw", "-w_64-h_64-f_Mono8.raw"),
        ConfigurationFile(),
        RawDataFile(),
        Settings(),
        RegistryHive(),
    };
}

} // namespace

class UserFileWriters : public ::testing::TestWithParam<SaveCase> {};

// Each case over every writer: one failure names the writer and what it did.
TEST_P(UserFileWriters, EveryWriterPassesTheCase)
{
    for (const UserFileWriter& writer : Writers()) {
        const std::string failures = vhtest::RunSaveCase(writer, GetParam());
        EXPECT_TRUE(failures.empty()) << writer.name << ": " << failures;
    }
}

INSTANTIATE_TEST_SUITE_P(SaveTable, UserFileWriters, ::testing::ValuesIn([] {
                             size_t count = 0;
                             const SaveCase* cases = vhtest::AllSaveCases(count);
                             return std::vector<SaveCase>(cases, cases + count);
                         }()),
                         [](const ::testing::TestParamInfo<SaveCase>& info) {
                             return std::string(vhtest::SaveCaseName(info.param));
                         });

namespace {

// Opens a recording at `path` the way its user does and closes it: true when it was made.
using Recorder = bool (*)(const std::string& path);

bool Mjpeg(const std::string& path)
{
    KRT_Init();
    uint32_t handle = 0;
    if (KRT_MJPEG_Create(&handle, path.c_str(), 0, 0) != 0)
        return false;
    KRT_MJPEG_Close(handle);
    return true;
}

bool Mraw(const std::string& path)
{
    KRT_Init();
    uint32_t handle = 0;
    if (KRT_MRAW_Create(&handle, path.c_str()) != 0)
        return false;
    KRT_MRAW_Close(handle);
    return true;
}

bool Avi(const std::string& path)
{
    const uint32_t maxFiles = 4;
    if (AVI_Init_Library(nullptr, &maxFiles) != AVI_OK)
        return false;
    tAVI_File avi{};
    if (AVI_OpenOutputFile(&avi, path.c_str(), 4, 2, 40000, 0, 0, 0, AVI_CODEC_MONO8) != AVI_OK)
        return false;
    uint32_t frames = 0;
    AVI_CloseOutputFile(&avi, &frames);
    return true;
}

// The recorder in a child: 0 made, 1 refused, -1 when it did not end within a generous deadline (it
// waited for a reader) and was killed.
int Recorded(Recorder record, const std::string& path)
{
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(record(path) ? 0 : 1);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    int status = 0;
    while (::waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

} // namespace

// Recordings keep every whole frame as they are written, so they are written under their own name; but
// they never write over what is no file, and a pipe is refused at once, never waited on for a reader.
TEST(Recordings, RefuseWhatIsNoFileWithoutWaiting)
{
    namespace fs = std::filesystem;
    const std::pair<const char*, Recorder> recorders[] = {{"MJPEG", Mjpeg}, {"MRAW", Mraw}, {"AVI", Avi}};
    for (const auto& [name, record] : recorders) {
        vhtest::ScopedTempDir dir("recordings");
        const fs::path pipe = dir.path() / "pipe";
        ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
        EXPECT_EQ(Recorded(record, pipe.string()), 1) << name << " into a pipe";
        EXPECT_TRUE(fs::is_fifo(pipe)) << name;
        const fs::path folder = dir.path() / "folder";
        fs::create_directory(folder);
        EXPECT_EQ(Recorded(record, folder.string()), 1) << name << " onto a folder";
        EXPECT_TRUE(fs::is_directory(folder)) << name;
        // A plain file behind a link is recorded into, the link kept; the null device is written through.
        const fs::path earlier = dir.path() / "earlier";
        std::ofstream(earlier) << std::string(100000, 'e');
        fs::create_symlink("earlier", dir.path() / "link");
        EXPECT_EQ(Recorded(record, (dir.path() / "link").string()), 0) << name << " through a link";
        EXPECT_TRUE(fs::is_symlink(dir.path() / "link")) << name;
        std::ifstream recorded(earlier, std::ios::binary);
        EXPECT_NE(recorded.get(), 'e') << name << ": the recording starts the file anew";
        EXPECT_EQ(Recorded(record, "/dev/null"), 0) << name << " into the null device";
        EXPECT_TRUE(fs::is_character_file("/dev/null"));
    }
}
