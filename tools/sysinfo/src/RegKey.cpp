// The registry layer's key over the registry stand-in, and its status mapping.
#include "RegKey.h"

#include "vh_registry.h"

#include <cerrno>
#include <cstring>

namespace regkey {

namespace {
std::function<void()>& ReadHook()
{
    static std::function<void()> hook;
    return hook;
}
} // namespace

void SetReadValueHookForTesting(std::function<void()> hook)
{
    ReadHook() = std::move(hook);
}

vhreg::View ViewOf(REGSAM mask)
{
    if (mask & KEY_WOW64_64KEY)
        return vhreg::View::Force64;
    if (mask & KEY_WOW64_32KEY)
        return vhreg::View::Force32;
    return vhreg::View::Native;
}

LONG StatusOf(vhreg::Status status)
{
    switch (status) {
    case vhreg::Status::Ok:
        return ERROR_SUCCESS;
    case vhreg::Status::NotFound:
        return ERROR_FILE_NOT_FOUND;
    case vhreg::Status::WrongType:
    case vhreg::Status::InvalidName:
        return ERROR_INVALID_PARAMETER;
    case vhreg::Status::IoError:
        return ERROR_ACCESS_DENIED;
    }
    return ERROR_INVALID_PARAMETER;
}

std::string StatusText(LONG status)
{
    // The store's text says why it could not be read or written; it is kept per thread until
    // the next failure, so it speaks only for that status.
    if (status == ERROR_ACCESS_DENIED) {
        std::string text = vhreg::lastErrorText();
        if (!text.empty())
            return text;
    }
    int err = EINVAL;
    switch (status) {
    case ERROR_SUCCESS:
        err = 0;
        break;
    case ERROR_FILE_NOT_FOUND:
        err = ENOENT;
        break;
    case ERROR_ACCESS_DENIED:
        err = EACCES;
        break;
    case ERROR_INVALID_HANDLE:
        err = EBADF;
        break;
    case ERROR_BAD_NETPATH:
        err = EHOSTUNREACH;
        break;
    case ERROR_MORE_DATA:
        err = EMSGSIZE;
        break;
    }
    return std::strerror(err);
}

namespace {
bool HiveOf(Root root, vhreg::Hive& hive)
{
    switch (root) {
    case Root::CurrentUser:
        hive = vhreg::Hive::CurrentUser;
        return true;
    case Root::LocalMachine:
        hive = vhreg::Hive::LocalMachine;
        return true;
    case Root::None:
        break;
    }
    return false;
}
} // namespace

RegKey::RegKey(Root root, const std::string& machine)
    : root_(root), remote_(!machine.empty() && root != Root::None)
{
}

LONG RegKey::Open(const std::string& path, REGSAM mask)
{
    return OpenOrCreate(path, mask, false);
}

LONG RegKey::Create(const std::string& path, REGSAM mask)
{
    return OpenOrCreate(path, mask, true);
}

LONG RegKey::OpenOrCreate(const std::string& path, REGSAM mask, bool create)
{
    Close();
    mask_ = mask;
    path_ = path;
    vhreg::Hive hive;
    if (remote_)
        return ERROR_BAD_NETPATH;
    if (!HiveOf(root_, hive))
        return ERROR_INVALID_HANDLE;
    // The stand-in keeps the text of its last failure per thread and answers a failed open with
    // no status: a malformed path first sets a known text, so that a text changed by the open
    // tells a store that could not be read or written from a key that is missing.
    (void)vhreg::Key::exists(hive, "\\\\", ViewOf(mask));
    const std::string marker = vhreg::lastErrorText();
    key_ = create ? vhreg::Key::create(hive, path, ViewOf(mask)) : vhreg::Key::open(hive, path, ViewOf(mask));
    if (key_)
        return ERROR_SUCCESS;
    const std::string why = vhreg::lastErrorText();
    if (why == marker || why.rfind("invalid registry key path", 0) == 0)
        return ERROR_FILE_NOT_FOUND;
    return ERROR_ACCESS_DENIED;
}

LONG RegKey::Close()
{
    key_.reset();
    mask_ = 0;
    path_.clear();
    return ERROR_SUCCESS;
}

LONG RegKey::ReadValue(const std::string& name, RegValue& value) const
{
    if (!key_) {
        value.Clear();
        return ERROR_INVALID_HANDLE;
    }
    vhreg::Value stored;
    if (value.Data().empty()) {
        // Step 1: type and size only.
        const LONG status = StatusOf(key_->getValue(name, stored));
        if (status != ERROR_SUCCESS) {
            value.Clear();
            return status;
        }
        value.Data().resize(stored.data.size());
    }
    if (ReadHook())
        ReadHook()();
    // Step 2: read into the buffer as it stands; a value larger than it answers "more data".
    LONG status = StatusOf(key_->getValue(name, stored));
    if (status != ERROR_SUCCESS)
        return status;
    value.SetType(static_cast<DWORD>(stored.type));
    if (stored.data.size() > value.Size()) {
        value.Data().resize(stored.data.size());
        status = StatusOf(key_->getValue(name, stored));
        if (status != ERROR_SUCCESS)
            return status;
        value.SetType(static_cast<DWORD>(stored.type));
        if (stored.data.size() > value.Size())
            return ERROR_MORE_DATA;
    }
    if (!stored.data.empty()) // an empty value (a text of no characters) copies nothing
        std::memcpy(value.Data().data(), stored.data.data(), stored.data.size());
    return ERROR_SUCCESS;
}

LONG RegKey::WriteValue(const std::string& name, const RegValue& value)
{
    if (!key_)
        return ERROR_INVALID_HANDLE;
    vhreg::Value stored;
    stored.type = static_cast<vhreg::Type>(value.Type());
    stored.data = value.Data();
    return StatusOf(key_->setValue(name, stored));
}

} // namespace regkey
