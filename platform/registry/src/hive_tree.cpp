// In-memory tree of one hive, key path rules and the hive file's text format.
//
// A hive file is plain text, one record a line, keys in depth-first order so that
// each key follows its parent and sub-keys keep their creation order:
//
//     vhregistry 1
//     key ""
//     key "SOFTWARE"
//     key "SOFTWARE\Varnholt\VHTrace"
//     value "LogEnabled" 4 01000000
//     value "" 1 -
//     end
//
// Names are quoted; bytes below 0x20, 0x7F, '%' and '"' are written as %XX. Data
// is hexadecimal ("-" when empty) after the type's number, so every value keeps
// its type and bytes exactly. The closing "end" line tells a complete file from a
// truncated one.
#include "hive_tree.h"

#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace vhreg::detail {

namespace {

// Turns the text of a hive file into a tree of keys and values and back again, and holds the name
// and path rules that both directions rest on. parseHive reads one line at a time, takes quoted
// names apart, splits key paths and hangs each key under a parent found in a map of the paths read
// so far. serializeHive walks the tree and writes the same records, parents first, so its text
// meets the order the parser demands. Name lookups in the tree and the parser's duplicate tests
// share one ASCII case folding, so both agree on which names are equal.
constexpr std::string_view kHeader = "vhregistry 1";
constexpr std::string_view kEnd = "end";

// Folds ASCII letters alone and ignores the locale; bytes of multi-byte UTF-8 characters pass
// unchanged, so accented letters that differ in case stay different names.
char foldChar(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

std::string folded(std::string_view name)
{
    std::string out(name);
    for (char& c : out)
        c = foldChar(c);
    return out;
}

// Takes an unsigned char because a plain char may be signed, and bytes from 0x80 up would then
// count as below 0x20. Escaping the newline keeps a record on one line; escaping the quote lets
// the reader stop at the next one.
bool mustEscape(unsigned char c)
{
    return c < 0x20 || c == 0x7F || c == '%' || c == '"';
}

const char kHexDigits[] = "0123456789abcdef";

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

void appendQuoted(std::string& out, std::string_view name)
{
    out += '"';
    for (char ch : name) {
        auto c = static_cast<unsigned char>(ch);
        if (mustEscape(c)) {
            out += '%';
            out += kHexDigits[c >> 4];
            out += kHexDigits[c & 0xF];
        } else {
            out += ch;
        }
    }
    out += '"';
}

// Reads a quoted, escaped name at the start of `rest` and moves past it.
bool takeQuoted(std::string_view& rest, std::string& out, std::string& error)
{
    if (rest.empty() || rest.front() != '"') {
        error = "expected a quoted name";
        return false;
    }
    // A quote inside a name is stored as %22, so the next quote must be the closing one.
    size_t close = rest.find('"', 1);
    if (close == std::string_view::npos) {
        error = "unterminated name";
        return false;
    }
    std::string_view raw = rest.substr(1, close - 1);
    out.clear();
    for (size_t i = 0; i < raw.size(); ++i) {
        auto c = static_cast<unsigned char>(raw[i]);
        if (c == '%') {
            // Both digits must lie inside the name: for "%41" the size is 3 and 0 + 2 < 3 holds,
            // giving 'A', while "%4" fails. A bad first digit leaves lo at -1 too, so one test
            // covers both.
            int hi = i + 2 < raw.size() ? hexValue(raw[i + 1]) : -1;
            int lo = hi >= 0 ? hexValue(raw[i + 2]) : -1;
            if (lo < 0) {
                error = "bad escape in name";
                return false;
            }
            out += static_cast<char>(hi << 4 | lo);
            i += 2;
        } else if (mustEscape(c)) {
            error = "control character in name";
            return false;
        } else {
            out += raw[i];
        }
    }
    // The text moves forward only on success; what remains starts right after the closing quote.
    rest.remove_prefix(close + 1);
    return true;
}

bool parseType(std::string_view text, uint32_t& type)
{
    // Ten digits are enough for 4294967295 and cannot overflow the 64-bit sum; 9999999999 passes
    // here and is refused by the range test below.
    if (text.empty() || text.size() > 10)
        return false;
    uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + static_cast<uint64_t>(c - '0');
    }
    if (v > UINT32_MAX)
        return false;
    type = static_cast<uint32_t>(v);
    return true;
}

bool parseHex(std::string_view text, std::vector<uint8_t>& data)
{
    data.clear();
    if (text == "-")
        return true;
    // Empty data has to be written as "-", so a line cut off just before its data is not taken for
    // an empty value.
    if (text.empty() || text.size() % 2 != 0)
        return false;
    data.reserve(text.size() / 2);
    for (size_t i = 0; i < text.size(); i += 2) {
        int hi = hexValue(text[i]);
        int lo = hexValue(text[i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        data.push_back(static_cast<uint8_t>(hi << 4 | lo));
    }
    return true;
}

} // namespace

Node* Node::child(std::string_view childName)
{
    for (auto& c : children)
        if (sameName(c->name, childName))
            return c.get();
    return nullptr;
}

const Node* Node::child(std::string_view childName) const
{
    return const_cast<Node*>(this)->child(childName);
}

// The pointer goes straight into the values vector, so adding or removing values can invalidate
// it.
NamedValue* Node::value(std::string_view valueName)
{
    for (auto& v : values)
        if (sameName(v.name, valueName))
            return &v;
    return nullptr;
}

const NamedValue* Node::value(std::string_view valueName) const
{
    return const_cast<Node*>(this)->value(valueName);
}

// Does not look for an existing child of that name, nor for a backslash in it, which would read
// back as two levels; the caller checks both. The returned reference survives later additions,
// since each node has its own heap allocation and only the pointers move.
Node& Node::addChild(std::string childName)
{
    children.push_back(std::make_unique<Node>());
    children.back()->name = std::move(childName);
    return *children.back();
}

bool sameName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (foldChar(a[i]) != foldChar(b[i]))
            return false;
    return true;
}

bool splitPath(std::string_view path, std::vector<std::string>& names)
{
    names.clear();
    if (path.empty() || path == "\\")
        return true;
    if (path.front() == '\\')
        path.remove_prefix(1);
    if (!path.empty() && path.back() == '\\')
        path.remove_suffix(1);
    // Two backslashes alone end up empty here and are refused, unlike a single one, which is the
    // root.
    if (path.empty())
        return false;
    if (path.find('\0') != std::string_view::npos)
        return false;
    size_t start = 0;
    for (;;) {
        size_t sep = path.find('\\', start);
        std::string_view name = path.substr(start, sep == std::string_view::npos ? sep : sep - start);
        // The count is tested before the name is added, so 512 names pass and a 513th is refused.
        // Destroying a tree recurses through its children, so this limit bounds that stack use as
        // well.
        if (name.empty() || names.size() >= kMaxDepth) {
            names.clear();
            return false;
        }
        names.emplace_back(name);
        if (sep == std::string_view::npos)
            return true;
        start = sep + 1;
    }
}

std::string joinPath(const std::vector<std::string>& names)
{
    std::string out;
    for (const auto& name : names) {
        if (!out.empty())
            out += '\\';
        out += name;
    }
    return out;
}

bool validValueName(std::string_view name)
{
    return name.find('\0') == std::string_view::npos;
}

// On failure the root may already hold the keys and values read before the bad line, so the caller
// must drop it.
bool parseHive(std::string_view text, Node& root, std::string& error)
{
    std::unordered_map<std::string, Node*> keysByPath; // folded path -> key
    std::unordered_set<std::string> valuesOfKey;       // folded names of the current key's values
    Node* current = nullptr;
    bool ended = false;
    size_t lineNo = 0;
    size_t pos = 0;

    // May be called with `error` itself as the argument: the new text is fully built before it is
    // assigned.
    auto fail = [&](const std::string& what) {
        error = "line " + std::to_string(lineNo) + ": " + what;
        return false;
    };

    while (pos < text.size()) {
        size_t eol = text.find('\n', pos);
        std::string_view line = text.substr(pos, eol == std::string_view::npos ? eol : eol - pos);
        pos = eol == std::string_view::npos ? text.size() : eol + 1;
        ++lineNo;

        if (ended)
            return fail("text after the end of the hive");
        if (lineNo == 1) {
            if (line != kHeader)
                return fail("not a registry hive file (or a version this program does not read)");
            continue;
        }
        if (line == kEnd) {
            ended = true;
            continue;
        }
        size_t space = line.find(' ');
        std::string_view tag = line.substr(0, space);
        std::string_view rest = space == std::string_view::npos ? std::string_view() : line.substr(space + 1);

        if (tag == "key") {
            std::string path;
            if (!takeQuoted(rest, path, error))
                return fail(error);
            if (!rest.empty())
                return fail("unexpected text after the key's path");
            std::vector<std::string> names;
            // The root is accepted only as "", so a lone backslash, which also splits into no
            // names, is refused.
            if (!splitPath(path, names) || (names.empty() && !path.empty()))
                return fail("malformed key path");
            if (!current) {
                if (!names.empty())
                    return fail("the hive does not start with its root key");
                current = &root;
                keysByPath.emplace(std::string(), &root);
                valuesOfKey.clear();
                continue;
            }
            if (names.empty())
                return fail("root key listed twice");
            // Splitting and joining again drops an outer backslash, and folding drops case, so
            // "Software\" after "SOFTWARE" counts as the same key.
            std::string key = folded(joinPath(names));
            if (keysByPath.count(key))
                return fail("key listed twice");
            std::vector<std::string> parentNames(names.begin(), names.end() - 1);
            // The parent may be anywhere earlier in the file, not just on the line before. For
            // "A\B\C" the lookup is "A\B"; for "A" it is the empty path, registered with the root.
            auto parent = keysByPath.find(folded(joinPath(parentNames)));
            if (parent == keysByPath.end())
                return fail("key listed before its parent");
            current = &parent->second->addChild(std::move(names.back()));
            keysByPath.emplace(std::move(key), current);
            valuesOfKey.clear();
        } else if (tag == "value") {
            if (!current)
                return fail("value outside a key");
            NamedValue v;
            if (!takeQuoted(rest, v.name, error))
                return fail(error);
            if (!validValueName(v.name))
                return fail("NUL in value name");
            if (rest.empty() || rest.front() != ' ')
                return fail("missing value type");
            rest.remove_prefix(1);
            size_t sep = rest.find(' ');
            if (sep == std::string_view::npos)
                return fail("missing value data");
            uint32_t type = 0;
            if (!parseType(rest.substr(0, sep), type))
                return fail("bad value type");
            // Numbers without an enumerator are kept as they are and written back unchanged, so a
            // value of an unlisted type survives a rewrite.
            v.value.type = static_cast<Type>(type);
            if (!parseHex(rest.substr(sep + 1), v.value.data))
                return fail("bad value data");
            // The set spares a scan of all earlier values for each new one. It is emptied at each
            // key record, so equal names under different keys do not clash.
            if (!valuesOfKey.insert(folded(v.name)).second)
                return fail("value listed twice");
            current->values.push_back(std::move(v));
        } else {
            return fail("unknown record");
        }
    }
    if (!ended) {
        lineNo = lineNo ? lineNo : 1;
        return fail("the hive file is truncated (no end record)");
    }
    if (!current)
        return fail("the hive has no root key");
    return true;
}

std::string serializeHive(const Node& root)
{
    std::string out(kHeader);
    out += '\n';
    // Depth-first with an explicit stack: parents before children, children in order.
    struct Item {
        const Node* node;
        std::string path;
    };
    std::vector<Item> stack;
    stack.push_back({&root, std::string()});
    while (!stack.empty()) {
        // Moved out before the pop because the pushes below may reallocate the stack, which would
        // leave a reference into it dangling.
        Item item = std::move(stack.back());
        stack.pop_back();
        out += "key ";
        appendQuoted(out, item.path);
        out += '\n';
        for (const auto& v : item.node->values) {
            out += "value ";
            appendQuoted(out, v.name);
            out += ' ';
            out += std::to_string(static_cast<uint32_t>(v.value.type));
            out += ' ';
            if (v.value.data.empty())
                out += '-';
            for (uint8_t b : v.value.data) {
                out += kHexDigits[b >> 4];
                out += kHexDigits[b & 0xF];
            }
            out += '\n';
        }
        const auto& children = item.node->children;
        // Pushed in reverse so that the first child is popped first: for children A and B, A and
        // everything under it is written before B, which keeps creation order across a save and a
        // load.
        for (auto it = children.rbegin(); it != children.rend(); ++it) {
            // Children of the root get no leading backslash, so paths come out in the same form as
            // joinPath gives.
            std::string path = item.path.empty() ? (*it)->name : item.path + '\\' + (*it)->name;
            stack.push_back({it->get(), std::move(path)});
        }
    }
    out += kEnd;
    out += '\n';
    return out;
}

} // namespace vhreg::detail
