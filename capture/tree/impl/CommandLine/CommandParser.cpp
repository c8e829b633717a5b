// Tokens of a command text.
#include "CommandParser.h"

#include "StringUtility.h"

// Splits the text once, at construction; every later lookup passes one range check, and a bad
// index yields a reference to an empty member that lives as long as the parser.
CCommandParser::CCommandParser(const std::string& command, const std::string& delimiters)
    : m_command(command), m_delimiters(delimiters)
{
    Split(m_command, m_tokens, m_delimiters);
    m_tokenCount = m_tokens.size();
}

CCommandParser::~CCommandParser() = default;

const std::string& CCommandParser::GetToken(int i) const
{
    return IsValidIndex(i) ? m_tokens[static_cast<size_t>(i)] : m_empty;
}

bool CCommandParser::IsValidIndex(int i) const
{
    return i >= 0 && static_cast<uint64_t>(i) < m_tokenCount;
}
