// Reading the producer settings from the 32-bit view and writing them into both views.
#include "ProducerSettings.h"

#include "RegValueRef.h"

namespace producerconfig {

// Moves the producer's settings between the registry and plain structs. Loading goes value by
// value through two helpers that leave their target alone when a value is absent, so the struct's
// initial values act as the defaults. Saving opens each view in turn, writes the whole set of
// values and counts the views that failed; the key must already exist, because it is opened and
// not created. Both directions build their failure text with the same function.
const char* const kSettingsKey = "SOFTWARE\\Varnholt\\GenTL";

namespace {

using namespace regkey;

// The text of a REG_SZ value as stored (no type check); empty when absent.
void ReadText(RegKey& key, const char* name, std::string& out)
{
    const RegValue value = RegValueRef(key, name).Read();
    if (value.Size() == 0)
        return;
    out.assign(value.Data().begin(), value.Data().end());
    // A stored text may carry its terminating NUL, or more bytes behind it. The first NUL ends the
    // text, so the bytes "ab", NUL, "cd" give "ab".
    if (const size_t nul = out.find('\0'); nul != std::string::npos)
        out.resize(nul);
}

// A DWORD value; absent keeps the default, another type throws.
template <typename T> void ReadDword(RegKey& key, const char* name, T& out)
{
    const RegValue value = RegValueRef(key, name).Read();
    // Absent means no data and no type. An empty value that does have a type, such as an empty
    // REG_SZ, goes on to AsDword instead of passing for absent.
    if (value.Size() == 0 && value.Type() == REG_NONE)
        return;
    out = static_cast<T>(value.AsDword());
}

} // namespace

std::string OpenFailureMessage(const std::string& reason)
{
    return std::string("Failed to open registry key '") + kSettingsKey + "': " + reason +
           "\nCheck your installation of Varnholt GenTL Producer.";
}

std::optional<ProducerSettings> LoadProducerSettings(std::string& error)
{
    RegKey key(Root::LocalMachine);
    // The settings as a 32-bit producer sees them.
    const LONG status = key.Open(kSettingsKey, KEY_READ | KEY_WOW64_32KEY);
    if (status != ERROR_SUCCESS) {
        error = OpenFailureMessage(StatusText(status));
        return std::nullopt;
    }
    ProducerSettings s;
    uint32_t flag = 0;
    ReadText(key, "DebugInfoOutputDir", s.debugInfoOutputDir);
    ReadText(key, "DebugCameraURL", s.debugCameraUrl);
    flag = 0;
    ReadDword(key, "EnableDebugCameraURL", flag);
    s.enableDebugCameraUrl = flag != 0;
    // Reset because ReadDword leaves the target as it was for an absent value: with
    // EnableDebugCameraURL at 1 and DebugOutputEnable absent, the old 1 would switch debug output
    // on as well.
    flag = 0;
    ReadDword(key, "DebugOutputEnable", flag);
    s.debugOutputEnable = flag != 0;
    uint32_t unused = 0;
    ReadDword(key, "DebugLocalURL", unused); // only its type is checked
    flag = 0;
    // The save spells this name Cxpv11Enable, so the pair relies on value names matching without
    // regard to case, as they do in the Windows registry.
    ReadDword(key, "CxpV11Enable", flag);
    s.cxpV11Enable = flag != 0;
    ReadDword(key, "Cxpv11WidthAddress", s.widthAddress);
    ReadDword(key, "Cxpv11HeightAddress", s.heightAddress);
    ReadDword(key, "Cxpv11PixelFormatAddress", s.pixelFormatAddress);
    ReadDword(key, "TimeOut", s.timeOut);
    key.Close();
    return s;
}

std::optional<std::string> SaveProducerSettings(const ProducerSettingsWrite& s)
{
    // Holds the reason of the view that failed last. When both fail that is the 32-bit view, since
    // it comes second in the loop.
    std::string lastFailure;
    int failed = 0;
    for (const REGSAM view : {KEY_WOW64_64KEY, KEY_WOW64_32KEY}) {
        RegKey key(Root::LocalMachine);
        LONG status = key.Open(kSettingsKey, KEY_WRITE | view);
        if (status == ERROR_SUCCESS) {
            // Every write is checked: a view whose values did not all reach the store has failed.
            auto write = [&](const char* name, const RegValue& value) {
                // The first failing status is kept and the remaining values are still attempted.
                const LONG result = RegValueRef(key, name).Write(value);
                if (result != ERROR_SUCCESS && status == ERROR_SUCCESS)
                    status = result;
            };
            write("DebugCameraURL", TextValue(s.debugCameraUrl));
            write("EnableDebugCameraURL", DwordValue(s.enableDebugCameraUrl ? 1 : 0));
            // With the option off the addresses are overwritten with 0, so earlier ones do not
            // come back when it is switched on again.
            if (s.cxpV11Enable) {
                write("Cxpv11Enable", DwordValue(1));
                write("Cxpv11WidthAddress", DwordValue(s.widthAddress));
                write("Cxpv11HeightAddress", DwordValue(s.heightAddress));
                write("Cxpv11PixelFormatAddress", DwordValue(s.pixelFormatAddress));
            } else {
                write("Cxpv11Enable", DwordValue(0));
                write("Cxpv11WidthAddress", DwordValue(0));
                write("Cxpv11HeightAddress", DwordValue(0));
                write("Cxpv11PixelFormatAddress", DwordValue(0));
            }
            write("DebugOutputEnable", DwordValue(s.debugOutputEnable ? 1 : 0));
            write("DebugInfoOutputDir", TextValue(s.debugInfoOutputDir));
            write("TimeOut", DwordValue(s.timeOut));
            key.Close();
        }
        if (status != ERROR_SUCCESS) {
            lastFailure = StatusText(status);
            ++failed;
        }
    }
    // 2 is the number of views in the loop above; a single failing view gives no message.
    if (failed == 2)
        return OpenFailureMessage(lastFailure);
    return std::nullopt;
}

} // namespace producerconfig
