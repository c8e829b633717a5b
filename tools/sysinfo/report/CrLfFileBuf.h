// CrLfFileBuf: the report file's stream buffer; text goes to the file byte for byte, each line
// ending in CR LF. The report is saved as every user's file is: written beside the earlier report
// and put in its place only when whole, so that a report cut by a full disk or a file-size limit
// never replaces the last complete one. It keeps the first failure of a write or of the save.
#pragma once

#include <memory>
#include <streambuf>
#include <string>

namespace vhfile {
class FileSave;
}

namespace sysinfo {

class CrLfFileBuf : public std::streambuf {
public:
    CrLfFileBuf();
    // A report never closed (the program stopped short) is dropped; the earlier one stays.
    ~CrLfFileBuf() override;
    CrLfFileBuf(const CrLfFileBuf&) = delete;
    CrLfFileBuf& operator=(const CrLfFileBuf&) = delete;

    // Prepares the new report; false (errno set) when it cannot be made.
    bool Open(const std::string& path);
    bool IsOpen() const { return save_ != nullptr; }
    // Writes what is left, syncs and puts the report in place; false when any write since Open
    // failed or the report could not be put in place whole (Error() then tells why; the earlier
    // report is then as it was). Closing a buffer that is not open succeeds.
    bool Close();
    // The errno of the first failure since Open, 0 when none.
    int Error() const { return error_; }

protected:
    int_type overflow(int_type ch) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;
    int sync() override;

private:
    bool Put(const char* s, size_t n);
    bool Flush();
    void Fail(int error);

    std::unique_ptr<vhfile::FileSave> save_;
    std::string pending_; // written to the file in pieces of some kilobytes
    int error_ = 0;
};

} // namespace sysinfo
