// Image and table files written into memory through a stdio stream and saved whole.
#include "whole_file.h"

#include "vh_file_save.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <stdio.h>
#include <sys/stat.h>

namespace krt {

namespace {

// Makes the bytes up to `end` part of the content; bytes never written read as zeros, as a file's do
// past a seek.
void extend(WholeFile::Content& content, uint64_t end)
{
    constexpr size_t kPiece = WholeFile::kPiece;
    const uint64_t last = (end - 1) / kPiece;
    while (content.pieces.size() <= last) {
        if (!content.pieces.empty())
            content.pieces.back().resize(kPiece);
        content.pieces.emplace_back();
    }
    std::string& piece = content.pieces[static_cast<size_t>(last)];
    piece.resize(std::max<size_t>(piece.size(), static_cast<size_t>(end - last * kPiece)));
    content.size = std::max(content.size, end);
}

ssize_t writeAt(void* cookie, const char* data, size_t size)
{
    auto& content = *static_cast<WholeFile::Content*>(cookie);
    if (content.through) {
        if (!content.through->Write(data, size))
            return -1; // errno is the device's reason
        content.position += size;
        return static_cast<ssize_t>(size);
    }
    if (size == 0)
        return 0;
    try {
        extend(content, content.position + size);
    } catch (const std::exception&) {
        errno = ENOMEM;
        return -1;
    }
    for (size_t done = 0; done < size;) {
        const uint64_t at = content.position + done;
        std::string& piece = content.pieces[static_cast<size_t>(at / WholeFile::kPiece)];
        const size_t offset = static_cast<size_t>(at % WholeFile::kPiece);
        const size_t n = std::min(size - done, WholeFile::kPiece - offset);
        std::memcpy(&piece[offset], data + done, n);
        done += n;
    }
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
                                              : static_cast<off64_t>(content.size);
    const off64_t to = base + *offset;
    // As far as the pieces could reach in this program's memory.
    if (to < 0 || static_cast<uint64_t>(to) / WholeFile::kPiece >= content.pieces.max_size())
        return errno = EINVAL, -1;
    content.position = static_cast<uint64_t>(to);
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
    bool saved = true;
    for (size_t i = 0; saved && i < content_.pieces.size(); ++i) {
        const uint64_t from = uint64_t{i} * kPiece;
        saved = save_->Write(content_.pieces[i].data(), std::min<uint64_t>(kPiece, content_.size - from));
    }
    saved = saved && save_->Commit();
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
