// DllHandle: one loaded shared library, released when the handle goes.
#pragma once

#include <memory>
#include <string>

namespace regkey {

class DllHandle {
public:
    // Loads by file name (the loader's search rules; a name with a '/' is a path).
    explicit DllHandle(const std::string& fileName, int flags = 0);
    void* Get() const { return handle_.get(); }
    explicit operator bool() const { return handle_ != nullptr; }
    void* Symbol(const char* name) const;

private:
    struct Closer {
        void operator()(void* handle) const;
    };
    std::unique_ptr<void, Closer> handle_;
};

} // namespace regkey
