// A new folder filled under a hidden name beside its target and published whole in one rename.
#pragma once

#include <string>
#include <vector>

namespace vhfile {

// For a run of files that must appear together (the frames of a sequence): until Publish succeeds
// nothing of the target's name exists, and after a power loss there is either no such folder or one
// holding every file handed over, each whole. Files written into it through ReplacingFile (given the
// folder) are not synced one by one: Publish syncs them in one pass, then the folder, renames it to the
// target without ever replacing a folder of that name, and syncs the parent. Dropped unpublished, the
// hidden folder goes with everything in it; left by a saver that was killed, the next Open beside it
// removes it.
class StagedFolder {
public:
    explicit StagedFolder(std::string target);
    ~StagedFolder();
    StagedFolder(const StagedFolder&) = delete;
    StagedFolder& operator=(const StagedFolder&) = delete;

    // Makes the hidden folder; false when the target exists already (errno EEXIST) or the folder cannot
    // be made (errno the system's reason: a missing or read-only parent).
    bool Open();
    // The hidden folder, with its final slash, to write the files into; empty before Open.
    const std::string& Path() const { return m_staging; }
    // The name a file of the hidden folder will have once the folder is published (others as given),
    // for messages about it.
    std::string PublishedName(const std::string& path) const;
    // A complete file in the folder, for Publish to make durable (ReplacingFile hands its files over).
    void Written(std::string path) { m_files.push_back(std::move(path)); }
    // Syncs every file handed over and the folder, renames it to the target and syncs the parent;
    // false when a step fails or the target appeared meanwhile (the hidden folder is then removed).
    bool Publish();
    // Whether Publish failed because a file or folder of the target's name appeared meanwhile.
    bool TargetTaken() const { return m_targetTaken; }

    // Removes from `folder` the hidden folders of savers no longer alive (killed, or cut off by a
    // power loss): each staged folder is locked (flock) by its saver from Open until it is published
    // or dropped, and one whose lock nobody holds is a dead saver's. Only this user's folders of the
    // hidden names Open makes are judged, at most a few per call; a file system without locks keeps
    // them all. Open calls it for the target's folder; a program may call it at its start. Returns
    // how many it removed.
    static int ClearLeftovers(const std::string& folder);

private:
    void Discard();
    void Unlock();

    std::string m_target;
    std::string m_staging;
    std::vector<std::string> m_files;
    bool m_published = false;
    bool m_targetTaken = false;
    int m_lock = -1; // the hidden folder, locked while it is ours
};

} // namespace vhfile
