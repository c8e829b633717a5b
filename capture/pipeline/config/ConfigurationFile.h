// GenICam configuration files: the node maps of a device's GenTL modules in one zip archive.
#pragma once

#include <common/GenTLModuleType.h>

#include <GenApi/GenApi.h>

#include <QString>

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
    // Reads "B.zgcf" into the registered node maps, the camera's entry before the frame grabber's.
    // Values a node map refuses, and values it does not hold once every entry is loaded, are reported
    // one by one and do not stop the load; then it throws RuntimeException. A file
    // that sets the frame grabber but not the camera, or the reverse, is loaded and reported with a
    // warning.
    void Load();

    // "sys", "int", "dev", "str", "rdev".
    static QString ModuleTypetoString(GenTLModuleType type);
    // The module type an entry name stands for.
    static GenTLModuleType FilenameToModuleType(const QString& fileName);

private:
    QString ZipName() const { return m_baseName + QStringLiteral(".zgcf"); }
    bool IsRegistered(GenTLModuleType type) const;
    void ReportHalfRestoredPair(const std::set<GenTLModuleType>& restored) const;
    // Reports each value of the saved bag that the node map does not hold now, leaving out refused
    // features (reported when they were refused); false when there was one.
    static bool ReportValuesNotRestored(const GenApi::CFeatureBag& saved, const NodeMapEntry& map,
                                        const std::set<std::string>& refused);
    // The feature an error text of the run time's loader names; empty when it names none.
    static std::string FeatureNamed(const std::string& error);
    QString m_baseName;
    NodeMapList m_nodeMaps;
};
