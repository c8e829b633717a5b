// ReadProducerRegistry: the settings in their table order, each value read as its type and bytes.
#include "ProducerSettings.h"

#include "vh_registry.h"

#include <cstring>
#include <optional>

namespace GenICam_GenTL {
namespace Client {

namespace {

using vhreg::Key;
using vhreg::Status;
using vhreg::Type;
using vhreg::Value;

// A value's bytes, or nothing when it does not exist (or the store cannot be read).
std::optional<Value> read(const Key& key, const char* name)
{
    Value v;
    if (key.getValue(name, v) != Status::Ok || v.data.empty())
        return std::nullopt;
    return v;
}

// A text value with bytes: the bytes up to the first NUL, whatever the type.
bool readText(const Key& key, const char* name, std::string& out)
{
    const auto v = read(key, name);
    if (!v)
        return false;
    const auto* bytes = reinterpret_cast<const char*>(v->data.data());
    out.assign(bytes, strnlen(bytes, v->data.size()));
    return true;
}

enum class Number { Missing, Read, WrongType };

Number readDword(const Key& key, const char* name, uint32_t& out)
{
    const auto v = read(key, name);
    if (!v)
        return Number::Missing;
    if (v->type != Type::DWord || v->data.size() < 4)
        return Number::WrongType;
    std::memcpy(&out, v->data.data(), 4);
    return Number::Read;
}

// Reads a switch or number; false when the reading has to end here.
bool readSwitch(const Key& key, const char* name, bool& out)
{
    uint32_t word = 0;
    const Number n = readDword(key, name, word);
    if (n == Number::Read)
        out = word != 0;
    return n != Number::WrongType;
}

bool readNumber(const Key& key, const char* name, uint32_t& out)
{
    return readDword(key, name, out) != Number::WrongType;
}

// "file://" followed by the path: an absolute Linux path already brings its own slash.
std::string cameraURL(const std::string& path)
{
    return path.rfind('/', 0) == 0 ? "file://" + path : "file:///" + path;
}

void readAll(const Key& key, ProducerSettings& s)
{
    std::string text;
    if (readText(key, "DebugInfoOutputDir", text) && !text.empty())
        s.debugInfoOutputDir = text;
    else if (readText(key, "DebugOutputXML", text))
        s.debugInfoOutputDir = text;
    if (readText(key, "DebugCameraURL", text) && !text.empty())
        s.debugCameraURL = cameraURL(text);

    uint32_t word = 0;
    Number n = readDword(key, "DebugOutputEnable", word);
    if (n == Number::Missing)
        n = readDword(key, "DebugOutputDebugString", word);
    if (n == Number::WrongType)
        return;
    if (n == Number::Read)
        s.debugOutputEnable = word != 0;
    if (!readSwitch(key, "DebugAllowPopupsFromZarnic", s.debugAllowPopups))
        return;
    n = readDword(key, "EnableDebugCameraURL", word);
    if (n == Number::WrongType)
        return;
    s.enableDebugCameraURL = n == Number::Read ? word != 0 : !s.debugCameraURL.empty();
    if (!readNumber(key, "TimeOut", s.timeOut) || !readSwitch(key, "Cxpv11Enable", s.cxpv11Enable) ||
        !readNumber(key, "Cxpv11PixelFormatAddress", s.cxpv11PixelFormatAddress) ||
        !readNumber(key, "Cxpv11WidthAddress", s.cxpv11WidthAddress) ||
        !readNumber(key, "Cxpv11HeightAddress", s.cxpv11HeightAddress))
        return;
    if (readText(key, "CLProtocolMap", text) && !text.empty())
        s.clProtocolMap = text;
}

} // namespace

ProducerSettings& Settings()
{
    static ProducerSettings settings;
    return settings;
}

void ReadProducerRegistry(ProducerSettings& settings)
{
    const auto key = Key::open(vhreg::Hive::LocalMachine, kProducerSettingsKey);
    if (!key)
        return;
    try {
        readAll(*key, settings);
    } catch (const std::bad_alloc&) {
        // Ends the reading like a wrongly typed value.
    }
}

} // namespace Client
} // namespace GenICam_GenTL
