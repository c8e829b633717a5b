// A stdio file that closes itself: the readers and writers of the file formats close theirs on every path.
#pragma once

#include <cstdio>
#include <memory>

namespace krt {

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

} // namespace krt
