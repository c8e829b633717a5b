// Small text helpers of the CLProtocol stand-in.
#include "Text.h"

#include <climits>
#include <cstdlib>
#include <dlfcn.h>

namespace clp {

// Splits text at a separator and uses that to turn an environment variable into a list of search
// folders, with this library's own folder at hand as the fallback.
std::vector<std::string> Split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t at = text.find(separator, start);
        // A separator at the end yields a last empty field: a#b# gives a, b and an empty text.
        parts.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos)
            return parts;
        start = at + 1;
    }
}

std::vector<std::string> SearchPath(const char* variable, const std::string& fallback)
{
    const char* value = std::getenv(variable);
    std::vector<std::string> folders;
    if (value != nullptr)
        for (const std::string& folder : Split(value, ':'))
            if (!folder.empty())
                folders.push_back(folder);
    // A value made only of colons leaves no folder either, and so takes the fallback too.
    if (folders.empty())
        folders.push_back(fallback);
    return folders;
}

const std::string& OwnFolder()
{
    static const std::string folder = [] {
        Dl_info info{};
        if (::dladdr(reinterpret_cast<void*>(&OwnFolder), &info) == 0 || info.dli_fname == nullptr)
            return std::string(".");
        char resolved[PATH_MAX];
        std::string path = ::realpath(info.dli_fname, resolved) != nullptr ? resolved : info.dli_fname;
        const size_t slash = path.rfind('/');
        // For a file directly under the root the slash is at 0, and one character is kept to give
        // "/" instead of an empty path.
        return slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
    }();
    return folder;
}

} // namespace clp
