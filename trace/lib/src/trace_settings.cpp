// Trace settings store over the registry stand-in: per-user values with defaults written back.
#include "vh_trace_settings.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>

#include "vh_registry.h"

namespace {

// An empty optional becomes VH_TRACE_REG_FAILURE in both read functions, so a key that cannot be
// opened looks the same to callers as a value that cannot be read.
std::optional<vhreg::Key> openForReading()
{
    return vhreg::Key::open(vhreg::Hive::CurrentUser, VH_TRACE_SETTINGS_KEY);
}

// Each write goes through here and gets the key for itself, so no earlier call of
// VH_TraceRegOpenKey is needed.
std::optional<vhreg::Key> openForWriting()
{
    return vhreg::Key::create(vhreg::Hive::CurrentUser, VH_TRACE_SETTINGS_KEY);
}

// Hands a copy of text out in a malloc'd buffer that the caller frees.
uint32_t handOut(const std::string& text, char** out)
{
    // The extra byte holds the terminator and also keeps an empty text from asking malloc for zero
    // bytes, which may return null and would pass for lack of memory.
    auto* buffer = static_cast<char*>(std::malloc(text.size() + 1));
    if (buffer == nullptr)
        return VH_TRACE_REG_NO_MEMORY;
    std::memcpy(buffer, text.data(), text.size());
    buffer[text.size()] = '\0';
    *out = buffer;
    return VH_TRACE_REG_OK;
}

// Tries the stored value first and falls back to storing the default. *out is meaningful only with
// VH_TraceNoError: when the default cannot be written, it may hold 0 or be untouched.
VH_TraceError getDwordWithDefault(const char* name, uint32_t fallback, uint32_t* out)
{
    // Must come before the read: a null output would make the read fail, and the default would
    // then overwrite a stored setting.
    if (out == nullptr)
        return VH_TraceSettingStatus(VH_TRACE_REG_NULL_OUTPUT);
    if (VH_TraceRegReadDword(name, out) == VH_TRACE_REG_OK)
        return VH_TraceNoError;
    // Whatever made the read fail, the default goes back so the operator can see and edit it.
    uint32_t status = VH_TraceRegWriteDword(name, fallback);
    if (status != VH_TRACE_REG_OK)
        return VH_TraceSettingStatus(status);
    *out = fallback;
    return VH_TraceNoError;
}

// As getDwordWithDefault, but the default is read back from the store after writing, so on success
// the caller gets a malloc'd buffer to free in either case.
VH_TraceError getStringWithDefault(const char* name, const char* fallback, char** out)
{
    if (out == nullptr)
        return VH_TraceSettingStatus(VH_TRACE_REG_NULL_OUTPUT);
    if (VH_TraceRegReadString(name, out) == VH_TRACE_REG_OK)
        return VH_TraceNoError;
    uint32_t status = VH_TraceRegWriteString(name, fallback);
    if (status != VH_TRACE_REG_OK)
        return VH_TraceSettingStatus(status);
    return VH_TraceSettingStatus(VH_TraceRegReadString(name, out));
}

} // namespace

extern "C" {

// Tells only whether the key can be had; the key object is a temporary and is gone when the call
// returns.
uint32_t VH_TraceRegOpenKey(void)
{
    return openForWriting() ? VH_TRACE_REG_OK : VH_TRACE_REG_FAILURE;
}

uint32_t VH_TraceRegReadDword(const char* pszValue, uint32_t* pulOut)
{
    if (pulOut == nullptr)
        return VH_TRACE_REG_NULL_OUTPUT;
    if (pszValue == nullptr)
        return VH_TRACE_REG_BAD_ARGUMENT;
    auto key = openForReading();
    if (!key)
        return VH_TRACE_REG_FAILURE;
    // getDword works directly on the caller's variable, so a failed read resets it to 0 rather
    // than leave whatever is there.
    if (key->getDword(pszValue, *pulOut) != vhreg::Status::Ok) {
        *pulOut = 0;
        return VH_TRACE_REG_FAILURE;
    }
    return VH_TRACE_REG_OK;
}

// The output is cleared before the other checks, so after a failure the caller holds null, not a
// stale pointer. On success the caller frees the buffer.
uint32_t VH_TraceRegReadString(const char* pszValue, char** ppszOut)
{
    if (ppszOut == nullptr)
        return VH_TRACE_REG_NULL_OUTPUT;
    *ppszOut = nullptr;
    if (pszValue == nullptr)
        return VH_TRACE_REG_BAD_ARGUMENT;
    auto key = openForReading();
    if (!key)
        return VH_TRACE_REG_FAILURE;
    std::string text;
    if (key->getString(pszValue, text) != vhreg::Status::Ok)
        return VH_TRACE_REG_FAILURE;
    // A value stored by a Windows-style writer may carry its terminator: keep the text before it.
    text.resize(std::strlen(text.c_str()));
    return handOut(text, ppszOut);
}

uint32_t VH_TraceRegWriteDword(const char* pszValue, uint32_t ulValue)
{
    if (pszValue == nullptr)
        return VH_TRACE_REG_BAD_ARGUMENT;
    auto key = openForWriting();
    if (!key || key->setDword(pszValue, ulValue) != vhreg::Status::Ok)
        return VH_TRACE_REG_FAILURE;
    return VH_TRACE_REG_OK;
}

// Only null is refused; an empty text is passed on to the store.
uint32_t VH_TraceRegWriteString(const char* pszValue, const char* pszText)
{
    if (pszValue == nullptr || pszText == nullptr)
        return VH_TRACE_REG_BAD_ARGUMENT;
    auto key = openForWriting();
    if (!key || key->setString(pszValue, pszText) != vhreg::Status::Ok)
        return VH_TRACE_REG_FAILURE;
    return VH_TRACE_REG_OK;
}

// Turns store codes into the public error codes. A null output pointer counts as the caller's
// invalid argument, while a null name or text and unknown codes come out as VH_TraceInternalError.
VH_TraceError VH_TraceSettingStatus(uint32_t ulStoreStatus)
{
    switch (ulStoreStatus) {
    case VH_TRACE_REG_OK:
        return VH_TraceNoError;
    case VH_TRACE_REG_NO_MEMORY:
        return VH_TraceOutOfMemory;
    case VH_TRACE_REG_NULL_OUTPUT:
        return VH_TraceInvalidArgument;
    case VH_TRACE_REG_FAILURE:
        return VH_TraceRegistryError;
    case VH_TRACE_REG_BAD_ARGUMENT:
    default:
        return VH_TraceInternalError;
    }
}

VH_TraceError VH_TraceSettingGetLogEnabled(uint32_t* pulOut)
{
    return getDwordWithDefault("LogEnabled", VH_TRACE_DEFAULT_LOG_ENABLED, pulOut);
}

VH_TraceError VH_TraceSettingGetLogMaxMessageCount(uint32_t* pulOut)
{
    return getDwordWithDefault("LogMaxMessageCount", VH_TRACE_DEFAULT_MAX_MESSAGE_COUNT, pulOut);
}

VH_TraceError VH_TraceSettingGetLogMaxMessageLength(uint32_t* pulOut)
{
    return getDwordWithDefault("LogMaxMessageLength", VH_TRACE_DEFAULT_MAX_MESSAGE_LENGTH, pulOut);
}

VH_TraceError VH_TraceSettingGetLogFileName(char** ppszOut)
{
    return getStringWithDefault("LogFileName", VH_TRACE_DEFAULT_LOG_FILE_NAME, ppszOut);
}

VH_TraceError VH_TraceSettingGetLogRegistrationServerAddress(char** ppszOut)
{
    return getStringWithDefault("LogRegistrationServerAddress", VH_TRACE_DEFAULT_REGISTRATION_ADDRESS,
                                ppszOut);
}

VH_TraceError VH_TraceSettingGetLogRegistrationServerPort(uint16_t* pusOut)
{
    // Tested here because the helper below is given the address of a local and so cannot notice a
    // null pusOut.
    if (pusOut == nullptr)
        return VH_TraceSettingStatus(VH_TRACE_REG_NULL_OUTPUT);
    uint32_t value = 0;
    VH_TraceError error =
        getDwordWithDefault("LogRegistrationServerPort", VH_TRACE_DEFAULT_REGISTRATION_PORT, &value);
    // Only the low 16 bits are kept: a stored 65616 (0x10050) gives 80. On error *pusOut stays as
    // it was.
    if (error == VH_TraceNoError)
        *pusOut = static_cast<uint16_t>(value & 0xFFFFu);
    return error;
}

// Unlike the getters above, returns the raw store code and writes no default: an absent value
// gives VH_TRACE_REG_FAILURE and a null output.
uint32_t VH_TraceSettingGetGlobalZCF(char** ppszOut)
{
    return VH_TraceRegReadString("GlobalZCF", ppszOut);
}

VH_TraceError VH_TraceSettingSetLogEnabled(uint32_t ulValue)
{
    return VH_TraceSettingStatus(VH_TraceRegWriteDword("LogEnabled", ulValue));
}

VH_TraceError VH_TraceSettingSetLogMaxMessageCount(uint32_t ulValue)
{
    return VH_TraceSettingStatus(VH_TraceRegWriteDword("LogMaxMessageCount", ulValue));
}

VH_TraceError VH_TraceSettingSetLogMaxMessageLength(uint32_t ulValue)
{
    return VH_TraceSettingStatus(VH_TraceRegWriteDword("LogMaxMessageLength", ulValue));
}

// Stores all 32 bits as given; the cut to 16 happens in the getter.
VH_TraceError VH_TraceSettingSetLogRegistrationServerPort(uint32_t ulValue)
{
    return VH_TraceSettingStatus(VH_TraceRegWriteDword("LogRegistrationServerPort", ulValue));
}

VH_TraceError VH_TraceSettingSetLogFileName(const char* pszText)
{
    return VH_TraceSettingStatus(VH_TraceRegWriteString("LogFileName", pszText));
}

VH_TraceError VH_TraceSettingSetLogRegistrationServerAddress(const char* pszText)
{
    return VH_TraceSettingStatus(VH_TraceRegWriteString("LogRegistrationServerAddress", pszText));
}

// Name "app" and process 4321 give "YYYY_MM_DD-HH_MM_SS-app-4321.log" in local time. *ppszOut is
// set only on success, and the caller frees it.
VH_TraceError VH_TraceMakeLogFileName(uint32_t ulPid, time_t tTime, const char* pszName, char** ppszOut)
{
    if (ppszOut == nullptr || pszName == nullptr)
        return VH_TraceInvalidArgument;
    std::tm local{};
    char timeText[256];
    if (localtime_r(&tTime, &local) == nullptr ||
        std::strftime(timeText, sizeof timeText, "%Y_%m_%d-%H_%M_%S", &local) == 0)
        return VH_TraceInternalError;
    // The 256 bytes cover all but the name: with a four-digit year, 19 for the time, 2 hyphens, up
    // to 10 digits, 4 for ".log" and the terminator make 36.
    const size_t size = std::strlen(pszName) + 256;
    auto* buffer = static_cast<char*>(std::malloc(size));
    if (buffer == nullptr)
        return VH_TraceOutOfMemory;
    int written = std::snprintf(buffer, size, "%s-%s-%u.log", timeText, pszName, ulPid);
    // snprintf returns the length the full text needs, so a result of size or more means the name
    // was cut.
    if (written < 0 || static_cast<size_t>(written) >= size) {
        std::free(buffer);
        return VH_TraceInternalError;
    }
    *ppszOut = buffer;
    return VH_TraceNoError;
}

} // extern "C"
