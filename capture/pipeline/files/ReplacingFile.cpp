// A file written beside its target under a temporary name and renamed over it when complete.
#include "ReplacingFile.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Twelve hex digits from a generator of this thread, seeded once from the system's entropy.
std::string RandomTag()
{
    thread_local std::mt19937_64 generator{std::random_device{}()};
    char text[16];
    std::snprintf(text, sizeof text, "%012llx",
                  static_cast<unsigned long long>(generator() & 0xFFFFFFFFFFFFull));
    return text;
}

} // namespace

CReplacingFile::CReplacingFile(const QString& target) : m_target(QFile::encodeName(target).toStdString()) {}

CReplacingFile::~CReplacingFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
    if (!m_temporary.empty() && !m_committed)
        ::unlink(m_temporary.c_str());
}

bool CReplacingFile::Open()
{
    if (m_fd >= 0 || m_target.empty())
        return false;
    const size_t slash = m_target.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : m_target.substr(0, slash + 1);
    // A short hidden name of its own, so that a long target name cannot make it too long.
    for (int attempt = 0; attempt < 16; ++attempt) {
        std::string candidate = folder + ".kc-" + RandomTag() + ".part";
        const int fd = ::open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd >= 0) {
            struct stat earlier {};
            if (::stat(m_target.c_str(), &earlier) == 0 && S_ISREG(earlier.st_mode))
                ::fchmod(fd, earlier.st_mode & 07777);
            m_fd = fd;
            m_temporary = std::move(candidate);
            return true;
        }
        if (errno != EEXIST)
            return false;
    }
    return false;
}

QString CReplacingFile::TemporaryName() const
{
    return QFile::decodeName(QByteArray::fromStdString(m_temporary));
}

bool CReplacingFile::Write(const void* data, uint64_t size)
{
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const size_t chunk = size > (1u << 30) ? (1u << 30) : static_cast<size_t>(size);
        const ssize_t written = ::write(m_fd, bytes, chunk);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        bytes += written;
        size -= static_cast<uint64_t>(written);
    }
    return true;
}

bool CReplacingFile::Commit()
{
    if (m_fd < 0)
        return false;
    const int closed = ::close(m_fd);
    m_fd = -1;
    if (closed != 0 || ::rename(m_temporary.c_str(), m_target.c_str()) != 0)
        return false;
    m_committed = true;
    return true;
}
