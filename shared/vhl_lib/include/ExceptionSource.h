// Throw-site record of the plain-message form, and the macros that throw from it.
#pragma once

#include "VHLExceptions.h"

#include <cstdarg>
#include <string>
#include <type_traits>

namespace Varnholt {

class VHL_API CExceptionSource {
public:
    CExceptionSource(std::string function, std::string file, int32_t line, std::string typeName);

    // An exception of class E whose message is the text as given (outside data goes this way).
    template <class E> E Create(const std::string& message) const
    {
        static_assert(std::is_base_of<CVHLException, E>::value, "E must belong to the exception family");
        return E(message, m_function, m_file, m_line, m_typeName);
    }

    // The same with a printf-style message, cut to 1023 characters.
    template <class E> E CreateFormatted(const char* format, ...) const __attribute__((format(printf, 2, 3)));

    static constexpr size_t kFormatBufferSize = 1024;
    static std::string FormatMessage(const char* format, va_list args);

private:
    std::string m_function;
    std::string m_file;
    int32_t m_line;
    std::string m_typeName;
};

template <class E> E CExceptionSource::CreateFormatted(const char* format, ...) const
{
    va_list args;
    va_start(args, format);
    std::string message = FormatMessage(format, args);
    va_end(args);
    return Create<E>(message);
}

// The qualified function name ("Varnholt::CPixelFormat::GetDesc") from the compiler's decorated one
// (return type and parameter list removed).
VHL_API std::string QualifiedFunctionName(const char* prettyFunction);

} // namespace Varnholt

#define VHL_EXCEPTION_SOURCE(Type)                                                                           \
    ::Varnholt::CExceptionSource(::Varnholt::QualifiedFunctionName(__PRETTY_FUNCTION__), __FILE__, __LINE__, \
                                 #Type)

// VHL_THROW(InvalidParameterException, text): the text is the message as it stands.
#define VHL_THROW(Type, message) throw VHL_EXCEPTION_SOURCE(Type).Create<::Varnholt::Type>(message)

// VHL_THROW_FORMATTED(RuntimeException, "format", args...): the format is always a literal of ours.
#define VHL_THROW_FORMATTED(Type, ...)                                                                       \
    throw VHL_EXCEPTION_SOURCE(Type).CreateFormatted<::Varnholt::Type>(__VA_ARGS__)
