// A caller's buffer that ends at an inaccessible page: any read or write past its last byte faults at once,
// in the plain build as under ASan.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace krttest {

class GuardedBuffer {
public:
    explicit GuardedBuffer(size_t bytes, uint8_t fill = 0x5A) : bytes_(bytes)
    {
        const size_t page = size_t(sysconf(_SC_PAGESIZE));
        const size_t body = (bytes + page - 1) / page * page;
        mapped_ = body + page;
        void* base = mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (base == MAP_FAILED)
            throw std::runtime_error("mmap failed");
        base_ = static_cast<uint8_t*>(base);
        if (mprotect(base_ + body, page, PROT_NONE) != 0)
            throw std::runtime_error("mprotect failed");
        data_ = base_ + body - bytes;
        std::memset(data_, fill, bytes);
    }
    ~GuardedBuffer() { munmap(base_, mapped_); }
    GuardedBuffer(const GuardedBuffer&) = delete;
    GuardedBuffer& operator=(const GuardedBuffer&) = delete;

    uint8_t* data() const { return data_; }
    size_t size() const { return bytes_; }

private:
    size_t bytes_;
    size_t mapped_ = 0;
    uint8_t* base_ = nullptr;
    uint8_t* data_ = nullptr;
};

} // namespace krttest
