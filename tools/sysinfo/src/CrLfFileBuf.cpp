// The report file's stream buffer: LF becomes CR LF, every other byte is written as it is; the
// report is saved whole or not at all.
#include "CrLfFileBuf.h"

#include <vh_file_save.h>

#include <cerrno>
#include <cstring>

namespace sysinfo {

namespace {

// The pending text is handed to the file once it holds this much.
constexpr size_t kFlushSize = 64 * 1024;

} // namespace

CrLfFileBuf::CrLfFileBuf() = default;

CrLfFileBuf::~CrLfFileBuf() = default;

bool CrLfFileBuf::Open(const std::string& path)
{
    save_.reset();
    pending_.clear();
    error_ = 0;
    auto save = std::make_unique<vhfile::FileSave>(path);
    if (!save->Open()) {
        errno = save->Error();
        return false;
    }
    save_ = std::move(save);
    return true;
}

void CrLfFileBuf::Fail(int error)
{
    // A stream that stops short without a reason (none should) still counts as failed.
    if (error_ == 0)
        error_ = error != 0 ? error : EIO;
}

bool CrLfFileBuf::Flush()
{
    if (error_ != 0)
        return false;
    if (!pending_.empty() && !save_->Write(pending_.data(), pending_.size())) {
        Fail(save_->Error());
        return false;
    }
    pending_.clear();
    return true;
}

bool CrLfFileBuf::Close()
{
    if (!save_)
        return error_ == 0;
    if (Flush() && !save_->Commit())
        Fail(save_->Error());
    save_.reset(); // a report that failed goes with its temporary file
    pending_.clear();
    return error_ == 0;
}

bool CrLfFileBuf::Put(const char* s, size_t n)
{
    if (error_ != 0)
        return false;
    pending_.append(s, n);
    return pending_.size() < kFlushSize || Flush();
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
    if (!save_)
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
    return save_ && Flush() ? 0 : -1;
}

} // namespace sysinfo
