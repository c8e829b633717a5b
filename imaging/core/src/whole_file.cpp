// Image and table files written into memory through a stdio stream and saved whole.
#include "whole_file.h"

#include "vh_file_save.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <stdio.h>
#include <sys/stat.h>

namespace krt {

namespace {

ssize_t writeAt(void* cookie, const char* data, size_t size)
{
    auto& content = *static_cast<WholeFile::Content*>(cookie);
    if (content.through) {
        if (!content.through->Write(data, size))
            return -1; // errno is the device's reason
        content.position += size;
        return static_cast<ssize_t>(size);
    }
    try {
        if (content.bytes.size() < content.position + size)
            content.bytes.resize(content.position + size);
    } catch (const std::exception&) {
        errno = ENOMEM;
        return -1;
    }
    std::memcpy(&content.bytes[content.position], data, size);
    content.position += size;
    return static_cast<ssize_t>(size);
}

// Writers seek back to fill in an offset they learnt later, and to the end again.
int seekTo(void* cookie, off64_t* offset, int whence)
{
    auto& content = *static_cast<WholeFile::Content*>(cookie);
    if (whence != SEEK_SET && whence != SEEK_CUR && whence != SEEK_END)
        return errno = EINVAL, -1;
    const off64_t base = whence == SEEK_SET   ? 0
                         : whence == SEEK_CUR ? static_cast<off64_t>(content.position)
                                              : static_cast<off64_t>(content.bytes.size());
    const off64_t to = base + *offset;
    if (to < 0 || static_cast<unsigned long long>(to) > content.bytes.max_size())
        return errno = EINVAL, -1;
    content.position = static_cast<size_t>(to);
    *offset = to;
    return 0;
}

} // namespace

WholeFile::WholeFile(const char* path) : path_(path ? path : "")
{
    save_ = std::make_unique<vhfile::FileSave>(path_);
    if (!save_->Open()) {
        error_ = save_->Error();
        save_.reset();
        return;
    }
    struct stat target {};
    if (::stat(save_->Target().c_str(), &target) == 0 && S_ISCHR(target.st_mode))
        content_.through = save_.get();
    cookie_io_functions_t io{};
    io.write = writeAt;
    io.seek = seekTo;
    stream_ = ::fopencookie(&content_, "wb", io);
    if (!stream_) {
        error_ = errno != 0 ? errno : ENOMEM;
        save_.reset();
    }
}

WholeFile::~WholeFile()
{
    reset();
}

void WholeFile::reset()
{
    if (stream_)
        std::fclose(stream_);
    stream_ = nullptr;
    save_.reset(); // the file written beside goes; the earlier one was never touched
}

bool WholeFile::save()
{
    if (!stream_ || !save_)
        return error_ = error_ != 0 ? error_ : EBADF, false;
    FILE* stream = stream_;
    stream_ = nullptr;
    errno = 0;
    const bool streamed = std::fflush(stream) == 0 && !std::ferror(stream);
    const int streamError = errno;
    std::fclose(stream);
    if (!streamed) {
        error_ = streamError != 0 ? streamError : EIO;
        save_.reset();
        return false;
    }
    const bool saved = save_->Write(content_.bytes.data(), content_.bytes.size()) && save_->Commit();
    error_ = saved ? 0 : save_->Error();
    save_.reset();
    content_ = Content{};
    return saved;
}

std::string WholeFile::failure() const
{
    return "Failed to save " + path_ + ": " + reason();
}

std::string WholeFile::reason() const
{
    return std::strerror(error_ != 0 ? error_ : EIO);
}

} // namespace krt
