// CrLfFileBuf: the report file's stream buffer; text goes to the file byte for byte, each line
// ending in CR LF. It keeps the first failure of a write, flush, sync or close, so that a report cut
// by a full disk or a file-size limit is never taken for a complete one.
#pragma once

#include <cstdio>
#include <streambuf>
#include <string>

namespace sysinfo {

class CrLfFileBuf : public std::streambuf {
public:
    CrLfFileBuf() = default;
    ~CrLfFileBuf() override;
    CrLfFileBuf(const CrLfFileBuf&) = delete;
    CrLfFileBuf& operator=(const CrLfFileBuf&) = delete;

    // Creates or truncates the file; false (errno set) when it cannot be opened.
    bool Open(const std::string& path);
    bool IsOpen() const { return file_ != nullptr; }
    // Flushes, syncs and closes the file; false when any write since Open failed or one of these
    // steps fails (Error() then tells why). Closing a buffer that is not open succeeds.
    bool Close();
    // The errno of the first failure since Open, 0 when none.
    int Error() const { return error_; }

protected:
    int_type overflow(int_type ch) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;
    int sync() override;

private:
    bool Put(const char* s, size_t n);
    void Fail(int error);

    std::FILE* file_ = nullptr;
    int error_ = 0;
};

} // namespace sysinfo
