// Base types of the GenICam run time: strings, string lists, URL decoding and exceptions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#define GCBASE_API __attribute__((visibility("default")))

namespace GenICam {

// The run time's string: a thin value type over std::string that also converts to C text,
// so that it can be handed to C interfaces and compared with literals.
class GCBASE_API gcstring {
public:
    static constexpr size_t npos = static_cast<size_t>(-1);

    gcstring() = default;
    gcstring(const char* text) : s_(text ? text : "") {}
    gcstring(const char* text, size_t count) : s_(text ? std::string(text, count) : std::string()) {}
    gcstring(size_t count, char ch) : s_(count, ch) {}
    gcstring(const std::string& text) : s_(text) {}
    gcstring(std::string&& text) : s_(std::move(text)) {}

    const char* c_str() const { return s_.c_str(); }
    operator const char*() const { return s_.c_str(); }
    const std::string& str() const { return s_; }

    size_t size() const { return s_.size(); }
    size_t length() const { return s_.size(); }
    bool empty() const { return s_.empty(); }
    void clear() { s_.clear(); }
    void resize(size_t n) { s_.resize(n); }
    char operator[](size_t i) const { return s_[i]; }

    size_t find(const gcstring& what, size_t pos = 0) const { return s_.find(what.s_, pos); }
    size_t find(char ch, size_t pos = 0) const { return s_.find(ch, pos); }
    size_t rfind(const gcstring& what, size_t pos = npos) const { return s_.rfind(what.s_, pos); }
    gcstring substr(size_t pos = 0, size_t count = npos) const { return s_.substr(pos, count); }
    int compare(const gcstring& other) const { return s_.compare(other.s_); }

    gcstring& operator+=(const gcstring& other)
    {
        s_ += other.s_;
        return *this;
    }
    gcstring& operator+=(const char* other)
    {
        s_ += other ? other : "";
        return *this;
    }
    gcstring& operator+=(char ch)
    {
        s_ += ch;
        return *this;
    }
    gcstring& append(const gcstring& other) { return *this += other; }
    gcstring& assign(const char* text) { return *this = gcstring(text); }

    friend gcstring operator+(const gcstring& a, const gcstring& b) { return a.s_ + b.s_; }
    friend gcstring operator+(const gcstring& a, const char* b) { return a.s_ + (b ? b : ""); }
    friend gcstring operator+(const char* a, const gcstring& b) { return (a ? a : "") + b.s_; }

    friend bool operator==(const gcstring& a, const gcstring& b) { return a.s_ == b.s_; }
    friend bool operator==(const gcstring& a, const char* b) { return a.s_ == (b ? b : ""); }
    friend bool operator==(const char* a, const gcstring& b) { return b == a; }
    friend bool operator!=(const gcstring& a, const gcstring& b) { return !(a == b); }
    friend bool operator!=(const gcstring& a, const char* b) { return !(a == b); }
    friend bool operator!=(const char* a, const gcstring& b) { return !(b == a); }
    friend bool operator<(const gcstring& a, const gcstring& b) { return a.s_ < b.s_; }
    friend bool operator>(const gcstring& a, const gcstring& b) { return a.s_ > b.s_; }

private:
    std::string s_;
};

GCBASE_API std::ostream& operator<<(std::ostream& os, const gcstring& s);
GCBASE_API std::istream& operator>>(std::istream& is, gcstring& s);

using gcstring_vector = std::vector<gcstring>;

// Decodes %XX escapes of a URL (port URLs arrive encoded); a malformed escape stays as it is.
GCBASE_API gcstring UrlDecode(const gcstring& url);

// Root of the run time's exceptions. On purpose not a std::exception: callers catch
// it in its own clause, before or after their standard-library handlers.
class GCBASE_API GenericException {
public:
    GenericException(const char* description, const char* sourceFile = "", unsigned int sourceLine = 0);
    virtual ~GenericException();
    virtual const char* GetDescription() const;
    virtual const char* GetSourceFileName() const;
    virtual unsigned int GetSourceLine() const;
    virtual const char* what() const;
    // The exception class's name, such as "AccessException".
    virtual const char* GetExceptionName() const { return "GenericException"; }

private:
    gcstring description_;
    gcstring file_;
    unsigned int line_;
    gcstring what_;
};

#define GCBASE_DECLARE_EXCEPTION(Name)                                                                       \
    class GCBASE_API Name : public GenericException {                                                        \
    public:                                                                                                  \
        using GenericException::GenericException;                                                            \
        ~Name() override;                                                                                    \
        const char* GetExceptionName() const override { return #Name; }                                      \
    }

GCBASE_DECLARE_EXCEPTION(BadAllocException);
GCBASE_DECLARE_EXCEPTION(InvalidArgumentException);
GCBASE_DECLARE_EXCEPTION(OutOfRangeException);
GCBASE_DECLARE_EXCEPTION(PropertyException);
GCBASE_DECLARE_EXCEPTION(RuntimeException);
GCBASE_DECLARE_EXCEPTION(LogicalErrorException);
GCBASE_DECLARE_EXCEPTION(AccessException);
GCBASE_DECLARE_EXCEPTION(TimeoutException);
GCBASE_DECLARE_EXCEPTION(DynamicCastException);

#undef GCBASE_DECLARE_EXCEPTION

} // namespace GenICam

// The two spellings callers use for the base namespace.
namespace GENICAM_NAMESPACE = GenICam;
