// Splits a GenTL port URL of the local or the file form into its parts.
#pragma once

#include <cstdint>
#include <string>

class CGenTLURLParser {
public:
    CGenTLURLParser() = default;

    // "Local:<name>.<ext>;<address>;<length>[?SchemaVersion=...]": true when split; false for
    // another scheme; InvalidParameterException when malformed.
    bool ParseLocal(const std::string& url);
    // "File:<path>.<ext>[?...]": true when split; false for another scheme;
    // InvalidParameterException when there is no scheme or no extension.
    bool ParseFile(const std::string& url);

    std::string GetFileName() const { return m_fileName; }
    std::string GetExtension() const { return m_extension; }
    uint64_t GetAddress() const { return m_address; }
    uint64_t GetLength() const { return m_length; }

private:
    // Steps shared by both parsers: the scheme, and where the text after the colon's slashes starts.
    bool ReadScheme(const std::string& url, const char* wanted, const char* function, size_t& rest,
                    size_t& slashes);

    std::string m_scheme;
    std::string m_fileName;
    std::string m_extension;
    uint64_t m_address = 0;
    uint64_t m_length = 0;
};
