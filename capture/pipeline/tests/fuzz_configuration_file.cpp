// Fuzz target: a ".zgcf" configuration file loaded into a device's node maps through
// CConfigurationFile. The first byte picks the form: the rest is the archive as it stands, or a list
// of entries the harness packs into a sound archive (so that their texts, not the archive's checksums,
// are what varies), and which of the five modules have a node map to load into.
#include "config/ConfigurationFile.h"

#include <QualifiedError.h>
#include <ReportError.h>

#include <fixture.h>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>

#include <QFile>
#include <QTemporaryDir>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr std::array<GenTLModuleType, 5> kModules{GenTLModuleType_System, GenTLModuleType_Interface,
                                                  GenTLModuleType_Device, GenTLModuleType_RemoteDevice,
                                                  GenTLModuleType_Stream};

// One module's node map of every feature kind over its own registers.
struct Module {
    explicit Module(GenTLModuleType moduleType) : type(moduleType)
    {
        port.put32(0x00, 640);
        port.put32(0x04, 480);
        port.put32(0x08, 1);
        map._LoadXMLFromString(genicam_test::kDescription);
        map._Connect(&port, "Port");
    }
    GenTLModuleType type;
    genicam_test::MemoryPort port;
    GenApi::CNodeMapRef map;
};

size_t gReports = 0;
void CountReport(const CQualifiedError&)
{
    ++gReports;
}

// Entries separated by a zero byte, each its name up to the first line feed and then its text.
bool WriteArchive(const QString& name, const std::string& list, bool deflate)
{
    QuaZip zip(name);
    if (!zip.open(QuaZip::mdCreate))
        return false;
    size_t start = 0;
    for (int count = 0; start <= list.size() && count < 8; ++count) {
        size_t end = list.find('\0', start);
        if (end == std::string::npos)
            end = list.size();
        const std::string entry = list.substr(start, end - start);
        start = end + 1;
        const size_t newline = entry.find('\n');
        const std::string entryName = entry.substr(0, newline);
        const std::string text = newline == std::string::npos ? std::string() : entry.substr(newline + 1);
        QuaZipFile file(&zip);
        if (!file.open(QIODevice::WriteOnly, QuaZipNewInfo(QString::fromUtf8(entryName.c_str())), nullptr, 0,
                       deflate ? Z_DEFLATED : 0))
            return false;
        file.write(text.data(), static_cast<qint64>(text.size()));
        file.close();
        if (file.getZipError() != ZIP_OK)
            return false;
    }
    zip.close();
    return zip.getZipError() == ZIP_OK;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 64 * 1024)
        return 0;
    static QTemporaryDir folder;
    if (!folder.isValid())
        std::abort();
    g_reportError = CountReport;

    const uint8_t form = data[0];
    const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
    const QString fileName = folder.filePath(QStringLiteral("device.zgcf"));
    QFile::remove(fileName);
    if (form & 1) {
        QFile file(fileName);
        if (!file.open(QIODevice::WriteOnly) ||
            file.write(rest.data(), static_cast<qint64>(rest.size())) != static_cast<qint64>(rest.size()))
            std::abort();
    } else if (!WriteArchive(fileName, rest, form & 2)) {
        return 0; // a name QuaZip cannot store
    }

    // Bits 2 to 6: the modules with a node map; a file may name modules the device does not have.
    std::vector<std::unique_ptr<Module>> modules;
    CConfigurationFile::NodeMapList maps;
    for (size_t i = 0; i < kModules.size(); ++i) {
        if (form & (4u << i)) {
            modules.push_back(std::make_unique<Module>(kModules[i]));
            maps.emplace_back(modules.back()->type, modules.back()->map);
        }
    }
    CConfigurationFile configuration(fileName);
    configuration.AddNodeMaps(maps);
    try {
        configuration.Load();
    } catch (const std::exception&) {
    } catch (const GenICam::GenericException&) {
    } catch (const CQualifiedError&) {
    }

    // Whatever the file set, every map can be stored again.
    for (const auto& module : modules) {
        GenApi::CFeatureBag stored;
        stored.StoreToBag(module->map._Ptr);
    }
    return 0;
}
