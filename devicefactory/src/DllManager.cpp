// Run-time loading of one shared library.
#include "DllManager.h"

#include <dlfcn.h>

namespace Varnholt {

namespace {

// The folder of the library this code is in, with its final slash; empty when unknown.
std::string OwnFolder()
{
    Dl_info info{};
    static const int anchor = 0;
    if (::dladdr(&anchor, &info) == 0 || info.dli_fname == nullptr)
        return std::string();
    const std::string path = info.dli_fname;
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

} // namespace

// A bare name is looked for beside this library first: the loader would search the run path of the
// object that calls dlopen, which is not this library when a sanitizer intercepts the call.
CDllManager::CDllManager(const std::string& fileName)
{
    if (fileName.find('/') == std::string::npos) {
        const std::string folder = OwnFolder();
        if (!folder.empty())
            m_module = ::dlopen((folder + fileName).c_str(), RTLD_NOW | RTLD_LOCAL);
    }
    if (!m_module)
        m_module = ::dlopen(fileName.c_str(), RTLD_NOW | RTLD_LOCAL);
}

CDllManager::~CDllManager()
{
    if (m_module)
        ::dlclose(m_module);
}

void* CDllManager::Symbol(const char* name) const
{
    return m_module ? ::dlsym(m_module, name) : nullptr;
}

} // namespace Varnholt
