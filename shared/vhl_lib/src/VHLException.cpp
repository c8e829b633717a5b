// Exception family: construction, the composed full text and the accessors.
#include "VHLExceptions.h"

#include <utility>

namespace Varnholt {

namespace {

// The file name after the last '/' or '\'; the whole path when it has neither.
std::string FileNameOf(const std::string& path)
{
    // Both separators are searched, so "C:\src/mixed\display.cpp" gives "display.cpp" on any
    // platform. A path that ends in a separator, such as "/src/kdl/", gives an empty name.
    const size_t cut = path.find_last_of("/\\");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

std::string ComposeFullText(const std::string& message, const std::string& function, const std::string& file,
                            int32_t line, const std::string& typeName)
{
    std::string text = message;
    if (!typeName.empty())
        text += " : " + typeName + " thrown";
    text += " (function '" + function + "()', file '" + FileNameOf(file) + "', line " + std::to_string(line) +
            ")";
    return text;
}

} // namespace

// The full text is composed once, here, where a failed allocation may still throw. The noexcept
// accessors then just return pointers into the object's own strings, valid while it lives
// unchanged.
CVHLException::CVHLException(const std::string& message, const std::string& function, const std::string& file,
                             int32_t line, const std::string& typeName)
    : m_function(function), m_line(line), m_file(file), m_message(message), m_typeName(typeName),
      m_fullText(ComposeFullText(message, function, file, line, typeName))
{
}

// The empty type name makes ComposeFullText drop the " : ... thrown" part.
CVHLException::CVHLException(const std::string& message, const std::string& function, const std::string& file,
                             int32_t line)
    : CVHLException(message, function, file, line, std::string())
{
}

CVHLException::~CVHLException() = default;

const char* CVHLException::what() const noexcept
{
#if defined(VHL_EXCEPTION_COMPOSED_TEXT)
    // Chosen when the library is built; the header picks the classes' visibility by the same
    // macro, so both must be compiled with the same setting.
    return m_fullText.c_str();
#else
    return m_message.c_str();
#endif
}

// The bare message in both builds, for callers that must not depend on what what() gives.
const char* CVHLException::GetDescription() const noexcept
{
    return m_message.c_str();
}
const char* CVHLException::GetFunction() const noexcept
{
    return m_function.c_str();
}
const char* CVHLException::GetFile() const noexcept
{
    return m_file.c_str();
}
int32_t CVHLException::GetLine() const noexcept
{
    return m_line;
}

// Defined out of line so that each class's vtable and type information are emitted in this unit.
#define VHL_DEFINE_EXCEPTION(Name) Name::~Name() = default

VHL_DEFINE_EXCEPTION(RuntimeException);
VHL_DEFINE_EXCEPTION(NotInitialisedException);
VHL_DEFINE_EXCEPTION(NotImplementedException);
VHL_DEFINE_EXCEPTION(ResourceInUseException);
VHL_DEFINE_EXCEPTION(AccessDeniedException);
VHL_DEFINE_EXCEPTION(InvalidHandleException);
VHL_DEFINE_EXCEPTION(InvalidIdException);
VHL_DEFINE_EXCEPTION(NoDataException);
VHL_DEFINE_EXCEPTION(InvalidParameterException);
VHL_DEFINE_EXCEPTION(IoException);
VHL_DEFINE_EXCEPTION(TimeoutException);
VHL_DEFINE_EXCEPTION(AbortException);
VHL_DEFINE_EXCEPTION(InvalidBufferException);
VHL_DEFINE_EXCEPTION(NotAvailableException);
VHL_DEFINE_EXCEPTION(InvalidAddressException);
VHL_DEFINE_EXCEPTION(NotSupportedException);
VHL_DEFINE_EXCEPTION(OutOfRangeException);
VHL_DEFINE_EXCEPTION(InvalidEnumException);
VHL_DEFINE_EXCEPTION(InvalidOperationException);
VHL_DEFINE_EXCEPTION(OutOfMemoryException);

} // namespace Varnholt
