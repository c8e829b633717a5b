// Parsing of one register-access command line, in the console's calling order.
#include "RegisterAccessCommandParser.h"

#include "ExceptionSource.h"
#include "StringUtility.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Turns one console line into a function code, a type, an address, a count and the data bytes,
// each worked out on request from the tokens the base class split. GetType must run before
// GetBytes and GetBuffer: it records where the count stands and whether a type option was given,
// and both raise RuntimeException until it has. GetBuffer gathers the data in a local vector and
// copies it out only after the checks have passed. Input that cannot be used raises
// InvalidParameterException.
const char* const kNoValue = "Invalid command: no value passed in.";

bool StartsWithHexPrefix(const std::string& upper)
{
    return upper.size() >= 2 && upper[0] == '0' && upper[1] == 'X';
}

// Knows upper-case letters only, so callers pass text through ToUpper first; -1 marks anything
// else.
int DigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// A checked upper-case value in base 16 (a leading "0X" skipped) or 10. Numbers past 32 bits are
// refused: saturating them would address register 0xFFFFFFFF or write all ones.
uint32_t ConvertNumber(const std::string& upper, int base, const std::string& prefix)
{
    size_t i = base == 16 && StartsWithHexPrefix(upper) ? 2 : 0;
    uint64_t value = 0;
    for (; i < upper.size(); ++i) {
        const int digit = DigitValue(upper[i]);
        // DigitValue also accepts A to F in base 10, so the comparison with the base is what
        // refuses "1F" as a decimal number.
        if (digit < 0 || digit >= base)
            VHL_THROW(InvalidParameterException,
                      prefix + (base == 16 ? ": value contains non-hexadecimal digits"
                                           : ": value contains non-decimal digits"));
        // "1F" in base 16 gives 1, then 1 * 16 + 15 = 31.
        value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
        // Tested after each digit, so the value is at most 0xFFFFFFFF before the next
        // multiplication and the 64-bit arithmetic cannot overflow.
        if (value > 0xFFFFFFFFull)
            VHL_THROW(InvalidParameterException, prefix + ": value out of range");
    }
    return static_cast<uint32_t>(value);
}

// A number that is hexadecimal with the "0X" prefix and decimal without it.
uint32_t ConvertPrefixedNumber(const std::string& upper, const std::string& prefix)
{
    if (StartsWithHexPrefix(upper)) {
        CheckHexDigits(upper, prefix);
        return ConvertNumber(upper, 16, prefix);
    }
    CheckDecDigits(upper, prefix);
    return ConvertNumber(upper, 10, prefix);
}

// Refuses data of more bytes than the buffer holds, before anything is built or stored.
void CheckCapacity(uint64_t count, uint64_t capacity)
{
    if (count > capacity)
        VHL_THROW(InvalidParameterException, ByteLimitMessage(count, capacity));
}

// A single hexadecimal data array: digit pairs, most significant first; an odd count gets a "0"
// digit at its end. With a requested count R the array is zero-padded at its front to R bytes, or
// cut to its first R bytes.
std::vector<uint8_t> SingleArray(const std::string& item, uint64_t requested, uint64_t capacity)
{
    std::string digits = ToUpper(item);
    CheckHexDigits(digits, "Invalid command data");
    if (StartsWithHexPrefix(digits))
        digits.erase(0, 2);
    // "ABC" becomes "ABC0" and gives the bytes AB C0, not 0A BC.
    if (digits.size() % 2)
        digits += '0';
    const uint64_t pairs = digits.size() / 2;
    const uint64_t count = requested > 0 ? requested : pairs;
    // Must come before the allocation: the requested count is typed by the user and can be as
    // large as 0xFFFFFFFF.
    CheckCapacity(count, capacity);
    std::vector<uint8_t> bytes(count, 0);
    // With padding the digits land at the end; otherwise the first `count` pairs are taken.
    const uint64_t first = count > pairs ? count - pairs : 0;
    // For "ABCD" and a requested count of 4, first is 2 and the result is 00 00 AB CD; with a
    // count of 1 it is AB alone.
    for (uint64_t i = first; i < count; ++i) {
        const size_t at = static_cast<size_t>(2 * (i - first));
        bytes[i] = static_cast<uint8_t>(DigitValue(digits[at]) * 16 + DigitValue(digits[at + 1]));
    }
    // Empty for a bare "0x" without a requested count; GetBuffer refuses that.
    return bytes;
}

// Several items, one byte each (the low eight bits of each value). With a requested count R the
// bytes are zero-padded at their front to R, or cut to the first R items.
std::vector<uint8_t> ItemArray(const CCommandParser& items, uint64_t requested, uint64_t capacity)
{
    const uint64_t n = items.GetTokenCount();
    const uint64_t count = requested > 0 ? requested : n;
    CheckCapacity(count, capacity);
    std::vector<uint8_t> bytes(count, 0);
    // Items 1 2 3 with a requested count of 5 give 00 00 01 02 03; with 2 they give 01 02, and the
    // third item is not even checked.
    const uint64_t padding = count > n ? count - n : 0;
    for (uint64_t i = padding; i < count; ++i) {
        const std::string value = ToUpper(items.GetToken(static_cast<int>(i - padding)));
        CheckHexDigits(value, "Invalid command data");
        // 1FF is stored as FF, but an item past 32 bits is still refused by ConvertNumber.
        bytes[i] = static_cast<uint8_t>(ConvertNumber(value, 16, "Invalid command data") & 0xFF);
    }
    return bytes;
}

// The tokens from `first` on, each followed by the separator (`trailing`) or between each two.
std::string JoinTokens(const CCommandParser& parser, int first, bool trailing)
{
    std::string joined;
    // Yields an empty text when `first` is past the last token, which is how GetBuffer notices
    // missing data. A run of delimiters in the typed line comes back as one space, since no token
    // is empty.
    for (int i = first; parser.IsValidIndex(i); ++i) {
        if (!trailing && i > first)
            joined += ' ';
        joined += parser.GetToken(i);
        if (trailing)
            joined += ' ';
    }
    return joined;
}

} // namespace

bool IsRegAccessWrite(int function)
{
    return function == RegFunctionWriteCamera || function == RegFunctionWriteGrabber;
}

bool IsRegAccessRead(int function)
{
    return function == RegFunctionReadCamera || function == RegFunctionReadGrabber;
}

void CheckDecDigits(const std::string& value, const std::string& prefix)
{
    if (!IsDecimalString(value))
        VHL_THROW(InvalidParameterException, prefix + ": value contains non-decimal digits");
}

void CheckHexDigits(const std::string& value, const std::string& prefix)
{
    const std::string rest = StartsWithHexPrefix(value) ? value.substr(2) : value;
    if (!IsHexString(rest))
        VHL_THROW(InvalidParameterException, prefix + ": value contains non-hexadecimal digits");
}

std::string ByteLimitMessage(uint64_t count, uint64_t limit)
{
    // The fixed text takes 75 characters and two 64-bit numbers up to 20 digits each, so 115 plus
    // the terminator fit.
    char text[128];
    std::snprintf(text, sizeof text,
                  "Invalid command: number of bytes specified (%llu) is greater than the limit (%llu).",
                  static_cast<unsigned long long>(count), static_cast<unsigned long long>(limit));
    return text;
}

CRegAccessCommandParser::CRegAccessCommandParser(const std::string& command, const std::string& delimiters)
    : CCommandParser(command, delimiters)
{
}

CRegAccessCommandParser::~CRegAccessCommandParser() = default;

int CRegAccessCommandParser::GetFunction() const
{
    static const struct {
        const char* keyword;
        int code;
    } kKeywords[] = {
        {"W", RegFunctionWriteCamera}, {"R", RegFunctionReadCamera}, {"S", RegFunctionWriteGrabber},
        {"G", RegFunctionReadGrabber}, {"CLEAR", RegFunctionClear},  {"CLS", RegFunctionClear},
        {"H", RegFunctionHelp},        {"-H", RegFunctionHelp},      {"HELP", RegFunctionHelp},
        {"-HELP", RegFunctionHelp},    {"--HELP", RegFunctionHelp},
    };
    // The keywords are upper case, so "w" and "clear" match too. An empty line gives an empty
    // token, which matches none of them.
    const std::string first = ToUpper(GetToken(0));
    for (const auto& k : kKeywords)
        if (first == k.keyword)
            return k.code;
    VHL_THROW(InvalidParameterException, "Invalid command.");
}

int CRegAccessCommandParser::GetType(const int& function)
{
    // The type option follows the command and the address, at index 2; a "-b" and its value push
    // it to 4, as in "W 10 -b 4 -a 01".
    int typeIndex = 2;
    if (GetTokenCount() >= 3 && ToUpper(GetToken(2)) == "-B") {
        m_byteCountIndex = 3;
        typeIndex = 4;
    }
    int type = RegTypeUnknown;
    if (IsValidIndex(typeIndex)) {
        // Set for whatever token stands here and taken back below if it turns out to be no option.
        m_explicitType = true;
        const std::string option = ToUpper(GetToken(typeIndex));
        if (option == "-U") {
            type = RegTypeUnsignedInt;
        } else if (option == "-S") {
            type = RegTypeString;
        } else if (option == "-A") {
            type = RegTypeByteArray;
        } else {
            // No type option: for a write this token is the data.
            m_explicitType = false;
            // A token has at least one character, so [0] exists: "abc" in quotation marks is taken
            // as a string, 01 as a byte array. For a read the type stays unknown and gets its
            // default below.
            if (IsRegAccessWrite(function))
                type = GetToken(typeIndex)[0] == '"' ? RegTypeString : RegTypeByteArray;
        }
    }
    // "R 10" reads an unsigned int, "R 10 -b 8" a byte array.
    if (type == RegTypeUnknown && IsRegAccessRead(function))
        type = m_byteCountIndex == 3 ? RegTypeByteArray : RegTypeUnsignedInt;
    m_typeAssessed = true;
    return type;
}

uint32_t CRegAccessCommandParser::GetAddress() const
{
    std::string address = ToUpper(GetToken(1));
    if (StartsWithHexPrefix(address))
        address.erase(0, 2);
    // Tested after the prefix is removed, so that a bare "0x" is refused like a missing address;
    // the digit check passes an empty text, and the conversion would make it address 0.
    if (address.empty())
        VHL_THROW(InvalidParameterException, "Invalid command: no value passed in for the address.");
    CheckHexDigits(address, "Invalid command address");
    return ConvertNumber(address, 16, "Invalid command address");
}

uint32_t CRegAccessCommandParser::GetBytes(const int& function, const int& type) const
{
    CheckTypeAssessed();
    if (m_byteCountIndex < 0) {
        if (IsRegAccessRead(function) && (type == RegTypeByteArray || type == RegTypeString))
            VHL_THROW(InvalidParameterException, "Invalid command: the \"-b\" option must be specified when "
                                                 "reading a string or a byte array.");
        // GetBuffer takes a count of 0 to mean that the data alone set the length.
        return 0;
    }
    // When "-b" is the last token this index is out of range, and the empty text leads to the
    // error below.
    const std::string value = ToUpper(GetToken(m_byteCountIndex));
    if (value.empty())
        VHL_THROW(InvalidParameterException, "Invalid command byte length: no value passed in.");
    return ConvertPrefixedNumber(value, "Invalid command byte length.");
}

void CRegAccessCommandParser::GetBuffer(const int& function, const int& type, unsigned char* buffer,
                                        uint64_t capacity, uint64_t& count) const
{
    CheckTypeAssessed();
    if (!IsRegAccessWrite(function))
        return;
    // `count` carries the request in and the result out: it is saved, then zeroed, so a refusal
    // from here on leaves 0 behind.
    const uint64_t requested = count;
    count = 0;
    if (buffer == nullptr)
        VHL_THROW(InvalidParameterException, "Invalid pointer to buffer.");
    // Data start at 2 in "W 10 01", at 3 in "W 10 -a 01" and at 5 in "W 10 -b 4 -a 01".
    const int dataIndex = (m_byteCountIndex == 3 ? 4 : 2) + (m_explicitType ? 1 : 0);
    std::vector<uint8_t> bytes;
    switch (type) {
    case RegTypeUnsignedInt: {
        // GetType reports an unsigned int write only for an explicit "-u", so the value stands
        // right after that option. The requested count plays no part: four bytes are stored.
        const int datumIndex = m_byteCountIndex == 3 ? 5 : 3;
        const std::string datum = ToUpper(GetToken(datumIndex));
        if (datum.empty())
            VHL_THROW(InvalidParameterException, kNoValue);
        if (!GetToken(datumIndex + 1).empty())
            VHL_THROW(InvalidParameterException, "Invalid command: too many arguments.");
        const uint32_t value = ConvertPrefixedNumber(datum, "Invalid command unsigned int value");
        // The camera takes the value most significant byte first, the frame grabber least first.
        for (int i = 0; i < 4; ++i) {
            // 0x12345678 goes out as 12 34 56 78 to the camera and as 78 56 34 12 to the grabber.
            const int shift = function == RegFunctionWriteCamera ? 24 - 8 * i : 8 * i;
            bytes.push_back(static_cast<uint8_t>(value >> shift));
        }
        CheckCapacity(bytes.size(), capacity);
        break;
    }
    case RegTypeByteArray: {
        // Joined and split again because commas and semicolons separate items here as well:
        // "01,02;03" is one token of a line split at spaces, but three items.
        const CCommandParser items(JoinTokens(*this, dataIndex, true), " ,;");
        if (items.GetTokenCount() == 0)
            VHL_THROW(InvalidParameterException, "Invalid command: no byte array passed in.");
        // The number of items changes the meaning: "1234" alone gives the two bytes 12 34, while
        // "1234 5" gives one byte per item, 34 05.
        bytes = items.GetTokenCount() == 1 ? SingleArray(items.GetToken(0), requested, capacity)
                                           : ItemArray(items, requested, capacity);
        break;
    }
    case RegTypeString: {
        std::string text = JoinTokens(*this, dataIndex, false);
        if (text.empty())
            VHL_THROW(InvalidParameterException, "Invalid command: empty string passed in.");
        if (text.front() != '"' || text.back() != '"')
            VHL_THROW(InvalidParameterException,
                      "Invalid command: string must be surrounded by double quotation marks.");
        // A lone quotation mark passes the test above as both first and last character, and counts
        // as an empty text.
        text = text.size() >= 2 ? text.substr(1, text.size() - 2) : std::string();
        // Unlike the arrays, a string is padded at its end and never cut: "abc" with a count of 5
        // gives 61 62 63 00 00, with a count of 2 still three bytes.
        const uint64_t length = requested > text.size() ? requested : text.size();
        CheckCapacity(length, capacity);
        bytes.assign(text.begin(), text.end());
        bytes.resize(length, 0);
        break;
    }
    // A write without data arrives here with an unknown type and is refused below.
    default:
        break;
    }
    // Nothing to write: the buffer would still hold an earlier command's bytes.
    if (bytes.empty())
        VHL_THROW(InvalidParameterException, kNoValue);
    // Each case has compared its length with the capacity, so the copy stays within the buffer.
    std::memcpy(buffer, bytes.data(), bytes.size());
    count = bytes.size();
}

void CRegAccessCommandParser::CheckTypeAssessed() const
{
    // Without this check, the initial index of -1 would pass for a command without "-b".
    if (!m_typeAssessed)
        VHL_THROW(RuntimeException,
                  "Command type must be assessed prior to retrieving other elements from the command.");
}
