// Registry keys and their typed values over the hive files.
#include "hive_file.h"
#include "hive_tree.h"

#include <algorithm>
#include <exception>

namespace vhreg {

using detail::Node;

namespace {

// Every entry point answers with a status; nothing thrown inside (an allocation
// failure, say) may cross into callers that are flat C code.
template <typename F> Status guarded(F&& f)
{
    // A status that f returns passes through as it is. Only an exception reaches the IoError at
    // the end, with its text kept as the last error.
    try {
        return f();
    } catch (const std::exception& e) {
        detail::setLastError(std::string("registry: ") + e.what());
    } catch (...) {
        detail::setLastError("registry: unexpected failure");
    }
    return Status::IoError;
}

// Native follows the width of the program itself, told by its pointer size: 4 bytes means the
// 32-bit view. Force64 gives false in a program of either width.
bool sees32BitView(View view)
{
    return view == View::Force32 || (view == View::Native && sizeof(void*) == 4);
}

// The names of the key inside the hive file, with the view applied: the 32-bit
// view of HKEY_LOCAL_MACHINE\SOFTWARE lives under SOFTWARE\WOW6432Node.
Status storedNames(Hive hive, const std::string& path, View view, std::vector<std::string>& names)
{
    // A path that splits into no names is valid and stands for the hive's root; callers that
    // cannot work on the root must check for it themselves.
    if (!detail::splitPath(path, names)) {
        detail::setLastError("invalid registry key path \"" + path + "\"");
        return Status::InvalidName;
    }
    // In the 32-bit view SOFTWARE\Varnholt becomes SOFTWARE\WOW6432Node\Varnholt, and SOFTWARE
    // alone becomes SOFTWARE\WOW6432Node. A path that already has the node in second place is left
    // alone, or it would be inserted twice. The check for an empty list must come before names[0]
    // is read.
    if (hive == Hive::LocalMachine && sees32BitView(view) && !names.empty() &&
        detail::sameName(names[0], "SOFTWARE") &&
        !(names.size() > 1 && detail::sameName(names[1], detail::kWow64Node))) {
        // The path was split before the extra level was added, so the limit is checked again here:
        // a path already kMaxDepth names long has no room for one more.
        if (names.size() >= detail::kMaxDepth) {
            detail::setLastError("registry key path too deep \"" + path + "\"");
            return Status::InvalidName;
        }
        names.insert(names.begin() + 1, detail::kWow64Node);
    }
    return Status::Ok;
}

// Walks down from the root; fills `stored` with the names as the hive spells them.
Node* findKey(Node& root, const std::vector<std::string>& names, std::vector<std::string>* stored = nullptr)
{
    // With no names the loop does not run and the root itself is the result.
    Node* node = &root;
    for (const auto& name : names) {
        node = node->child(name);
        // On a miss `stored` holds just the names matched so far, so it may be used only when the
        // returned node is not null.
        if (!node)
            return nullptr;
        if (stored)
            stored->push_back(node->name);
    }
    return node;
}

Status checkValueName(const std::string& name)
{
    if (detail::validValueName(name))
        return Status::Ok;
    detail::setLastError("invalid registry value name (it holds a NUL character)");
    return Status::InvalidName;
}

// Lowest byte first, whatever the byte order of the machine: 0x0102 in 4 bytes gives 02 01 00 00.
// `bytes` may be at most 8, as a shift by 64 or more is undefined.
std::vector<uint8_t> littleEndian(uint64_t v, size_t bytes)
{
    std::vector<uint8_t> out(bytes);
    for (size_t i = 0; i < bytes; ++i)
        out[i] = static_cast<uint8_t>(v >> (8 * i));
    return out;
}

uint64_t fromLittleEndian(const std::vector<uint8_t>& data)
{
    uint64_t v = 0;
    // Starts at the last byte, the most significant: 02 01 00 00 runs through 0, 0, 1 and ends at
    // 0x0102. The test comes before the decrement, so the unsigned index stops at zero and empty
    // data gives 0. Callers check the size first, since bytes beyond eight would push the highest
    // ones out.
    for (size_t i = data.size(); i-- > 0;)
        v = v << 8 | data[i];
    return v;
}

// Calls f with the key's node in a fresh read of the hive; NotFound when the key is gone.
template <typename F> Status readKey(Hive hive, const std::string& storedPath, F&& f)
{
    std::vector<std::string> names;
    // The stored path was joined from names found in the hive, with the view already applied. It
    // is therefore split directly and not sent through storedNames again.
    detail::splitPath(storedPath, names);
    // The tree lives only as long as this call, so f has to copy out whatever should outlast it.
    Node root;
    if (Status s = detail::loadHive(hive, root); s != Status::Ok)
        return s;
    const Node* node = findKey(root, names);
    return node ? f(*node) : Status::NotFound;
}

// Calls f(node, changed) inside one locked update of the hive. A key deleted since it was
// opened stays deleted, as with a handle: NotFound.
template <typename F> Status updateKey(Hive hive, const std::string& storedPath, F&& f)
{
    std::vector<std::string> names;
    detail::splitPath(storedPath, names);
    // The key is looked up inside the update, not before it, so f works on a node of the very tree
    // being changed. When the key is gone f does not run and `changed` stays as it was.
    return detail::updateHive(hive, [&](Node& root, bool& changed) {
        Node* node = findKey(root, names);
        return node ? f(*node, changed) : Status::NotFound;
    });
}

} // namespace

std::optional<Key> Key::open(Hive hive, const std::string& path, View view)
{
    std::optional<Key> key;
    // The status is dropped here, so the caller gets the same empty optional for a missing key, a
    // bad path and a hive that cannot be read.
    guarded([&] {
        std::vector<std::string> names;
        if (Status s = storedNames(hive, path, view, names); s != Status::Ok)
            return s;
        Node root;
        if (Status s = detail::loadHive(hive, root); s != Status::Ok)
            return s;
        std::vector<std::string> stored;
        if (!findKey(root, names, &stored))
            return Status::NotFound;
        // The key carries the hive's own spelling and the redirected path: software\VARNHOLT opens
        // as SOFTWARE\Varnholt. Later calls on the object thus need neither the view nor the
        // caller's spelling.
        key = Key(hive, detail::joinPath(stored));
        return Status::Ok;
    });
    return key;
}

std::optional<Key> Key::create(Hive hive, const std::string& path, View view)
{
    std::optional<Key> key;
    guarded([&] {
        std::vector<std::string> names;
        if (Status s = storedNames(hive, path, view, names); s != Status::Ok)
            return s;
        std::vector<std::string> stored;
        Status s = detail::updateHive(hive, [&](Node& root, bool& changed) {
            // The list lives outside the lambda; clearing it makes each run start afresh instead
            // of adding to names left by an earlier one.
            stored.clear();
            Node* node = &root;
            for (const auto& name : names) {
                Node* next = node->child(name);
                // Existing levels keep their spelling and new ones take the caller's. After the
                // first missing level all those below are missing too. If every level exists,
                // `changed` is not set and the call amounts to an open.
                if (!next) {
                    next = &node->addChild(name);
                    changed = true;
                }
                stored.push_back(next->name);
                node = next;
            }
            return Status::Ok;
        });
        // The lambda fills `stored` before the update as a whole has succeeded, so its status
        // decides whether a key is handed out.
        if (s == Status::Ok)
            key = Key(hive, detail::joinPath(stored));
        return s;
    });
    return key;
}

Status Key::remove(Hive hive, const std::string& path, View view)
{
    return guarded([&] {
        std::vector<std::string> names;
        if (Status s = storedNames(hive, path, view, names); s != Status::Ok)
            return s;
        // This check also protects the code below: an empty list has no last name, and names.end()
        // - 1 would be undefined.
        if (names.empty()) {
            detail::setLastError("a hive's root key cannot be deleted");
            return Status::InvalidName;
        }
        return detail::updateHive(hive, [&](Node& root, bool& changed) {
            // For Root\A this finds Root, and A is then sought among its children. A single name
            // leaves an empty list, which makes the hive's root the parent.
            Node* parent = findKey(root, std::vector<std::string>(names.begin(), names.end() - 1));
            if (!parent)
                return Status::NotFound;
            auto& children = parent->children;
            // Searched by hand rather than with child(), because erase needs the position in the
            // parent's list.
            auto it = std::find_if(children.begin(), children.end(),
                                   [&](const auto& c) { return detail::sameName(c->name, names.back()); });
            if (it == children.end())
                return Status::NotFound;
            // The sub-keys hang below the erased child and go with it; the siblings keep their
            // order.
            children.erase(it);
            changed = true;
            return Status::Ok;
        });
    });
}

bool Key::exists(Hive hive, const std::string& path, View view)
{
    // False also covers a path that is refused or a hive that fails to load, so it does not prove
    // that the key is absent.
    return open(hive, path, view).has_value();
}

Status Key::getValue(const std::string& name, Value& out) const
{
    return guarded([&] {
        if (Status s = checkValueName(name); s != Status::Ok)
            return s;
        return readKey(hive_, storedPath_, [&](const Node& node) {
            const detail::NamedValue* v = node.value(name);
            if (!v)
                return Status::NotFound;
            // Copied, as the node is gone once readKey returns. On every other path `out` keeps
            // what the caller had in it.
            out = v->value;
            return Status::Ok;
        });
    });
}

Status Key::setValue(const std::string& name, const Value& value)
{
    return guarded([&] {
        if (Status s = checkValueName(name); s != Status::Ok)
            return s;
        return updateKey(hive_, storedPath_, [&](Node& node, bool& changed) {
            // An existing value keeps the spelling of its name and its place.
            if (detail::NamedValue* v = node.value(name))
                v->value = value;
            else
                node.values.push_back({name, value});
            // Set even when the new data equals the old; there is no comparison.
            changed = true;
            return Status::Ok;
        });
    });
}

Status Key::addValue(const std::string& name, const Value& value, bool& added)
{
    // Cleared before anything can fail, so a refused name or a missing key does not leave the
    // caller's old value in it.
    added = false;
    return guarded([&] {
        if (Status s = checkValueName(name); s != Status::Ok)
            return s;
        return updateKey(hive_, storedPath_, [&](Node& node, bool& changed) {
            // The look and the write share one locked update, so no other writer can add the value
            // between them. A value that exists, of whatever type, is kept and the result is still
            // Ok; only `added` tells the two cases apart.
            if (node.value(name) == nullptr) {
                node.values.push_back({name, value});
                changed = added = true;
            }
            return Status::Ok;
        });
    });
}

Status Key::deleteValue(const std::string& name)
{
    return guarded([&] {
        if (Status s = checkValueName(name); s != Status::Ok)
            return s;
        return updateKey(hive_, storedPath_, [&](Node& node, bool& changed) {
            auto& values = node.values;
            auto it = std::find_if(values.begin(), values.end(),
                                   [&](const auto& v) { return detail::sameName(v.name, name); });
            // Returns before `changed` is set, since nothing in the tree was touched.
            if (it == values.end())
                return Status::NotFound;
            values.erase(it);
            changed = true;
            return Status::Ok;
        });
    });
}

Status Key::getDword(const std::string& name, uint32_t& out) const
{
    Value v;
    if (Status s = getValue(name, v); s != Status::Ok)
        return s;
    // The length is checked as well as the type, because a value can carry the DWord type with any
    // number of bytes; one of 3 bytes is WrongType. `out` is written only after both checks.
    if (v.type != Type::DWord || v.data.size() != 4)
        return Status::WrongType;
    out = static_cast<uint32_t>(fromLittleEndian(v.data));
    return Status::Ok;
}

Status Key::getQword(const std::string& name, uint64_t& out) const
{
    Value v;
    if (Status s = getValue(name, v); s != Status::Ok)
        return s;
    // Nothing is widened: a DWord value read through here is WrongType, even though its number
    // would fit.
    if (v.type != Type::QWord || v.data.size() != 8)
        return Status::WrongType;
    out = fromLittleEndian(v.data);
    return Status::Ok;
}

Status Key::getString(const std::string& name, std::string& out) const
{
    Value v;
    if (Status s = getValue(name, v); s != Status::Ok)
        return s;
    // Both string types are returned as stored; variables in an ExpandString are not replaced
    // here.
    if (v.type != Type::String && v.type != Type::ExpandString)
        return Status::WrongType;
    // Data written with a terminator (as Windows programs store it) reads the same.
    auto end = std::find(v.data.begin(), v.data.end(), uint8_t{0});
    // Stops at the first NUL, or at the end of the data if there is none: "abc" with or without a
    // terminator reads as "abc", and empty data as an empty string.
    out.assign(v.data.begin(), end);
    return Status::Ok;
}

Status Key::getMultiString(const std::string& name, std::vector<std::string>& out) const
{
    Value v;
    if (Status s = getValue(name, v); s != Status::Ok)
        return s;
    if (v.type != Type::MultiString)
        return Status::WrongType;
    std::vector<std::string> strings;
    auto begin = v.data.begin();
    // The bytes a 0 b 0 give "a" and "b", and so do a 0 b, where the last terminator is missing.
    // Two NULs in a row, as in x 0 0 y 0, give an empty string between "x" and "y". Empty data
    // gives no strings.
    while (begin != v.data.end()) {
        auto end = std::find(begin, v.data.end(), uint8_t{0});
        strings.emplace_back(begin, end);
        // Steps over the NUL, but not when the data ended without one, as end + 1 would then lie
        // past the end.
        begin = end == v.data.end() ? end : end + 1;
    }
    out = std::move(strings);
    return Status::Ok;
}

Status Key::getBinary(const std::string& name, std::vector<uint8_t>& out) const
{
    Value v;
    if (Status s = getValue(name, v); s != Status::Ok)
        return s;
    if (v.type != Type::Binary)
        return Status::WrongType;
    out = std::move(v.data);
    return Status::Ok;
}

Status Key::setDword(const std::string& name, uint32_t value)
{
    // Guarded here too, because the byte vector is allocated before setValue and its own guard are
    // entered.
    return guarded([&] { return setValue(name, Value{Type::DWord, littleEndian(value, 4)}); });
}

Status Key::setQword(const std::string& name, uint64_t value)
{
    return guarded([&] { return setValue(name, Value{Type::QWord, littleEndian(value, 8)}); });
}

Status Key::setString(const std::string& name, const std::string& value, Type type)
{
    // Refused up front: under another type getString could not read the value back.
    if (type != Type::String && type != Type::ExpandString)
        return Status::WrongType;
    return guarded([&] {
        return setValue(name, Value{type, std::vector<uint8_t>(value.begin(), value.end())});
    });
}

Status Key::setMultiString(const std::string& name, const std::vector<std::string>& values)
{
    return guarded([&] {
        std::vector<uint8_t> data;
        for (const auto& s : values) {
            // A NUL inside one string would split it in two on the way back.
            if (s.find('\0') != std::string::npos) {
                detail::setLastError("a multi-string value cannot hold a NUL inside one of its strings");
                return Status::WrongType;
            }
            // Each string gets its own NUL, so empty strings survive: "a" and "" become a 0 0,
            // which getMultiString splits into the same two. An empty list is stored as no bytes
            // and reads back as an empty list.
            data.insert(data.end(), s.begin(), s.end());
            data.push_back(0);
        }
        return setValue(name, Value{Type::MultiString, std::move(data)});
    });
}

Status Key::setBinary(const std::string& name, const std::vector<uint8_t>& value)
{
    return guarded([&] { return setValue(name, Value{Type::Binary, value}); });
}

std::vector<std::string> Key::subKeys() const
{
    // Stays empty when the key is gone or the hive cannot be read, which looks the same as a key
    // without sub-keys. Only direct children are listed, in the order the hive holds them.
    std::vector<std::string> out;
    guarded([&] {
        return readKey(hive_, storedPath_, [&](const Node& node) {
            for (const auto& c : node.children)
                out.push_back(c->name);
            return Status::Ok;
        });
    });
    return out;
}

std::vector<std::string> Key::valueNames() const
{
    std::vector<std::string> out;
    guarded([&] {
        return readKey(hive_, storedPath_, [&](const Node& node) {
            for (const auto& v : node.values)
                out.push_back(v.name);
            return Status::Ok;
        });
    });
    return out;
}

} // namespace vhreg
