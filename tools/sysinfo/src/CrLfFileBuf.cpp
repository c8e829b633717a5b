// The report file's stream buffer: LF becomes CR LF, every other byte is written as it is.
#include "CrLfFileBuf.h"

#include <cstring>

namespace sysinfo {

CrLfFileBuf::~CrLfFileBuf()
{
    Close();
}

bool CrLfFileBuf::Open(const std::string& path)
{
    Close();
    file_ = std::fopen(path.c_str(), "wb");
    return file_ != nullptr;
}

void CrLfFileBuf::Close()
{
    if (file_ != nullptr) {
        std::fclose(file_);
        file_ = nullptr;
    }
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
        if (run > 0 && std::fwrite(s + done, 1, static_cast<size_t>(run), file_) != static_cast<size_t>(run))
            return done;
        done += run;
        if (lf != nullptr) {
            if (std::fwrite("\r\n", 1, 2, file_) != 2)
                return done;
            ++done;
        }
    }
    return done;
}

int CrLfFileBuf::sync()
{
    return file_ != nullptr && std::fflush(file_) == 0 ? 0 : -1;
}

} // namespace sysinfo
