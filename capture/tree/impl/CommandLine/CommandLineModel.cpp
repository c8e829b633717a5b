// Parsing of console lines into register commands, and the console's command history.
#include "CommandLineModel.h"

#include "QualifiedError.h"
#include "RegisterAccessCommandParser.h"
#include "VHLException.h"

#include "ExceptionSource.h"

// Turns a typed line into a command letter, a type letter, an address, a byte count and buffer
// contents, and keeps a bounded command history with a cursor. SetBufferSize sets the largest
// access that SetCommandString accepts, so it has to come first; the getters then hand out the
// parsed fields.
CCommandLineModel::CCommandLineModel(uint64_t historySize) : m_historySize(historySize) {}

void CCommandLineModel::SetCommandString(const QString& command)
{
    // Both tables are indexed by the parser's codes, so their order must follow those codes.
    static const char* const kCommandLetters[] = {"", "W", "R", "S", "G", "C", "H"};
    static const char* const kTypeLetters[] = {"", "U", "A", "S"};
    try {
        CRegAccessCommandParser parser(command.toUtf8().toStdString(), " ");
        const int function = parser.GetFunction();
        int type = RegTypeUnknown;
        // Clear and help take no operands; address and byte count keep their values from the line
        // before.
        if (function != RegFunctionClear && function != RegFunctionHelp) {
            type = parser.GetType(function);
            m_address = parser.GetAddress();
            // An unsigned integer always carries four bytes: "-b" is checked but ignored for it.
            const uint32_t requested = parser.GetBytes(function, type);
            m_bytes = type == RegTypeUnsignedInt ? 4 : requested;
            const uint64_t limit = static_cast<uint64_t>(m_byteLimit);
            // Checked before the parser is given the buffer: with a limit of 1024, "-b 2000" on a
            // string is refused here.
            if (m_bytes > limit)
                VHL_THROW(InvalidParameterException, ByteLimitMessage(m_bytes, limit));
            parser.GetBuffer(function, type, GetBuffer(), m_buffer.size(), m_bytes);
            if (m_bytes == 0)
                m_bytes = 4;
        }
        // Reached only when parsing succeeded; a refused line keeps the old command and type,
        // though the address may already be new.
        m_command = kCommandLetters[function];
        m_type = kTypeLetters[type];
    } catch (const Varnholt::CVHLException& e) {
        // The console catches only CQualifiedError, so each failure is turned into one.
        throw CQualifiedError(e.what(), ErrorSeverity::Error);
    } catch (...) {
        throw CQualifiedError("Unknown error.", ErrorSeverity::Error);
    }
}

unsigned char* CCommandLineModel::GetBuffer()
{
    return m_buffer.empty() ? nullptr : m_buffer.data();
}

void CCommandLineModel::SetBufferSize(int size)
{
    // The limit only grows. Growing may move the storage, so fetch GetBuffer again afterwards.
    if (size <= m_byteLimit)
        return;
    m_byteLimit = size;
    m_buffer.resize(static_cast<size_t>(size), 0);
}

void CCommandLineModel::AddToHistory(const std::string& command)
{
    // Only the newest entry is compared, so A, B, A is kept as three entries.
    if (command.empty() || (!m_history.empty() && m_history.back() == command))
        return;
    m_history.push_back(command);
    if (m_history.size() > m_historySize)
        m_history.erase(m_history.begin());
    // One past the newest entry, so the next step back returns that entry.
    m_historyPosition = m_history.size();
}

std::string CCommandLineModel::GetPreviousCommand()
{
    if (m_history.empty())
        return m_empty;
    // With A, B, C and the cursor at 3, repeated calls give C, B, A and then A again.
    if (m_historyPosition > 0)
        --m_historyPosition;
    return m_history[m_historyPosition];
}

std::string CCommandLineModel::GetNextCommand()
{
    if (m_history.empty())
        return m_empty;
    // A cursor past the end gives the newest entry, and at the newest it stays there.
    if (m_historyPosition >= m_history.size())
        m_historyPosition = m_history.size() - 1;
    else if (m_historyPosition + 1 < m_history.size())
        ++m_historyPosition;
    return m_history[m_historyPosition];
}
