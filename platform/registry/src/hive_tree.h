// In-memory tree of one hive, key path rules and the hive file's text format.
#pragma once

#include "vh_registry.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vhreg::detail {

// The Windows registry refuses trees deeper than this; keeping the same limit also
// bounds the recursion of everything that walks a tree read from a file.
constexpr size_t kMaxDepth = 512;

// The key under HKEY_LOCAL_MACHINE\SOFTWARE that holds the 32-bit view.
constexpr const char* kWow64Node = "WOW6432Node";

struct NamedValue {
    std::string name;
    Value value;
};

struct Node {
    std::string name;
    std::vector<NamedValue> values;              // creation order
    std::vector<std::unique_ptr<Node>> children; // creation order

    Node* child(std::string_view childName);
    const Node* child(std::string_view childName) const;
    NamedValue* value(std::string_view valueName);
    const NamedValue* value(std::string_view valueName) const;
    Node& addChild(std::string childName);
};

// Names compare without regard to ASCII case, as registry names do.
bool sameName(std::string_view a, std::string_view b);

// Splits "A\B\C" into its names. A single leading or trailing backslash is
// tolerated; empty names inside the path, NUL bytes and paths deeper than
// kMaxDepth are refused. "" and "\" are the hive's root (no names).
bool splitPath(std::string_view path, std::vector<std::string>& names);
std::string joinPath(const std::vector<std::string>& names);

// Value names may hold anything but NUL ("" is the key's default value).
bool validValueName(std::string_view name);

// Reads a hive file's text into an empty root; false with a message (naming the
// line) for text that is not a complete hive file.
bool parseHive(std::string_view text, Node& root, std::string& error);
std::string serializeHive(const Node& root);

} // namespace vhreg::detail
