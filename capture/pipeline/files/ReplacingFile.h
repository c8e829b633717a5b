// A file written under a temporary name in its target's folder and renamed over the target once it is
// complete.
#pragma once

#include <QString>

#include <cstdint>
#include <string>

// Until Commit succeeds the target is untouched: a failed or abandoned write removes the temporary
// file and leaves an earlier file of the target's name as it was. The new file keeps an earlier
// target's permissions; a first one gets the umask's. Not synced to disk.
class CReplacingFile {
public:
    explicit CReplacingFile(const QString& target);
    ~CReplacingFile();
    CReplacingFile(const CReplacingFile&) = delete;
    CReplacingFile& operator=(const CReplacingFile&) = delete;

    // Creates the temporary file (new, readable and writable, the umask's permissions); false when it
    // cannot be made.
    bool Open();
    // The open temporary file, for writers that take a descriptor; -1 before Open.
    int Descriptor() const { return m_fd; }
    // Its name, for writers that open files by name and write it whole; empty before Open.
    QString TemporaryName() const;
    // Every byte or false.
    bool Write(const void* data, uint64_t size);
    // Closes the temporary file and renames it over the target; false when either fails.
    bool Commit();

private:
    std::string m_target;
    std::string m_temporary;
    int m_fd = -1;
    bool m_committed = false;
};
