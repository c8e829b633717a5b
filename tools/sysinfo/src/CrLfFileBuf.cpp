// The report file's stream buffer: LF becomes CR LF, every other byte is written as it is.
#include "CrLfFileBuf.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace sysinfo {

CrLfFileBuf::~CrLfFileBuf()
{
    Close();
}

bool CrLfFileBuf::Open(const std::string& path)
{
    Close();
    error_ = 0;
    file_ = std::fopen(path.c_str(), "wb");
    return file_ != nullptr;
}

void CrLfFileBuf::Fail(int error)
{
    // A stream that stops short without a reason (none should) still counts as failed.
    if (error_ == 0)
        error_ = error != 0 ? error : EIO;
}

bool CrLfFileBuf::Close()
{
    if (file_ == nullptr)
        return error_ == 0;
    if (std::fflush(file_) != 0)
        Fail(errno);
    // A delayed write error (a network file system, a disk that fails) shows in the sync. Files
    // that cannot be synced at all (a pipe, a device) have nothing to wait for.
    if (error_ == 0 && ::fsync(::fileno(file_)) != 0 && errno != EINVAL && errno != EROFS)
        Fail(errno);
    if (std::fclose(file_) != 0)
        Fail(errno);
    file_ = nullptr;
    return error_ == 0;
}

bool CrLfFileBuf::Put(const char* s, size_t n)
{
    if (error_ != 0)
        return false;
    errno = 0;
    if (std::fwrite(s, 1, n, file_) == n)
        return true;
    Fail(errno);
    return false;
}

CrLfFileBuf::int_type CrLfFileBuf::overflow(int_type ch)
{
    if (traits_type::eq_int_type(ch, traits_type::eof()))
        return traits_type::not_eof(ch);
    const char c = traits_type::to_char_type(ch);
    return xsputn(&c, 1) == 1 ? ch : traits_type::eof();
}

std::streamsize CrLfFileBuf::xsputn(const char* s, std::streamsize n)
{
    if (file_ == nullptr)
        return 0;
    std::streamsize done = 0;
    while (done < n) {
        const void* lf = std::memchr(s + done, '\n', static_cast<size_t>(n - done));
        const std::streamsize run = lf ? static_cast<const char*>(lf) - (s + done) : n - done;
        if (run > 0 && !Put(s + done, static_cast<size_t>(run)))
            return done;
        done += run;
        if (lf != nullptr) {
            if (!Put("\r\n", 2))
                return done;
            ++done;
        }
    }
    return done;
}

int CrLfFileBuf::sync()
{
    if (file_ == nullptr || error_ != 0)
        return -1;
    if (std::fflush(file_) == 0)
        return 0;
    Fail(errno);
    return -1;
}

} // namespace sysinfo
