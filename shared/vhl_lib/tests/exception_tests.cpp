// Exception family: throw-site records, formatted messages, the composed text and catching by type.
#include "ExceptionSource.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace Varnholt {
namespace {

// Pins down what a caught exception of the family reports, in the build where what() is the plain
// message. The tests go from building exceptions by hand through CExceptionSource, to the composed
// text, to catching by type, and end with the throw macros and the function-name parser those
// macros' results depend on. Each test stands alone and shares no state with the others.
TEST(VHLException, CreateCarriesMessageAndThrowSite)
{
    const CExceptionSource source("Varnholt::KivoApi::CImage::Convert", "/src/Image.cpp", 42,
                                  "RuntimeException");
    const RuntimeException e = source.Create<RuntimeException>("Error while zif_convert");
    EXPECT_STREQ(e.what(), "Error while zif_convert");
    EXPECT_STREQ(e.GetDescription(), "Error while zif_convert");
    EXPECT_STREQ(e.GetFunction(), "Varnholt::KivoApi::CImage::Convert");
    EXPECT_STREQ(e.GetFile(), "/src/Image.cpp");
    EXPECT_EQ(e.GetLine(), 42);
    EXPECT_STREQ(e.GetTypeName(), "RuntimeException");

    const RuntimeException copy(e); // a throw copies through here
    EXPECT_STREQ(copy.what(), e.what());
    EXPECT_STREQ(copy.GetFullText(), e.GetFullText());
    EXPECT_NE(copy.what(), e.what()); // an owned copy, not a shared pointer
}

TEST(VHLException, CreateFormattedCutsAt1023Characters)
{
    const CExceptionSource source("f", "file", 1, "IoException");
    const std::string long2000(2000, 'x');
    // The formatted path goes through a fixed buffer, so 2000 characters come back as 1023 and no
    // error is raised.
    EXPECT_EQ(std::string(source.CreateFormatted<IoException>("%s", long2000.c_str()).what()).size(), 1023u);
    EXPECT_STREQ(source.CreateFormatted<IoException>("Error creating ZBF buffer: ").what(),
                 "Error creating ZBF buffer: ");
    EXPECT_STREQ(source.CreateFormatted<IoException>("value %d of %s", 7, "eight").what(),
                 "value 7 of eight");
    // Outside text given to Create is never read as a format.
    EXPECT_STREQ(source.Create<IoException>("50%s %n done").what(), "50%s %n done");
    // Create keeps long messages whole.
    EXPECT_EQ(std::string(source.Create<IoException>(long2000).what()).size(), 2000u);
}

// Covers the file-name cut and the optional type part together, by constructing the exceptions
// directly and without a throw-site record.
TEST(VHLException, ComposedText)
{
    struct Case {
        const char* file;
        const char* typeName;
        const char* text;
    };
    // A path that ends in a separator must give an empty file name, and when both kinds of
    // separator occur the last one of either kind counts. An empty type name must leave no " : ...
    // thrown" behind.
    const Case cases[] = {
        {"display", "", "M (function 'F()', file 'display', line 12)"},
        {"C:\\src\\kdl\\", "", "M (function 'F()', file '', line 12)"},
        {"/src/kdl/", "", "M (function 'F()', file '', line 12)"},
        {"/home/b/src/display.cpp", "", "M (function 'F()', file 'display.cpp', line 12)"},
        {"C:\\src/mixed\\display.cpp", "", "M (function 'F()', file 'display.cpp', line 12)"},
        {"/src/a.cpp", "RuntimeException",
         "M : RuntimeException thrown (function 'F()', file 'a.cpp', line 12)"},
    };
    for (const Case& c : cases) {
        const RuntimeException e("M", "F", c.file, 12, c.typeName);
        EXPECT_STREQ(e.GetFullText(), c.text) << c.file;
        EXPECT_STREQ(e.what(), "M"); // the plain-message form
    }
    // The constructor without a type name must give the same text as an empty type name does in
    // the first case above.
    const RuntimeException noType("M", "F", "display", 12);
    EXPECT_STREQ(noType.GetTypeName(), "");
    EXPECT_STREQ(noType.GetFullText(), "M (function 'F()', file 'display', line 12)");
}

// Throws the same exception three times, once for each handler type. If a handler did not match,
// the exception would leave the helper and fail the test.
template <class E> void ExpectCaughtAsBaseAndStd()
{
    const CExceptionSource source("g", "h", 3, "T");
    try {
        throw source.Create<E>("boom");
    } catch (const CVHLException& e) {
        EXPECT_STREQ(e.what(), "boom");
        // Caught by reference, the object keeps its real class; this would fail if Create returned
        // or threw it as the base.
        EXPECT_NE(dynamic_cast<const E*>(&e), nullptr);
    }
    try {
        throw source.Create<E>("boom");
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "boom");
    }
    try {
        throw source.Create<E>("boom");
    } catch (const E& e) {
        EXPECT_EQ(e.GetLine(), 3);
    }
}

// The list is kept by hand, so a class added to VHLExceptions.h is tested only once it has a line
// here too.
TEST(VHLException, EveryClassIsCaughtAsItselfAsBaseAndAsStdException)
{
    ExpectCaughtAsBaseAndStd<RuntimeException>();
    ExpectCaughtAsBaseAndStd<NotInitialisedException>();
    ExpectCaughtAsBaseAndStd<NotImplementedException>();
    ExpectCaughtAsBaseAndStd<ResourceInUseException>();
    ExpectCaughtAsBaseAndStd<AccessDeniedException>();
    ExpectCaughtAsBaseAndStd<InvalidHandleException>();
    ExpectCaughtAsBaseAndStd<InvalidIdException>();
    ExpectCaughtAsBaseAndStd<NoDataException>();
    ExpectCaughtAsBaseAndStd<InvalidParameterException>();
    ExpectCaughtAsBaseAndStd<IoException>();
    ExpectCaughtAsBaseAndStd<TimeoutException>();
    ExpectCaughtAsBaseAndStd<AbortException>();
    ExpectCaughtAsBaseAndStd<InvalidBufferException>();
    ExpectCaughtAsBaseAndStd<NotAvailableException>();
    ExpectCaughtAsBaseAndStd<InvalidAddressException>();
    ExpectCaughtAsBaseAndStd<NotSupportedException>();
    ExpectCaughtAsBaseAndStd<OutOfRangeException>();
    ExpectCaughtAsBaseAndStd<InvalidEnumException>();
    ExpectCaughtAsBaseAndStd<InvalidOperationException>();
    ExpectCaughtAsBaseAndStd<OutOfMemoryException>();
}

// Gives the macros a member function and a static one with a return type and parameters, so that
// the recorded name has something to strip. The unnamed namespace adds its own part to that name.
// Count needs no return statement, since the macro throws.
struct Widget {
    void Fail() { VHL_THROW(InvalidOperationException, "no such tool"); }
    static int Count(const std::string&, int) { VHL_THROW_FORMATTED(OutOfRangeException, "index %d", 9); }
};

TEST(VHLException, ThrowMacrosNameTheThrowSite)
{
    try {
        Widget().Fail();
        // Reached only if the call above did not throw; without it a missing exception would let
        // the test pass.
        FAIL();
    } catch (const InvalidOperationException& e) {
        // GCC writes an unnamed namespace as "{anonymous}" in __PRETTY_FUNCTION__, where Clang
        // writes "(anonymous namespace)", so this expected text is tied to GCC's form.
        EXPECT_STREQ(e.GetFunction(), "Varnholt::{anonymous}::Widget::Fail");
        EXPECT_STREQ(e.GetTypeName(), "InvalidOperationException");
        // Only the end part of the path is sought, as __FILE__ depends on how the build names the
        // source. The line is just checked to be positive, so that edits above do not break the
        // test.
        EXPECT_NE(std::string(e.GetFile()).find("exception_tests.cpp"), std::string::npos);
        EXPECT_GT(e.GetLine(), 0);
    }
    try {
        Widget::Count("x", 1);
        FAIL();
    } catch (const OutOfRangeException& e) {
        EXPECT_STREQ(e.GetFunction(), "Varnholt::{anonymous}::Widget::Count");
        EXPECT_STREQ(e.what(), "index 9");
    }
}

TEST(VHLException, QualifiedFunctionNameStripsReturnTypeAndParameters)
{
    struct Case {
        const char* pretty;
        const char* name;
    };
    // Each row guards one branch of the parser. In the vector row, the blank inside the template
    // arguments must not count as the start of the name, so the scan back stops at the blank
    // before "N::". In the operator row, the first "()" belongs to the name and the second bracket
    // opens the parameters. "main" has no bracket and comes back whole.
    const Case cases[] = {
        {"static const char* Varnholt::CPixelFormat::GetDesc(uint32_t)", "Varnholt::CPixelFormat::GetDesc"},
        {"CGenTLLibrary::CGenTLLibrary(const std::wstring&)", "CGenTLLibrary::CGenTLLibrary"},
        {"void {anonymous}::Run()", "{anonymous}::Run"},
        {"void (anonymous namespace)::Run(int)", "(anonymous namespace)::Run"},
        {"std::vector<int, std::allocator<int> > N::C<T>::Get(int) [with T = int]", "N::C<T>::Get"},
        {"int* f(char)", "f"},
        {"bool N::Less::operator()(int, int) const", "N::Less::operator()"},
        {"main", "main"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QualifiedFunctionName(c.pretty), c.name) << c.pretty;
}

} // namespace
} // namespace Varnholt
