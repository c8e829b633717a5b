// Splits a command text into tokens over a set of delimiter characters and hands them out by index.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CCommandParser {
public:
    // Every character of the delimiter set separates tokens; no token is empty.
    CCommandParser(const std::string& command, const std::string& delimiters);
    virtual ~CCommandParser();

    uint64_t GetTokenCount() const { return m_tokenCount; }
    // Token i, or the empty text when i is out of range.
    const std::string& GetToken(int i) const;
    bool IsValidIndex(int i) const;

private:
    std::string m_command;
    std::string m_delimiters;
    std::vector<std::string> m_tokens;
    uint64_t m_tokenCount = 0;
    std::string m_empty;
};
