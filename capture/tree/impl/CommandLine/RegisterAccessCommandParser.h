// The register-access command language of the register console:
// "<cmd> <address> [-b <count>] <type> [<data>]" turned into a command, a 32-bit address, a data
// type, a byte count and, for writes, the bytes to write.
#pragma once

#include "CommandParser.h"

#include <cstdint>
#include <string>

// Command codes (GetFunction).
enum RegAccessFunction : int {
    RegFunctionWriteCamera = 1,
    RegFunctionReadCamera = 2,
    RegFunctionWriteGrabber = 3,
    RegFunctionReadGrabber = 4,
    RegFunctionClear = 5,
    RegFunctionHelp = 6,
};

// Data types (GetType).
enum RegAccessType : int {
    RegTypeUnknown = 0,
    RegTypeUnsignedInt = 1,
    RegTypeByteArray = 2,
    RegTypeString = 3,
};

bool IsRegAccessWrite(int function);
bool IsRegAccessRead(int function);

// Digit checks of an upper-cased value: a failure raises InvalidParameterException whose message is
// the prefix followed by ": value contains non-decimal digits" (or non-hexadecimal). The hexadecimal
// check skips a leading "0X"; an empty value passes both.
void CheckDecDigits(const std::string& value, const std::string& prefix);
void CheckHexDigits(const std::string& value, const std::string& prefix);

// "Invalid command: number of bytes specified (<count>) is greater than the limit (<limit>)."
std::string ByteLimitMessage(uint64_t count, uint64_t limit);

class CRegAccessCommandParser : public CCommandParser {
public:
    // The console parses with the delimiter set " ".
    CRegAccessCommandParser(const std::string& command, const std::string& delimiters);
    ~CRegAccessCommandParser() override;

    // The command code; "Invalid command." when the first token is no keyword.
    int GetFunction() const;
    // The data type; records whether the type was given, and where the "-b" value is.
    int GetType(const int& function);
    // The register address (hexadecimal, "0x" optional).
    uint32_t GetAddress() const;
    // The "-b" count, 0 without the option.
    uint32_t GetBytes(const int& function, const int& type) const;
    // For a write, the data bytes into the buffer of `capacity` bytes. On entry `count` holds the
    // requested count (the "-b" value), on return the number of bytes stored. Data that would not
    // fit, and data that give no byte at all, are refused before anything is stored. Reads change
    // nothing.
    void GetBuffer(const int& function, const int& type, unsigned char* buffer, uint64_t capacity,
                   uint64_t& count) const;
    // The calling-order check of GetBytes and GetBuffer.
    void CheckTypeAssessed() const;

private:
    bool m_typeAssessed = false;
    bool m_explicitType = false;
    int32_t m_byteCountIndex = -1;
};
