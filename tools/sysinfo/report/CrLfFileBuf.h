// CrLfFileBuf: the report file's stream buffer; text goes to the file byte for byte, each line
// ending in CR LF.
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
    void Close();

protected:
    int_type overflow(int_type ch) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;
    int sync() override;

private:
    std::FILE* file_ = nullptr;
};

} // namespace sysinfo
