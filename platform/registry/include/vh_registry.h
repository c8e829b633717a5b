// Registry stand-in: hives, keys and typed values kept in files, shared by processes.
//
// The system keeps its settings where the Windows registry would hold them. This
// library keeps the same tree in one file per hive under $VARNHOLT_REGISTRY_DIR
// (default ~/.local/share/varnholt/registry). Every operation takes a file lock
// (waiting for it, never failing on contention) and every change is written to a
// temporary file that then replaces the hive, so a crash mid-write leaves the old
// contents. Key and value names compare case-insensitively and keep the case
// they were created with.
//
// HKEY_LOCAL_MACHINE\SOFTWARE has a 64-bit and a 32-bit view (the 32-bit one is
// kept under SOFTWARE\WOW6432Node). Without a view flag a program sees the view of
// its own width; other keys look the same from both views.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#define VH_REGISTRY_EXPORT __attribute__((visibility("default")))

namespace vhreg {

enum class Hive { CurrentUser, LocalMachine };

enum class View { Native, Force64, Force32 };

// Value types with the numbers the Windows registry gives them.
enum class Type : uint32_t {
    None = 0,
    String = 1,
    ExpandString = 2,
    Binary = 3,
    DWord = 4,
    MultiString = 7,
    QWord = 11,
};

enum class Status {
    Ok,
    NotFound,    // key or value does not exist
    WrongType,   // the value exists with another type
    InvalidName, // empty or malformed key path / value name
    IoError,     // the store could not be read or written
};

struct Value {
    Type type = Type::None;
    std::vector<uint8_t> data; // strings: UTF-8 without terminator; multi-strings: each followed by '\0'
};

// A key path such as "SOFTWARE\\Varnholt\\VHTrace" inside one hive and view.
// The object holds no lock and no file: each call reads or changes the store at once.
class VH_REGISTRY_EXPORT Key {
public:
    // Opens an existing key; std::nullopt when it does not exist.
    static std::optional<Key> open(Hive hive, const std::string& path, View view = View::Native);
    // Opens a key, creating it and its parents when missing.
    static std::optional<Key> create(Hive hive, const std::string& path, View view = View::Native);
    // Deletes a key with its values and sub-keys.
    static Status remove(Hive hive, const std::string& path, View view = View::Native);
    static bool exists(Hive hive, const std::string& path, View view = View::Native);

    Hive hive() const { return hive_; }
    const std::string& path() const { return storedPath_; }

    Status getValue(const std::string& name, Value& out) const;
    Status setValue(const std::string& name, const Value& value);
    // Writes the value only where none of that name exists, in one update of the store: a value
    // that another program writes meanwhile is kept. `added` tells whether this call wrote it.
    Status addValue(const std::string& name, const Value& value, bool& added);
    Status deleteValue(const std::string& name);

    Status getDword(const std::string& name, uint32_t& out) const;
    Status getQword(const std::string& name, uint64_t& out) const;
    // String and ExpandString values (the expansion is left to the caller).
    Status getString(const std::string& name, std::string& out) const;
    Status getMultiString(const std::string& name, std::vector<std::string>& out) const;
    Status getBinary(const std::string& name, std::vector<uint8_t>& out) const;

    Status setDword(const std::string& name, uint32_t value);
    Status setQword(const std::string& name, uint64_t value);
    Status setString(const std::string& name, const std::string& value, Type type = Type::String);
    Status setMultiString(const std::string& name, const std::vector<std::string>& values);
    Status setBinary(const std::string& name, const std::vector<uint8_t>& value);

    // Names of the direct sub-keys and of the values, in creation order.
    std::vector<std::string> subKeys() const;
    std::vector<std::string> valueNames() const;

private:
    Key(Hive hive, std::string storedPath) : hive_(hive), storedPath_(std::move(storedPath)) {}
    Hive hive_;
    std::string storedPath_; // path inside the hive file, view already applied
};

// The folder that holds the hive files ($VARNHOLT_REGISTRY_DIR or the default).
VH_REGISTRY_EXPORT std::string storeDirectory();

// Why the last call on this thread that answered IoError or InvalidName failed
// (the file and the damaged line of a malformed hive, the system's error text).
VH_REGISTRY_EXPORT std::string lastErrorText();

} // namespace vhreg
