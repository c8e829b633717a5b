// One shared library loaded at run time, freed with the object.
#pragma once

#include <string>

namespace Varnholt {

class CDllManager {
public:
    // Loads the library by name (the loader's search, the caller's run path included); the handle
    // stays empty when that fails.
    explicit CDllManager(const std::string& fileName);
    CDllManager(const CDllManager&) = delete;
    CDllManager& operator=(const CDllManager&) = delete;
    virtual ~CDllManager();

protected:
    // The exported symbol, or null when the library is not loaded or lacks it.
    void* Symbol(const char* name) const;

private:
    void* m_module = nullptr;
};

} // namespace Varnholt
