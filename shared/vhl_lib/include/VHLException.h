// Base of the exception family: a message with the function, file, line and class name of its throw.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

// The family is caught by type across shared libraries, so its classes keep default visibility;
// the display library builds its own composed-text copy and keeps it hidden, so that the two forms
// never bind to each other's type information.
#if defined(VHL_EXCEPTION_COMPOSED_TEXT)
#define VHL_API __attribute__((visibility("hidden")))
#else
#define VHL_API __attribute__((visibility("default")))
#endif

namespace Varnholt {

class VHL_API CVHLException : public std::exception {
public:
    // Plain-message form: the type name travels with the exception.
    CVHLException(const std::string& message, const std::string& function, const std::string& file,
                  int32_t line, const std::string& typeName);
    // Composed-text form: no type name.
    CVHLException(const std::string& message, const std::string& function, const std::string& file,
                  int32_t line);
    CVHLException(const CVHLException&) = default;
    CVHLException& operator=(const CVHLException&) = default;
    ~CVHLException() override;

    // The message, or the composed full text in the display library's build.
    const char* what() const noexcept override;
    virtual const char* GetDescription() const noexcept;
    virtual const char* GetFunction() const noexcept;
    virtual const char* GetFile() const noexcept;
    virtual int32_t GetLine() const noexcept;

    const char* GetTypeName() const noexcept { return m_typeName.c_str(); }
    // Message, optional " : <type> thrown", then the function, file name and line.
    const char* GetFullText() const noexcept { return m_fullText.c_str(); }

private:
    std::string m_function;
    int32_t m_line;
    std::string m_file;
    std::string m_message;
    std::string m_typeName;
    std::string m_fullText;
};

} // namespace Varnholt
