// The register-access command language: one table of command lines with what the parser yields in
// the console's calling order, the console model's own checks, the failures' throw sites, and the
// help text.
#include "CommandLine/CommandLineHelp.h"
#include "CommandLine/CommandLineModel.h"
#include "CommandLine/RegisterAccessCommandParser.h"
#include "QualifiedError.h"
#include "VHLExceptions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// What one command line produced. Fields set before a failure keep their values, while those after
// it stay at their defaults.
struct Outcome {
    // The table uses the plain numbers: 1 for "w", 2 for "r", 3 for "s", 4 for "g", 5 for clear
    // and 6 for help.
    int code = 0;
    // 1 is an unsigned integer, 2 a byte array, 3 a string; 0 remains for clear and help, which
    // have no type.
    int type = 0;
    uint32_t address = 0;
    uint64_t count = 0;
    Bytes bytes; // what a write stored
    std::string error;
    // Covers the bytes beyond the stored data, or the entire buffer after a read or a failed line.
    bool untouched = true; // the buffer kept its filler
};

// The parser driven as the console drives it, into a buffer of `capacity` bytes.
Outcome Parse(const std::string& line, uint64_t capacity = 1024)
{
    Outcome o;
    // The filler makes stray stores visible: any byte that no longer reads 0xEE was written by the
    // parser.
    Bytes buffer(capacity, 0xEE);
    try {
        CRegAccessCommandParser parser(line, " ");
        o.code = parser.GetFunction();
        // Clear and help take no type, address or data, so the remaining calls are skipped and any
        // further words on the line are ignored.
        if (o.code == RegFunctionClear || o.code == RegFunctionHelp)
            return o;
        // Has to come before GetBytes and GetBuffer, which throw as long as the type has not been
        // assessed.
        o.type = parser.GetType(o.code);
        o.address = parser.GetAddress();
        o.count = parser.GetBytes(o.code, o.type);
        // The count is compared with the table after this call. For a write it is then the number
        // of bytes stored, which need not be the "-b" value.
        parser.GetBuffer(o.code, o.type, buffer.data(), capacity, o.count);
        // The copy relies on the count being within the capacity, which holds because GetBuffer
        // throws for larger data before getting here. Reads store nothing, so their bytes stay
        // empty.
        if (IsRegAccessWrite(o.code))
            o.bytes.assign(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(o.count));
    } catch (const Varnholt::CVHLException& e) {
        // Only the library's own exceptions become an outcome; anything else escapes and fails the
        // test.
        o.error = e.what();
    }
    // Starts behind the bytes a write reported. After a failure none were reported, so the check
    // covers the whole buffer and shows that a refused line stored nothing.
    for (uint8_t b : Bytes(buffer.begin() + static_cast<std::ptrdiff_t>(o.bytes.size()), buffer.end()))
        o.untouched = o.untouched && b == 0xEE;
    return o;
}

// One expected result. A non-empty error means that the line must fail, and then the other
// expectations are not compared.
struct Row {
    std::string line;
    int code;
    int type;
    uint32_t address;
    uint64_t count;
    Bytes bytes;
    std::string error;
};

// Reads leave out the bytes, which then are expected to be empty. The braces below fill the row by
// position, so they must follow the order of its fields.
Row Yields(std::string line, int code, int type, uint32_t address, uint64_t count, Bytes bytes = {})
{
    return {std::move(line), code, type, address, count, std::move(bytes), {}};
}
// The zeros are only placeholders: the loop moves on after checking the error and the buffer.
Row Fails(std::string line, std::string error)
{
    return {std::move(line), 0, 0, 0, 0, {}, std::move(error)};
}

// The bytes of a string followed by padding: Text("User ID", 9) gives 7 + 9 = 16 bytes, as a write
// with "-b 16" should.
Bytes Text(const std::string& s, size_t zeros = 0)
{
    Bytes b(s.begin(), s.end());
    b.resize(b.size() + zeros, 0);
    return b;
}

const std::string kNoValue = "Invalid command: no value passed in.";
const std::string kQuotes = "Invalid command: string must be surrounded by double quotation marks.";
const std::string kNeedB =
    "Invalid command: the \"-b\" option must be specified when reading a string or a byte array.";

} // namespace

// Without a type option, a read is an unsigned integer, or a byte array once "-b" is given. A
// write is a string if its data are quoted and a byte array otherwise.
TEST(RegisterAccessLanguage, LinesGiveTheirCommandOrTheirFailure)
{
    // Two hexadecimal digits make a byte: 2048 digits fill the 1024-byte buffer exactly, and 2050
    // give 1025 bytes, one too many.
    const std::string kilobyte(2048, 'A'), kilobyteAndOne(2050, 'A');
    // A larger "-b" pads strings with zeros behind and arrays with zeros in front: "-b 4 -a 1,2"
    // stores 00 00 01 02. A smaller one cuts an array but not a string. Separated array values
    // give one byte each, the low one, so 1FF becomes FF. A single unseparated value is read in
    // pairs from the left and an odd last digit is filled with a zero: 0x1234567 becomes 12 34 56
    // 70, and 5 becomes 50.
    const std::vector<Row> rows = {
        // Reads: case, optional prefix, default types.
        Yields("r 0x3000 -u", 2, 1, 0x3000, 0),
        Yields("R 3000", 2, 1, 0x3000, 0),
        Yields("r 0x20C0 -b 16 -s", 2, 3, 0x20C0, 16),
        Fails("r 0x20C0 -s", kNeedB),
        Yields("r 0x20C0 -b 8", 2, 2, 0x20C0, 8),
        Yields("r 0x3000 -b 0x10 -a", 2, 2, 0x3000, 16),
        Fails("r 0x3000 -b", "Invalid command byte length: no value passed in."),
        Yields("g 10 -u", 4, 1, 0x10, 0),
        // Strings.
        Yields("w 0x20C0 -s \"User ID\"", 1, 3, 0x20C0, 7, Text("User ID")),
        Yields("w 0x20C0 -b 16 -s \"User ID\"", 1, 3, 0x20C0, 16, Text("User ID", 9)),
        Yields("w 0x20C0 -b 2 -s \"User ID\"", 1, 3, 0x20C0, 7, Text("User ID")),
        Yields("w 0x20C0 -s \"a    b  c\"", 1, 3, 0x20C0, 5, Text("a b c")),
        Yields("w 0x20C0 \"<b>\"", 1, 3, 0x20C0, 3, Text("<b>")),
        Fails("w 0x20C0 -s abc", kQuotes),
        Fails("w 0x20C0 -s \"abc", kQuotes),
        Fails("w 0x20C0 -s", "Invalid command: empty string passed in."),
        // Byte arrays.
        Yields("w 0x20C0 -a 55,73,65,72,20,49,44", 1, 2, 0x20C0, 7,
               {0x55, 0x73, 0x65, 0x72, 0x20, 0x49, 0x44}),
        Yields("w 0x20C0 55;73 65", 1, 2, 0x20C0, 3, {0x55, 0x73, 0x65}),
        Yields("w 0x20C0 -b 4 -a 1,2", 1, 2, 0x20C0, 4, {0, 0, 1, 2}),
        Yields("w 0x20C0 -b 2 -a 1,2,3", 1, 2, 0x20C0, 2, {1, 2}),
        Yields("w 0x20C0 -a 1FF,2", 1, 2, 0x20C0, 2, {0xFF, 0x02}),
        Yields("w 0x20C0 -a 0x1234567", 1, 2, 0x20C0, 4, {0x12, 0x34, 0x56, 0x70}),
        Yields("w 0x20C0 -a 5", 1, 2, 0x20C0, 1, {0x50}),
        Yields("w 0x20C0 -b 4 -a ABCD", 1, 2, 0x20C0, 4, {0, 0, 0xAB, 0xCD}),
        Yields("w 0x20C0 -b 1 -a abcd", 1, 2, 0x20C0, 1, {0xAB}),
        Fails("w 0x20C0 -a 1,ZZ", "Invalid command data: value contains non-hexadecimal digits"),
        Fails("w 0x20C0 -a 1,123456789", "Invalid command data: value out of range"),
        Fails("w 0x20C0 -a ,;,", "Invalid command: no byte array passed in."),
        // Unsigned integers: the camera's byte order, the frame grabber's, "-b" ignored.
        Yields("w 0x3000 -u 0x12345678", 1, 1, 0x3000, 4, {0x12, 0x34, 0x56, 0x78}),
        Yields("s 0x3000 -u 0x12345678", 3, 1, 0x3000, 4, {0x78, 0x56, 0x34, 0x12}),
        Yields("w 0x3000 -b 2 -u 10", 1, 1, 0x3000, 4, {0, 0, 0, 0x0A}),
        Yields("w 0x3000 -u 4294967295", 1, 1, 0x3000, 4, {0xFF, 0xFF, 0xFF, 0xFF}),
        Fails("w 0x3000 -u 4294967296", "Invalid command unsigned int value: value out of range"),
        Fails("w 0x3000 -u 0x100000000", "Invalid command unsigned int value: value out of range"),
        Fails("w 0x3000 -u FF", "Invalid command unsigned int value: value contains non-decimal digits"),
        Fails("w 0x3000 -u 0xFG",
              "Invalid command unsigned int value: value contains non-hexadecimal digits"),
        Fails("w 0x3000 -u 5 6", "Invalid command: too many arguments."),
        Fails("w 0x3000 -u", kNoValue),
        // Addresses: hexadecimal, 32 bits.
        Fails("r 0xZZ -u", "Invalid command address: value contains non-hexadecimal digits"),
        Fails("r", "Invalid command: no value passed in for the address."),
        Fails("r 0x", "Invalid command: no value passed in for the address."),
        Yields("r 0xFFFFFFFF", 2, 1, 0xFFFFFFFF, 0),
        Yields("r 80000000", 2, 1, 0x80000000, 0),
        Fails("r 0x123456789", "Invalid command address: value out of range"),
        // Byte counts.
        Fails("r 0 -b 1x -a", "Invalid command byte length.: value contains non-decimal digits"),
        Fails("r 0 -b 0x1G -a", "Invalid command byte length.: value contains non-hexadecimal digits"),
        Fails("r 0 -b 4294967296 -a", "Invalid command byte length.: value out of range"),
        // Keywords.
        Fails("x 0x3000", "Invalid command."),
        Fails("   ", "Invalid command."),
        Fails("", "Invalid command."),
        Yields("cls", 5, 0, 0, 0),
        Yields("Clear 1 2", 5, 0, 0, 0),
        Yields("h", 6, 0, 0, 0),
        Yields("-help", 6, 0, 0, 0),
        Yields("--HELP me", 6, 0, 0, 0),
        // A write that stores no byte would send the buffer's stale bytes.
        Fails("w 0x3000", kNoValue),
        Fails("w 0x3000 -b 4", kNoValue),
        Fails("w 0x3000 -s \"\"", kNoValue),
        Fails("w 0x3000 -s \"", kNoValue),
        Fails("w 0x3000 -a 0x", kNoValue),
        Yields("w 0x3000 -b 2 -s \"\"", 1, 3, 0x3000, 2, {0, 0}),
        Yields("w 0x3000 -b 2 -a 0x", 1, 2, 0x3000, 2, {0, 0}),
        // Data are refused before they pass the buffer's end; up to it they fit.
        Yields("w 0 -a " + kilobyte, 1, 2, 0, 1024, Bytes(1024, 0xAA)),
        Fails("w 0 -a " + kilobyteAndOne,
              "Invalid command: number of bytes specified (1025) is greater than the limit (1024)."),
        Fails("w 0 -b 1025 -a 1,2",
              "Invalid command: number of bytes specified (1025) is greater than the limit (1024)."),
        Fails("w 0 -s \"" + std::string(1025, 'x') + "\"",
              "Invalid command: number of bytes specified (1025) is greater than the limit (1024)."),
        Fails("w 0 -b 4294967295 -a 1",
              "Invalid command: number of bytes specified (4294967295) is greater than the limit (1024)."),
    };
    for (const Row& row : rows) {
        // Cut to 60 characters because the lines at the size limit are over a thousand characters
        // long.
        SCOPED_TRACE(row.line.substr(0, 60));
        const Outcome o = Parse(row.line);
        // Works both ways: a line that should parse expects an empty error, so an unexpected
        // failure shows its message here.
        EXPECT_EQ(o.error, row.error);
        // Checked ahead of the skip below, so that failing lines are covered too.
        EXPECT_TRUE(o.untouched) << "bytes stored past the data";
        if (!row.error.empty())
            continue;
        EXPECT_EQ(o.code, row.code);
        EXPECT_EQ(o.type, row.type);
        EXPECT_EQ(o.address, row.address);
        EXPECT_EQ(o.count, row.count);
        EXPECT_EQ(o.bytes, row.bytes);
    }
}

// Checks what the exceptions carry besides their message, then the calls made out of order or
// without a buffer.
TEST(RegisterAccessLanguage, FailuresNameTheirThrowSite)
{
    try {
        CRegAccessCommandParser("x", " ").GetFunction();
        // Reached only if nothing was thrown; an unexpected success must not pass unnoticed.
        FAIL();
    } catch (const Varnholt::InvalidParameterException& e) {
        EXPECT_STREQ(e.GetFunction(), "CRegAccessCommandParser::GetFunction");
        // Compares a part of the path without its extension, so the folder the sources are built
        // in does not matter.
        EXPECT_NE(std::string(e.GetFile()).find("impl/CommandLine/RegisterAccessCommandParser"),
                  std::string::npos);
        EXPECT_STREQ(e.GetTypeName(), "InvalidParameterException");
    }
    try {
        // The second argument is the lead of the message, which is how one check serves addresses,
        // byte counts and data with different wording.
        CheckHexDigits("0XAG", "Prefix");
        FAIL();
    } catch (const Varnholt::InvalidParameterException& e) {
        EXPECT_STREQ(e.what(), "Prefix: value contains non-hexadecimal digits");
        EXPECT_STREQ(e.GetFunction(), "CheckHexDigits");
    }
    // Bytes and buffer before the type is assessed: the calling-order fault.
    CRegAccessCommandParser parser("w 0 -u 1", " ");
    // The line itself is valid; it fails only because GetType has not been called on this parser
    // yet.
    EXPECT_THROW(parser.GetBytes(1, 1), Varnholt::RuntimeException);
    try {
        uint64_t count = 0;
        unsigned char buffer[4];
        // The same order rule holds for GetBuffer, even with a buffer large enough for the four
        // bytes.
        parser.GetBuffer(1, 1, buffer, sizeof buffer, count);
        FAIL();
    } catch (const Varnholt::RuntimeException& e) {
        EXPECT_STREQ(e.what(),
                     "Command type must be assessed prior to retrieving other elements from the command.");
    }
    // A write into no buffer; a read leaves buffer and count alone.
    const int type = parser.GetType(1);
    uint64_t count = 3;
    try {
        // Four bytes would also exceed a capacity of 0, but the null pointer is what gets
        // reported.
        parser.GetBuffer(1, type, nullptr, 0, count);
        FAIL();
    } catch (const Varnholt::InvalidParameterException& e) {
        EXPECT_STREQ(e.what(), "Invalid pointer to buffer.");
    }
    CRegAccessCommandParser read("r 0 -b 8", " ");
    // Each parser keeps its own state, so the new one needs its type assessed as well.
    const int readType = read.GetType(2);
    count = 8;
    // A read has nothing to store, so the null buffer that made the write throw is accepted here.
    read.GetBuffer(2, readType, nullptr, 0, count);
    EXPECT_EQ(count, 8u);
}

TEST(RegisterAccessLanguage, TokensSplitAtEveryDelimiter)
{
    // Neighbouring delimiters count as one, and those at either end add no empty tokens, which
    // leaves "a", "b" and "c".
    CCommandParser parser(" a,,b ;c ", " ,;");
    ASSERT_EQ(parser.GetTokenCount(), 3u);
    EXPECT_EQ(parser.GetToken(0), "a");
    EXPECT_EQ(parser.GetToken(2), "c");
    // Index 3 is one past the last token. Like -1 it yields an empty string instead of throwing,
    // so a caller that must tell the two apart needs IsValidIndex.
    EXPECT_EQ(parser.GetToken(3), "");
    EXPECT_EQ(parser.GetToken(-1), "");
    EXPECT_FALSE(parser.IsValidIndex(3));
    EXPECT_EQ(CCommandParser("", " ").GetTokenCount(), 0u);
}

namespace {

// One line given to the console model, with its command and type as letters rather than the
// parser's numbers.
struct ModelRow {
    std::string line;
    std::string command;
    std::string type;
    // Address and byte count are compared for lines that access a register, not for help and
    // clear.
    uint64_t address;
    uint64_t bytes;
    // Empty when the line must be accepted.
    std::string error;
};

} // namespace

TEST(RegisterConsoleModel, CommandsAreCheckedAgainstTheByteLimit)
{
    CCommandLineModel model(10);
    // The limit comes from this call and not from the constructor's argument, 10.
    model.SetBufferSize(1024);
    // A read with neither "-b" nor a type gets 4 bytes, and so does an array read with "-b 0".
    // 1024 bytes are exactly at the limit and pass, while 1025 are refused for reads and writes
    // alike.
    const std::vector<ModelRow> rows = {
        {"r 0x1A0 -u", "R", "U", 0x1A0, 4, {}},
        {"r 0x3000", "R", "U", 0x3000, 4, {}},
        // An unsigned integer carries four bytes whatever "-b" says, also past the limit.
        {"r 0x20 -b 16 -u", "R", "U", 0x20, 4, {}},
        {"g 0x20 -b 2000 -u", "G", "U", 0x20, 4, {}},
        {"r 0x20C0 -b 16 -s", "R", "S", 0x20C0, 16, {}},
        {"r 0 -b 1024 -a", "R", "A", 0, 1024, {}},
        {"r 0 -b 0 -a", "R", "A", 0, 4, {}},
        {"r 0 -b 1025 -a", "", "", 0, 0,
         "Invalid command: number of bytes specified (1025) is greater than the limit (1024)."},
        {"w 0 -b 1025 -a 1", "", "", 0, 0,
         "Invalid command: number of bytes specified (1025) is greater than the limit (1024)."},
        {"s 0x10 -u 0x12345678", "S", "U", 0x10, 4, {}},
        {"w 0x10 -s \"ab\"", "W", "S", 0x10, 2, {}},
        {"help", "H", "", 0, 0, {}},
        {"CLS", "C", "", 0, 0, {}},
        {"x", "", "", 0, 0, "Invalid command."},
    };
    // One model serves all rows, so their order matters: a failing row is compared with the
    // command left by the last good row before it, "R" for the first failure.
    for (const ModelRow& row : rows) {
        SCOPED_TRACE(row.line);
        const std::string before = model.GetCommand();
        try {
            model.SetCommandString(QString::fromStdString(row.line));
            // Reached only when the line was accepted, so a row that should have failed is caught
            // here.
            EXPECT_EQ(row.error, "");
            EXPECT_EQ(model.GetCommand(), row.command);
            EXPECT_EQ(model.GetType(), row.type);
            if (row.command != "H" && row.command != "C") {
                EXPECT_EQ(model.GetAddress(), row.address);
                EXPECT_EQ(model.GetBytes(), row.bytes);
            }
        } catch (const CQualifiedError& e) {
            // The parser's failure arrives as the console's error type with its text unchanged.
            EXPECT_EQ(e.GetMessage(), row.error);
            EXPECT_EQ(e.GetSeverity(), ErrorSeverity::Error);
            EXPECT_EQ(model.GetCommand(), before) << "a failed line keeps the last command";
        }
    }
    // The string's bytes are in the buffer.
    model.SetCommandString("w 0x10 -s \"ab\"");
    // The length is given explicitly because only two bytes were written and no terminator may be
    // assumed.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(model.GetBuffer()), 2), "ab");
}

// A new model has a limit but no buffer, so reads and writes fail for different reasons until
// SetBufferSize is called.
TEST(RegisterConsoleModel, TheLimitStartsAtFourAndNeverShrinks)
{
    CCommandLineModel model(10);
    EXPECT_EQ(model.GetByteLimit(), 4);
    EXPECT_EQ(model.GetBuffer(), nullptr);
    try {
        // A read needs no buffer from the parser, but its length is still held to the limit: 5 is
        // more than 4.
        model.SetCommandString("r 0 -b 5 -a");
        FAIL();
    } catch (const CQualifiedError& e) {
        EXPECT_EQ(e.GetMessage(),
                  "Invalid command: number of bytes specified (5) is greater than the limit (4).");
    }
    try {
        // Four bytes are within the starting limit, so it is the absent buffer that stops this
        // write.
        model.SetCommandString("w 0 -u 1");
        FAIL();
    } catch (const CQualifiedError& e) {
        EXPECT_EQ(e.GetMessage(), "Invalid pointer to buffer.");
    }
    model.SetBufferSize(16);
    ASSERT_NE(model.GetBuffer(), nullptr);
    // Asking for less than the present 16 bytes changes nothing.
    model.SetBufferSize(8);
    EXPECT_EQ(model.GetByteLimit(), 16);
    // Uses the full 16 bytes, which would be refused if the request for 8 had taken effect.
    model.SetCommandString("r 0 -b 16 -a");
    EXPECT_EQ(model.GetBytes(), 16u);
}

// Pins the help text exactly. Any change of wording needs a new size and sum here, and new
// expected lines where it touches those spelled out below.
TEST(RegisterConsoleHelp, IsTheFiftyLinesOfTheLanguage)
{
    const std::string& help = CommandLineHelpText();
    EXPECT_EQ(help.size(), 2059u);
    // Byte for byte: the 64-bit FNV-1a sum of the whole text, then some lines spelled out.
    uint64_t sum = 0xcbf29ce484222325ull;
    // The unsigned type keeps a byte above 0x7F from being sign-extended before the exclusive or.
    // The product wraps modulo 2^64, as the sum requires.
    for (unsigned char c : help)
        sum = (sum ^ c) * 0x100000001b3ull;
    EXPECT_EQ(sum, 0xf05c6ec99d359024ull);
    std::vector<std::string> lines;
    // Collects only what ends in a newline. Text behind the last one would be left out, which is
    // why the final character is checked separately.
    for (size_t at = 0, end; (end = help.find('\n', at)) != std::string::npos; at = end + 1)
        lines.push_back(help.substr(at, end - at));
    ASSERT_EQ(lines.size(), 50u);
    EXPECT_EQ(help.back(), '\n');
    // Numbered from 1 as a reader counts lines, so the loop subtracts one for the index.
    const std::vector<std::pair<int, std::string>> expected = {
        {1, "Command Line Help"},
        {2, "-----------------"},
        {3, ""},
        {4, "The command line is a debug tool allowing read/write accesses to camera registers."},
        {7, "<cmd> <address> [<-b x>] <type> [<data>]"},
        {10, "   w           Write to a camera register. <data> must be specified."},
        {15, "<address>      Address (hexadecimal value) of the register to access ('0x' prefix optional)."},
        {18, "               (ignored for '-u' type, optional for '-s' and '-a' writes)"},
        {21, "   -u          Unsigned 32-bit integer. <-b x> option is ignored."},
        {26, "               For a zero-terminated string, set '-b x' to be 1 byte greater than the string "
             "length."},
        {32, "                  multiple byte-long hexadecimal numbers separated by ' ', ';' or ','."},
        {37, "   > r 0x3000 -u"},
        {43, "   > w 0x20C0 -s \"User ID\""},
        {46, "   > w 0x20C0 -b 16 -s \"User ID\""},
        {47, "   Writes 'User ID' to address 0x20C0. Fills the remaining 9 bytes with '\\0'."},
        {50, "   Writes the byte array {0x55, 0x73, 0x65, 0x72, 0x20, 0x49, 0x44} to address 0x20C0."},
    };
    for (const auto& [number, text] : expected)
        EXPECT_EQ(lines[static_cast<size_t>(number - 1)], text) << "line " << number;
    // The help's own examples parse as it says they do.
    EXPECT_EQ(Parse("w 0x20C0 -b 16 -s \"User ID\"").bytes, Text("User ID", 9));
    // For a read, "-b" is the number of bytes to fetch and comes back unchanged.
    EXPECT_EQ(Parse("r 0x20C0 -b 16 -s").count, 16u);
}
