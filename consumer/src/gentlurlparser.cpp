// GenTL port URL parser: the local form (register range of the port) and the file form.
#include "GenTLURLParser.h"

#include "ExceptionSource.h"
#include "StringUtility.h"

#include <cctype>

namespace {

// ParseLocal and ParseFile each split a whole URL into the parser's members, both starting with
// ReadScheme. A different scheme makes them return false, while a URL of the right scheme that
// lacks a part throws InvalidParameterException through Refuse. Members are written as the parts
// are read, so after a refusal some may already hold values of the refused URL.
[[noreturn]] void Refuse(const char* function, int line, const std::string& text, const std::string& url)
{
    throw Varnholt::CExceptionSource(function, __FILE__, line, "InvalidParameterException")
        .Create<Varnholt::InvalidParameterException>(text + url);
}

// An optional 0x prefix, then hexadecimal digits up to the first other character; 0 when none.
// More digits than 64 bits hold are refused rather than wrapped.
bool ReadHex(const std::string& text, uint64_t& value)
{
    size_t i = 0;
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        i = 2;
    value = 0;
    for (; i < text.size() && std::isxdigit(static_cast<unsigned char>(text[i])); ++i) {
        // The next digit shifts the value by four bits, so the top four must still be empty.
        // Sixteen digits fit, a seventeenth after a non-zero first one is refused, and leading
        // zeros cost nothing.
        if (value >> 60)
            return false;
        const char c = text[i];
        const unsigned digit =
            std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (std::toupper(c) - 'A' + 10);
        value = (value << 4) | digit;
    }
    return true;
}

bool IsDriveStart(const std::string& rest)
{
    // Expects the path with its leading slashes already removed, as ReadScheme leaves it.
    return rest.size() >= 2 && std::isalpha(static_cast<unsigned char>(rest[0])) &&
           (rest[1] == ':' || rest[1] == '|');
}

} // namespace

bool CGenTLURLParser::ReadScheme(const std::string& url, const char* wanted, const char* function,
                                 size_t& rest, size_t& slashes)
{
    const size_t colon = url.find(':');
    if (colon == std::string::npos)
        Refuse(function, __LINE__, "No scheme found in URL: ", url);
    // Stored before the comparison, so m_scheme changes even when false is returned; `wanted` must
    // be in upper case.
    m_scheme = ToUpper(url.substr(0, colon));
    if (m_scheme != wanted)
        return false;
    rest = url.find_first_not_of('/', colon + 1);
    // With nothing but slashes left, rest becomes the URL's size, which keeps the later substr
    // calls in range.
    if (rest == std::string::npos)
        rest = url.size();
    slashes = rest - (colon + 1);
    return true;
}

bool CGenTLURLParser::ParseLocal(const std::string& url)
{
    static const char* const kFunction = "CGenTLURLParser::ParseLocal";
    size_t start = 0, slashes = 0;
    if (!ReadScheme(url, "LOCAL", kFunction, start, slashes))
        return false;

    const size_t nameEnd = url.find(';', start);
    if (nameEnd == std::string::npos)
        Refuse(kFunction, __LINE__, "No filename found in URL: ", url);
    const std::string name = url.substr(start, nameEnd - start);
    // The last dot counts: "cam.v2.xml" gives "cam.v2" and "xml".
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos)
        Refuse(kFunction, __LINE__, "No extension found in URL's filename: ", url);
    m_fileName = name.substr(0, dot);
    m_extension = name.substr(dot + 1);

    const size_t addressEnd = url.find(';', nameEnd + 1);
    if (addressEnd == std::string::npos)
        Refuse(kFunction, __LINE__, "No address found in URL: ", url);
    // An empty field is accepted and reads as 0, here and for the length below.
    if (!ReadHex(url.substr(nameEnd + 1, addressEnd - nameEnd - 1), m_address))
        Refuse(kFunction, __LINE__, "Address out of range in URL: ", url);

    // "Local:cam.xml;F000;3BF?SchemaVersion=1.1.0" gives address 0xF000 and length 0x3BF; without
    // the suffix the length field runs to the URL's end.
    const size_t suffix = url.find("?SchemaVersion=", addressEnd + 1);
    const size_t lengthEnd = suffix == std::string::npos ? url.size() : suffix;
    if (!ReadHex(url.substr(addressEnd + 1, lengthEnd - addressEnd - 1), m_length))
        Refuse(kFunction, __LINE__, "Length out of range in URL: ", url);
    return true;
}

bool CGenTLURLParser::ParseFile(const std::string& url)
{
    static const char* const kFunction = "CGenTLURLParser::ParseFile";
    size_t start = 0, slashes = 0;
    if (!ReadScheme(url, "FILE", kFunction, start, slashes))
        return false;

    // The query is cut off before the search for the extension, since the dots of a version such
    // as "1.1.0" would otherwise be found first.
    const size_t query = url.find('?', start);
    std::string path = url.substr(start, query == std::string::npos ? std::string::npos : query - start);
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos)
        Refuse(kFunction, __LINE__, "No extension found in URL's filename: ", url);
    // An absolute path keeps one leading slash ("file:///dir/cam.xml" is /dir/cam.xml); a drive
    // path ("file:///C|/dir/cam.xml") starts at its letter.
    const std::string lead = slashes > 0 && !IsDriveStart(path) ? "/" : "";
    m_fileName = lead + path.substr(0, dot);
    m_extension = path.substr(dot + 1);
    // Each bar in the name is replaced, not only the drive's: "C|/dir/cam" becomes "C:/dir/cam".
    // The extension is left as it is.
    for (char& c : m_fileName)
        if (c == '|')
            c = ':';
    return true;
}
