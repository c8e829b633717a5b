// GenICam configuration files: saving node maps to a zip of feature-bag texts and loading them back.
#include "ConfigurationFile.h"

#include "MyQuaZipFile.h"
#include "ProbeValues.h"
#include "SettingsCheck.h"

#include "ThrowSite.h"

#include <QualifiedError.h>
#include <ReportError.h>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <vh_file_save.h>

#include <QBuffer>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct ModuleText {
    const char* text;
    GenTLModuleType type;
};

// The order in which entry names are tested: ".rdev" after ".dev" does no harm, as ".dev" is not
// contained in ".rdev".
constexpr std::array<ModuleText, 5> kModuleTexts{{
    {".sys", GenTLModuleType_System},
    {".int", GenTLModuleType_Interface},
    {".dev", GenTLModuleType_Device},
    {".rdev", GenTLModuleType_RemoteDevice},
    {".str", GenTLModuleType_Stream},
}};

std::string Text(const QString& text)
{
    return text.toStdString();
}

// Drops every carriage return that, alone or in a run of them, stands before a line feed: the text
// that repeatedly replacing "\r\n" by "\n" would give, in one pass.
QByteArray RemoveCarriageReturns(const QByteArray& bytes)
{
    QByteArray result;
    result.reserve(bytes.size());
    for (int i = 0; i < bytes.size();) {
        if (bytes[i] != '\r') {
            result.append(bytes[i++]);
            continue;
        }
        int end = i;
        while (end < bytes.size() && bytes[end] == '\r')
            ++end;
        if (end == bytes.size() || bytes[end] != '\n')
            result.append(bytes.constData() + i, end - i);
        i = end;
    }
    return result;
}

// The current entry's bytes, never more than MaxEntrySize of them.
QByteArray ReadEntry(QuaZip& zip, const QString& entryName)
{
    const std::string failed = "Failed reading " + Text(entryName);
    CMyQuaZipFile entry(&zip);
    if (!entry.open(QIODevice::ReadOnly))
        VHL_THROW_AT(IoException, "CConfigurationFile::Load", failed);
    const qint64 recorded = entry.usize();
    if (recorded < 0 || recorded > CConfigurationFile::MaxEntrySize)
        VHL_THROW_AT(IoException, "CConfigurationFile::Load", failed);

    // The recorded size is only a promise: reading stops one byte past the limit whatever it said.
    QByteArray bytes;
    bytes.reserve(static_cast<int>(recorded));
    char chunk[64 * 1024];
    for (;;) {
        const qint64 room = CConfigurationFile::MaxEntrySize + 1 - bytes.size();
        const qint64 got = entry.readData(chunk, std::min<qint64>(room, sizeof chunk));
        if (got < 0)
            VHL_THROW_AT(IoException, "CConfigurationFile::Load", failed);
        if (got == 0)
            break;
        bytes.append(chunk, static_cast<int>(got));
        if (bytes.size() > CConfigurationFile::MaxEntrySize)
            VHL_THROW_AT(IoException, "CConfigurationFile::Load", failed);
    }
    entry.close();
    // Closing checks the entry's CRC: damaged data is not loaded.
    if (entry.getZipError() != UNZ_OK)
        VHL_THROW_AT(IoException, "CConfigurationFile::Load", failed);
    return bytes;
}

// The archive in memory. A broken archive's offsets past its end fail like those of a file, without
// QBuffer's warning on the console: Load reports the archive itself.
class ArchiveBuffer : public QBuffer {
public:
    using QBuffer::QBuffer;
    bool seek(qint64 pos) override { return pos >= 0 && pos <= size() && QBuffer::seek(pos); }
};

// The whole file, read in chunks so that neither a file that grows nor a device without a size can make
// it more than MaxArchiveSize bytes.
bool ReadArchive(QFile& file, QByteArray& archive)
{
    char chunk[64 * 1024];
    for (;;) {
        const qint64 got = file.read(chunk, sizeof chunk);
        if (got < 0)
            return false;
        if (got == 0)
            return true;
        if (archive.size() + got > CConfigurationFile::MaxArchiveSize)
            return false;
        archive.append(chunk, static_cast<int>(got));
    }
}

} // namespace

CConfigurationFile::CConfigurationFile(const QString& fileName) : m_baseName(fileName)
{
    if (fileName.isEmpty())
        VHL_THROW_AT(InvalidParameterException, "CConfigurationFile::CConfigurationFile",
                     "Configuration filename cannot be empty.");
    if (m_baseName.endsWith(QStringLiteral(".zgcf"), Qt::CaseSensitive))
        m_baseName.chop(5);
}

void CConfigurationFile::AddNodeMaps(const NodeMapList& nodeMaps)
{
    for (const NodeMapEntry& entry : nodeMaps) {
        const bool known = std::any_of(m_nodeMaps.begin(), m_nodeMaps.end(),
                                       [&](const NodeMapEntry& held) { return held.first == entry.first; });
        if (!known)
            m_nodeMaps.push_back(entry);
    }
}

void CConfigurationFile::RemoveNodeMaps(const NodeMapList& nodeMaps)
{
    for (const NodeMapEntry& entry : nodeMaps) {
        m_nodeMaps.erase(std::remove_if(m_nodeMaps.begin(), m_nodeMaps.end(),
                                        [&](const NodeMapEntry& held) { return held.first == entry.first; }),
                         m_nodeMaps.end());
    }
}

void CConfigurationFile::SetApplyingFeature(GenTLModuleType type, const std::string& feature)
{
    m_applying[type] = feature;
}

QString CConfigurationFile::Save()
{
    const QString zipName = ZipName();
    const std::string writeFailed = "Unable to write configuration file '" + Text(zipName) + "'";
    // The archive is made in memory, its entries under the names they have in it, and saved as every
    // user's file is: through a link to its target, put in place only when whole. No file but the
    // archive is ever written, and a failed save leaves the earlier archive as it was.
    QByteArray archive;
    QBuffer device(&archive);
    QuaZip zip(&device);
    if (!zip.open(QuaZip::mdCreate))
        VHL_THROW_AT(RuntimeException, "CConfigurationFile::Save", writeFailed);
    const QString entryBase = QFileInfo(m_baseName).fileName();
    for (const NodeMapEntry& entry : m_nodeMaps) {
        GenApi::CFeatureBag bag;
        bag.StoreToBag(entry.second._Ptr);
        // Values the store could not keep are said now, and again by every load of the file.
        for (const GenICam::gcstring& loss : bag.GetLosses())
            ReportQualifiedError(
                CQualifiedError("Values of " + configload::ModuleName(entry.first) + " were not saved",
                                loss.c_str(), ErrorSeverity::Warning));
        std::ostringstream text;
        text << bag;
        const std::string bytes = text.str();

        const QString moduleText = ModuleTypetoString(entry.first);
        QuaZipFile file(&zip);
        const bool written =
            file.open(QIODevice::WriteOnly,
                      QuaZipNewInfo(entryBase + '.' + moduleText + QStringLiteral(".gcf"))) &&
            file.write(bytes.data(), static_cast<qint64>(bytes.size())) == static_cast<qint64>(bytes.size());
        file.close();
        if (!written || file.getZipError() != ZIP_OK)
            VHL_THROW_AT(RuntimeException, "CConfigurationFile::Save",
                         writeFailed + ": the entry for " + Text(moduleText) + " could not be made");
    }
    zip.close();
    if (zip.getZipError() != ZIP_OK)
        VHL_THROW_AT(RuntimeException, "CConfigurationFile::Save", writeFailed);
    // Where the system refused the save, its reason follows the name.
    if (!vhfile::SaveWhole(QFile::encodeName(zipName).toStdString(), archive.constData(),
                           static_cast<uint64_t>(archive.size())))
        VHL_THROW_AT(RuntimeException, "CConfigurationFile::Save", writeFailed + ": " + std::strerror(errno));
    return zipName;
}

void CConfigurationFile::Load()
{
    const QString zipName = ZipName();
    // The archive is read whole and unzipped from memory: QuaZip reads some records (an entry's extra
    // field among them) a few bytes per call, and a crafted size of such a record would otherwise cost a
    // system call and a seek for every few bytes of the file. A configuration is small; a file too
    // large for a buffer is no configuration file.
    // Opened without waiting and judged before anything is read: a pipe would wait for a writer
    // that may never come, and a device holds no configuration.
    const int fd = ::open(QFile::encodeName(zipName).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        VHL_THROW_AT(IoException, "CConfigurationFile::Load", "Failed opening " + Text(zipName));
    struct stat kind {};
    if (::fstat(fd, &kind) != 0 || !S_ISREG(kind.st_mode)) {
        ::close(fd);
        VHL_THROW_AT(IoException, "CConfigurationFile::Load",
                     "Failed opening " + Text(zipName) + ": it is not a regular file");
    }
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        VHL_THROW_AT(IoException, "CConfigurationFile::Load", "Failed opening " + Text(zipName));
    }
    QByteArray archive;
    if (!ReadArchive(file, archive))
        VHL_THROW_AT(IoException, "CConfigurationFile::Load", "Failed reading " + Text(zipName));
    file.close();
    ArchiveBuffer buffer(&archive);
    QuaZip zip(&buffer);
    if (!zip.open(QuaZip::mdUnzip))
        VHL_THROW_AT(IoException, "CConfigurationFile::Load", "Failed opening " + Text(zipName));

    // Every entry is read before any is loaded: an archive that cannot be read whole changes nothing.
    std::vector<Entry> entries;
    bool lost = false; // values the save could not store, which no load restores
    for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
        const QString entryName = zip.getCurrentFileName();
        const QByteArray bytes = RemoveCarriageReturns(ReadEntry(zip, entryName));
        std::istringstream text(std::string(bytes.constData(), static_cast<size_t>(bytes.size())));
        GenApi::CFeatureBag bag;
        text >> bag;
        const GenTLModuleType type = FilenameToModuleType(entryName);
        for (const GenICam::gcstring& loss : bag.GetLosses()) {
            lost = true;
            ReportQualifiedError(CQualifiedError("Values of " + configload::ModuleName(type) +
                                                     " were not saved in the configuration file",
                                                 loss.c_str(), ErrorSeverity::Error));
        }
        const NodeMapEntry* map = MapOf(type);
        entries.push_back({type, configload::LatestLines(bag, map ? map->second._Ptr : nullptr)});
    }
    if (zip.getZipError() != UNZ_OK && zip.getZipError() != UNZ_END_OF_LIST_OF_FILE)
        VHL_THROW_AT(IoException, "CConfigurationFile::Load", "Failed reading " + Text(zipName));

    // The camera's entry goes before the frame grabber's, whatever the archive's order: writing the
    // camera's image format makes the auto-updaters copy it over the grabber's, which only the
    // grabber's own entry, loaded afterwards, sets back to what was saved.
    // Each camera entry after the first grabber entry moves just in front of it; the rest keep their
    // order.
    const auto firstGrabber = std::find_if(entries.begin(), entries.end(),
                                           [](const Entry& e) { return e.type == GenTLModuleType_Device; });
    std::stable_partition(firstGrabber, entries.end(),
                          [](const Entry& e) { return e.type == GenTLModuleType_RemoteDevice; });
    std::set<GenTLModuleType> restored; // the registered modules whose entry held settings
    for (const Entry& entry : entries)
        if (IsRegistered(entry.type) && !entry.bag.GetEntries().empty())
            restored.insert(entry.type);
    // Each value is written on its own, whatever the others' writes throw, and once: a device may
    // apply its settings (and build its buffers) at a write. The second pass writes again only the
    // values the first refused: a value that only a later one makes valid is taken there. A refusal of
    // the first pass that the second does not meet again was no refusal of the file's values. The
    // applying feature's line goes last in its module, so that the settings are applied once, with
    // every value written.
    configload::CEntryWriter writer(entries, [this](GenTLModuleType type) -> GenApi::INodeMap* {
        const NodeMapEntry* map = MapOf(type);
        return map ? map->second._Ptr : nullptr;
    });
    for (const auto& [type, feature] : m_applying)
        writer.SetApplying(type, feature);
    const configload::CEntryWriter::Pass first = writer.WriteAll();
    configload::CEntryWriter::Pass second = writer.WriteRefused(first);
    // A value a later write undid (the camera's, written again, copied over the grabber's) is written
    // once more.
    const configload::CEntryWriter::Pass undone = writer.WriteUndone();
    second.fresh.insert(second.fresh.end(), undone.fresh.begin(), undone.fresh.end());
    second.refused.insert(undone.refused.begin(), undone.refused.end());
    second.appliedRefused.insert(undone.appliedRefused.begin(), undone.appliedRefused.end());
    // What the writes left refused: the later passes', and the first's they did not write again.
    RefusedWrites loaded = second.refused;
    for (const auto& refused : first.refused)
        if (first.appliedRefused.count(refused.first) != 0)
            loaded.insert(refused);
    // The settings as the writes last applied them, where the applying line was the last written.
    const std::map<GenTLModuleType, std::string>& appliedLast = undone.writes != 0   ? undone.appliedLast
                                                                : second.writes != 0 ? second.appliedLast
                                                                                     : first.appliedLast;
    std::vector<configload::CEntryWriter::Refusal> refusals;
    std::set<configload::ValueKey> reportedAt;
    for (const configload::CEntryWriter::Refusal& refusal : first.fresh)
        if (second.Refuses(refusal.at) && reportedAt.insert(refusal.at).second)
            refusals.push_back(refusal);
    for (const configload::CEntryWriter::Refusal& refusal : second.fresh)
        if (reportedAt.insert(refusal.at).second)
            refusals.push_back(refusal);
    std::set<configload::ValueKey> notTaken = reportedAt;
    for (const auto& [key, reason] : second.refused)
        if (second.appliedRefused.count(key) == 0)
            notTaken.insert(key);

    // The settings applied as a start applies them, and judged: what the device refuses shows now, not
    // at the next start. A module without a named applying feature applies them at a write whose
    // application the device refused, if any.
    std::vector<std::unique_ptr<configload::CSettingsCheck>> checks;
    for (const NodeMapEntry& registered : m_nodeMaps) {
        std::string applying;
        if (const auto named = m_applying.find(registered.first); named != m_applying.end())
            applying = named->second;
        for (const configload::CEntryWriter::Pass* pass :
             {&first, static_cast<const configload::CEntryWriter::Pass*>(&second)})
            for (const configload::ValueKey& key : pass->appliedRefused)
                if (applying.empty() && entries[key.first].type == registered.first)
                    applying = entries[key.first].bag.GetEntries()[key.second].first.c_str();
        if (applying.empty())
            continue;
        checks.push_back(std::make_unique<configload::CSettingsCheck>(
            entries, registered.first, registered.second._Ptr, writer.Before(registered.first), applying,
            notTaken));
        const auto applied = appliedLast.find(registered.first);
        std::vector<configload::CEntryWriter::Refusal> judged =
            checks.back()->Judge(applied != appliedLast.end() ? &applied->second : nullptr);
        refusals.insert(refusals.end(), judged.begin(), judged.end());
    }
    Refused refused; // reported already
    for (const configload::CEntryWriter::Refusal& refusal : refusals) {
        refused[refusal.type].insert(refusal.feature);
        ReportQualifiedError(CQualifiedError(refusal.message, refusal.details, ErrorSeverity::Error));
    }
    bool complete = refusals.empty() && notTaken.empty() && !lost;

    // A later write (of another module through an auto-updater, or of a feature that moves another)
    // can undo an earlier one: every value is read back once all are written. A device may also keep
    // a value in its own form, known only once its settings are applied (a time in steps of its
    // clock): such a difference is no loss.
    std::set<GenTLModuleType> unreadable;
    std::vector<Difference> differences = Differences(entries, refused, unreadable);
    if (!differences.empty()) {
        const std::set<configload::ValueKey> ownForms = OwnForms(entries, differences, writer, loaded);
        std::map<configload::ValueKey, std::string> before;
        for (const Difference& d : differences)
            before[{d.entry, d.position}] = d.now;
        // Read again after the loads of the probe: what is reported is what the device holds now.
        unreadable.clear();
        differences = Differences(entries, refused, unreadable);
        differences.erase(std::remove_if(differences.begin(), differences.end(),
                                         [&](const Difference& d) {
                                             const configload::ValueKey key{d.entry, d.position};
                                             const auto was = before.find(key);
                                             return ownForms.count(key) != 0 && was != before.end() &&
                                                    was->second == d.now;
                                         }),
                          differences.end());
        // The probe's loads may leave the settings unapplied: the device applies them again.
        if (refusals.empty()) {
            for (const auto& check : checks) {
                if (std::optional<configload::CEntryWriter::Refusal> again = check->Reapply()) {
                    complete = false;
                    ReportQualifiedError(
                        CQualifiedError(again->message, again->details, ErrorSeverity::Error));
                }
            }
        }
    }
    for (const Difference& d : differences) {
        complete = false;
        ReportQualifiedError(
            CQualifiedError("Feature '" + d.name + "' of " + configload::ModuleName(entries[d.entry].type) +
                                " was not restored" + (d.selection.empty() ? "" : " for " + d.selection),
                            "Saved '" + d.saved + "', now '" + d.now + "'", ErrorSeverity::Error));
    }
    // A module that cannot be read back at all has had none of its values checked.
    for (GenTLModuleType type : unreadable) {
        complete = false;
        ReportQualifiedError(
            CQualifiedError("The values of " + configload::ModuleName(type) + " could not be read back",
                            "The device refused to read them", ErrorSeverity::Error));
    }
    ReportHalfRestoredPair(restored);
    if (!complete)
        VHL_THROW_AT(RuntimeException, "CConfigurationFile::Load",
                     "Not every value of " + Text(zipName) + " could be restored");
}

const CConfigurationFile::NodeMapEntry* CConfigurationFile::MapOf(GenTLModuleType type) const
{
    const auto found = std::find_if(m_nodeMaps.begin(), m_nodeMaps.end(),
                                    [&](const NodeMapEntry& entry) { return entry.first == type; });
    return found == m_nodeMaps.end() ? nullptr : &*found;
}

std::vector<CConfigurationFile::Difference>
CConfigurationFile::Differences(const std::vector<Entry>& entries, const Refused& refused,
                                std::set<GenTLModuleType>& unreadable) const
{
    std::map<GenTLModuleType, configload::HeldMap> held; // each read once
    std::set<GenTLModuleType> failed;
    std::vector<Difference> differences;
    for (size_t e = 0; e < entries.size(); ++e) {
        const Entry& entry = entries[e];
        const NodeMapEntry* map = MapOf(entry.type);
        if (!map)
            continue;
        if (held.count(entry.type) == 0) {
            std::optional<configload::HeldMap> values = configload::HeldValues(map->second._Ptr);
            if (!values)
                failed.insert(entry.type);
            held[entry.type] = values.value_or(configload::HeldMap());
        }
        if (failed.count(entry.type) != 0 && !entry.bag.GetEntries().empty())
            unreadable.insert(entry.type);
        const auto& current = held[entry.type];
        const auto refusedHere = refused.find(entry.type);
        // A selected feature's lines address their selector's values: the last line of each address is
        // what the file asks there.
        const std::vector<configload::Address> addresses = configload::Addresses(entry.bag, map->second._Ptr);
        std::map<configload::Address, size_t> lastLine;
        for (size_t i = 0; i < addresses.size(); ++i)
            lastLine[addresses[i]] = i;
        const auto& saved = entry.bag.GetEntries();
        for (size_t i = 0; i < saved.size(); ++i) {
            if (lastLine[addresses[i]] != i)
                continue;
            const std::string& name = addresses[i].first;
            const std::string value = saved[i].second.c_str();
            const auto found = current.find(addresses[i]);
            // A feature that cannot be read now, or that was refused, has been reported on load; so has
            // a selector value the selector does not take, under which nothing is held.
            if (found == current.end() || found->second == value ||
                (refusedHere != refused.end() && refusedHere->second.count(name) != 0))
                continue;
            differences.push_back({e, i, name, addresses[i].second, value, found->second});
        }
    }
    return differences;
}

std::set<configload::ValueKey> CConfigurationFile::OwnForms(const std::vector<Entry>& entries,
                                                            const std::vector<Difference>& differences,
                                                            configload::CEntryWriter& writer,
                                                            const RefusedWrites& loaded) const
{
    // Only a feature outside any selection: a selected feature holds another value per selector value, and
    // a selector decides what the lines after it address.
    const auto outsideSelection = [&](const Difference& d) {
        return !configload::InSelection(MapOf(entries[d.entry].type)->second._Ptr, d.name);
    };
    const auto nodeOf = [&](const Difference& d) {
        return MapOf(entries[d.entry].type)->second._GetNode(d.name.c_str());
    };
    std::map<configload::ValueKey, std::string> probes;
    std::vector<const Difference*> probed;
    for (const Difference& d : differences) {
        if (!outsideSelection(d))
            continue;
        if (const std::optional<std::string> probe = configprobe::ProbeValue(nodeOf(d))) {
            probes[{d.entry, d.position}] = *probe;
            probed.push_back(&d);
        }
    }
    if (probed.empty())
        return {};

    // What the probe's writes meet is not the file's: the device may refuse a probe value.
    writer.WriteAll(probes);
    std::vector<std::optional<std::string>> readings;
    for (const Difference* d : probed) {
        GenApi::CValuePtr value = nodeOf(*d);
        try {
            readings.emplace_back(GenApi::IsReadable(value)
                                      ? std::optional<std::string>(value->ToString().c_str())
                                      : std::nullopt);
        } catch (...) {
            readings.emplace_back(std::nullopt);
        }
    }
    // Back to what the load wrote. A probe value the device refused when it applied its settings
    // fails the next write that applies them as well: when this pass meets a refusal the load's own
    // did not, every saved value has replaced the probe's by its end, and one more pass applies them.
    const configload::CEntryWriter::Pass restored = writer.WriteAll();
    if (!std::includes(loaded.begin(), loaded.end(), restored.refused.begin(), restored.refused.end()))
        writer.WriteAll();

    std::set<configload::ValueKey> own;
    for (size_t i = 0; i < probed.size(); ++i)
        if (readings[i] && *readings[i] != probed[i]->now)
            own.insert({probed[i]->entry, probed[i]->position});
    return own;
}

bool CConfigurationFile::IsRegistered(GenTLModuleType type) const
{
    return std::any_of(m_nodeMaps.begin(), m_nodeMaps.end(),
                       [&](const NodeMapEntry& entry) { return entry.first == type; });
}

void CConfigurationFile::ReportHalfRestoredPair(const std::set<GenTLModuleType>& restored) const
{
    // The frame grabber and the camera must agree on the image: a file that sets only one of them
    // (saved from a camera whose description kept nothing, say) leaves them apart.
    if (!IsRegistered(GenTLModuleType_Device) || !IsRegistered(GenTLModuleType_RemoteDevice))
        return;
    const bool grabber = restored.count(GenTLModuleType_Device) != 0;
    const bool camera = restored.count(GenTLModuleType_RemoteDevice) != 0;
    if (grabber && !camera)
        ReportQualifiedError(CQualifiedError("The configuration file holds no settings of the camera: only "
                                             "the frame grabber was loaded",
                                             ErrorSeverity::Warning));
    else if (camera && !grabber)
        ReportQualifiedError(CQualifiedError("The configuration file holds no settings of the frame grabber: "
                                             "only the camera was loaded",
                                             ErrorSeverity::Warning));
}

QString CConfigurationFile::ModuleTypetoString(GenTLModuleType type)
{
    switch (type) {
    case GenTLModuleType_System:
        return QStringLiteral("sys");
    case GenTLModuleType_Interface:
        return QStringLiteral("int");
    case GenTLModuleType_Device:
        return QStringLiteral("dev");
    case GenTLModuleType_Stream:
        return QStringLiteral("str");
    case GenTLModuleType_RemoteDevice:
        return QStringLiteral("rdev");
    }
    VHL_THROW_AT(RuntimeException, "CConfigurationFile::ModuleTypetoString",
                 "Internal error: invalid GenTL module type.");
}

GenTLModuleType CConfigurationFile::FilenameToModuleType(const QString& fileName)
{
    // The ending that Save writes decides first, so that a base name such as "my.system" does not
    // claim every entry; names of other origins fall back to the first text they contain.
    for (const ModuleText& module : kModuleTexts) {
        if (fileName.endsWith(QLatin1String(module.text) + QLatin1String(".gcf"), Qt::CaseSensitive))
            return module.type;
    }
    for (const ModuleText& module : kModuleTexts) {
        if (fileName.contains(QLatin1String(module.text), Qt::CaseSensitive))
            return module.type;
    }
    VHL_THROW_AT(RuntimeException, "CConfigurationFile::FilenameToModuleType",
                 "Internal error: unable to find module type in configuration file name.");
}
