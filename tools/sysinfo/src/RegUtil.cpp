// Report utilities: string and DWORD reads, 8-bit text conversion, library handles.
#include "RegUtil.h"

#include "DllHandle.h"

#include <dlfcn.h>

namespace regkey {

namespace {
// The whole stored value; the status of the read.
LONG Query(HKEY key, const std::string& name, vhreg::Value& v)
{
    return key == nullptr ? ERROR_INVALID_HANDLE : StatusOf(key->getValue(name, v));
}
} // namespace

LONG RegReadStringAlloc(HKEY key, const std::string& name, std::optional<std::string>& text)
{
    text.reset();
    vhreg::Value v;
    const LONG status = Query(key, name, v);
    if (status != ERROR_SUCCESS)
        return status;
    if (v.type != vhreg::Type::String)
        return ERROR_SUCCESS;
    std::string s(v.data.begin(), v.data.end());
    // The text ends at its first NUL, as a C string read into a zeroed buffer would.
    if (const auto nul = s.find('\0'); nul != std::string::npos)
        s.resize(nul);
    text = std::move(s);
    return ERROR_SUCCESS;
}

LONG RegReadDword(HKEY key, const std::string& name, DWORD& out)
{
    out = 0xFFFFFFFF;
    vhreg::Value v;
    const LONG status = Query(key, name, v);
    if (status != ERROR_SUCCESS)
        return status;
    if (v.data.size() > 4)
        return ERROR_MORE_DATA;
    if (v.type != vhreg::Type::DWord || v.data.size() != 4)
        return static_cast<LONG>(0xFFFFFFFF);
    out = static_cast<DWORD>(v.data[0]) | static_cast<DWORD>(v.data[1]) << 8 |
          static_cast<DWORD>(v.data[2]) << 16 | static_cast<DWORD>(v.data[3]) << 24;
    return ERROR_SUCCESS;
}

namespace {
bool IsUtf8(const std::string& s)
{
    size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        size_t more = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : 9;
        if (more == 9)
            return false;
        for (size_t k = 1; k <= more; ++k)
            if (i + k >= s.size() || (static_cast<unsigned char>(s[i + k]) >> 6) != 2)
                return false;
        i += more + 1;
    }
    return true;
}
} // namespace

std::string AsciiToWide(const std::string& text)
{
    if (IsUtf8(text))
        return text;
    std::string out;
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x80) {
            out += ch;
        } else {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

DllHandle::DllHandle(const std::string& fileName, int flags)
    : handle_(::dlopen(fileName.c_str(), flags == 0 ? RTLD_NOW : flags))
{
    if (!handle_)
        (void)::dlerror(); // the reason is read and dropped, as the layer does with its message
}

void* DllHandle::Symbol(const char* name) const
{
    return handle_ ? ::dlsym(handle_.get(), name) : nullptr;
}

void DllHandle::Closer::operator()(void* handle) const
{
    ::dlclose(handle);
}

} // namespace regkey
