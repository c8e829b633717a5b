// GenICam configuration files: the node maps of a device's GenTL modules in one zip archive.
#pragma once

#include "EntryWriter.h"

#include <common/GenTLModuleType.h>

#include <GenApi/GenApi.h>

#include <QString>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

// A file "B.zgcf" holds one entry "b.T.gcf" per registered node map (b: B without folders, T: the
// module's abbreviation), each the feature-bag text of that map. At most one node map per module type.
class CConfigurationFile {
public:
    using NodeMapEntry = std::pair<GenTLModuleType, GenApi::CNodeMapRef>;
    using NodeMapList = std::vector<NodeMapEntry>;

    // The largest entry Load accepts, as the archive records it and as it inflates: a larger one is
    // refused before it can exhaust memory.
    static constexpr qint64 MaxEntrySize = 64 * 1024 * 1024;
    // The largest archive Load reads: it is held in memory whole while it is unzipped.
    static constexpr qint64 MaxArchiveSize = 8 * MaxEntrySize;

    // An empty name throws InvalidParameterException; a trailing ".zgcf" (case-sensitive) is dropped.
    explicit CConfigurationFile(const QString& fileName);

    // Appends, in order, each pair whose module type is not registered yet.
    void AddNodeMaps(const NodeMapList& nodeMaps);
    // Drops the registered pair of each given pair's module type.
    void RemoveNodeMaps(const NodeMapList& nodeMaps);

    // Writes "B.zgcf" and returns its name. An earlier file of that name is replaced only once the new
    // archive is complete; a failure throws and leaves nothing behind.
    QString Save();
    // Names the feature whose write makes the module's device apply its settings as the start of
    // acquisition applies them; written with the value it holds it changes nothing else. A module without
    // one applies them at a write whose application the device refuses, if any.
    void SetApplyingFeature(GenTLModuleType type, const std::string& feature);

    // Reads "B.zgcf" into the registered node maps, the camera's entry before the frame grabber's; of a
    // feature that an entry names twice (a feature outside any selector's choice) the last value
    // stands. Every value is written whatever the writes of others throw, once; the values refused are
    // written a second time, so that a value valid only once a later one is written is met too, and the
    // applying feature's line (SetApplyingFeature) goes last in its module. Then each module's
    // device applies its settings as a start applies them, and where it refuses them the values behind
    // the refusal are found (SettingsCheck.h): every one, those it kept from before the load included.
    // Values refused, by the node map or the device (each under its own feature and module, or the
    // values refused together), and values a node map does not hold once every entry is loaded, are
    // reported one by one and do not stop the load; then it throws RuntimeException. The load succeeds
    // only when the device holds the file's values and applies them. A value held otherwise than saved
    // still counts as restored when it is the device's own form of the saved one (a time kept in steps
    // of its clock): loaded again with another value in place of the saved one, the device then holds
    // another value too, where a value set by a later write would stay. That takes two more loads; the
    // device ends as the first one left it. A file that sets the frame grabber but not the camera, or the
    // reverse, is loaded and reported with a warning.
    void Load();

    // "sys", "int", "dev", "str", "rdev".
    static QString ModuleTypetoString(GenTLModuleType type);
    // The module type an entry name stands for.
    static GenTLModuleType FilenameToModuleType(const QString& fileName);

private:
    QString ZipName() const { return m_baseName + QStringLiteral(".zgcf"); }
    using Entry = configload::SavedEntry;
    // A saved value the node map does not hold once every entry is loaded.
    struct Difference {
        size_t entry;    // in load order
        size_t position; // in the entry's bag
        std::string name;
        std::string selection; // the selector values it stands under (configload::Address)
        std::string saved;
        std::string now;
    };
    using Refused = std::map<GenTLModuleType, std::set<std::string>>;
    using RefusedWrites = std::set<std::pair<configload::ValueKey, std::string>>;

    bool IsRegistered(GenTLModuleType type) const;
    void ReportHalfRestoredPair(const std::set<GenTLModuleType>& restored) const;
    // Each value of the entries that its node map does not hold now, leaving out refused features
    // (reported when they were refused); unreadable gets the modules with values that could not be read
    // back at all. What a file asks of an address is its last line there (per selector value, for a
    // selected feature), however many lines it has and in whatever order.
    std::vector<Difference> Differences(const std::vector<Entry>& entries, const Refused& refused,
                                        std::set<GenTLModuleType>& unreadable) const;
    // Of the differences, those the device's own form of the saved value explains: each value that
    // can be probed is replaced by a probe value and the entries are loaded again; a feature that then
    // holds another value than before kept what was written into it, no later write set it. The entries
    // as saved are loaded once more afterwards, whatever the probe's writes met (loaded: the refusals
    // the load's own last pass met).
    std::set<configload::ValueKey> OwnForms(const std::vector<Entry>& entries,
                                            const std::vector<Difference>& differences,
                                            configload::CEntryWriter& writer,
                                            const RefusedWrites& loaded) const;
    const NodeMapEntry* MapOf(GenTLModuleType type) const;
    QString m_baseName;
    NodeMapList m_nodeMaps;
    std::map<GenTLModuleType, std::string> m_applying;
};
