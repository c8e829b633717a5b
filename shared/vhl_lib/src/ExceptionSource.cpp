// Throw-site record: formatted messages and the qualified function name of a throw site.
#include "ExceptionSource.h"

#include <cstdio>
#include <utility>

namespace Varnholt {

CExceptionSource::CExceptionSource(std::string function, std::string file, int32_t line, std::string typeName)
    : m_function(std::move(function)), m_file(std::move(file)), m_line(line), m_typeName(std::move(typeName))
{
}

std::string CExceptionSource::FormatMessage(const char* format, va_list args)
{
    char buffer[kFormatBufferSize];
    const int written = std::vsnprintf(buffer, sizeof buffer, format, args);
    if (written < 0)
        return std::string();
    return std::string(buffer); // vsnprintf cut it to 1023 characters and the terminator
}

std::string QualifiedFunctionName(const char* prettyFunction)
{
    const std::string text = prettyFunction ? prettyFunction : "";
    // The parameter list starts at the first '(' outside template arguments that is neither
    // "(anonymous namespace)" nor the call operator's own "()".
    size_t open = std::string::npos;
    int depth = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '<')
            ++depth;
        else if (c == '>' && depth > 0)
            --depth;
        else if (c == '(' && depth == 0) {
            if (text.compare(i, 21, "(anonymous namespace)") == 0) {
                i += 20;
                continue;
            }
            if (i >= 8 && text.compare(i - 8, 8, "operator") == 0 && text.compare(i, 2, "()") == 0) {
                open = i + 2;
                break;
            }
            open = i;
            break;
        }
    }
    if (open == std::string::npos)
        return text;
    // The name starts after the last blank outside template arguments and "(anonymous namespace)"
    // before the parameter list.
    size_t start = 0;
    depth = 0;
    for (size_t i = open; i-- > 0;) {
        const char c = text[i];
        if (c == '>' || c == ')')
            ++depth;
        else if ((c == '<' || c == '(') && depth > 0)
            --depth;
        else if (c == ' ' && depth == 0) {
            start = i + 1;
            break;
        }
    }
    std::string name = text.substr(start, open - start);
    while (!name.empty() && (name.front() == '*' || name.front() == '&'))
        name.erase(0, 1);
    return name;
}

} // namespace Varnholt
