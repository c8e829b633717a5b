// printf-style formatting of trace messages: integers, texts and characters without the C library.
//
// vsnprintf costs more than the rest of a trace line together (stream set-up, locale
// look-ups); trace messages are mostly "%d", "%s" and "0x%08x". Those are formatted here;
// every other conversion falls back to vsnprintf for the whole message.
#include "trace_format.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sys/types.h>

namespace vhtrace {

namespace {

// Widths and precisions above this go to the C library (they cannot fit a line anyway).
constexpr int kLargestField = 4096;

// Collects the output for formatFast. Characters beyond the buffer are dropped but still counted,
// so a truncated message reports its full length as vsnprintf does.
class Writer {
public:
    // Needs size of at least 1, because size - 1 would wrap at 0; formatMessage keeps that case
    // away.
    Writer(char* out, size_t size) : out_(out), limit_(size - 1) {}
    void put(char c)
    {
        if (length_ < limit_)
            out_[length_] = c;
        ++length_;
    }
    void put(const char* text, size_t n)
    {
        // With size 8 the limit is 7: at length 5, a text of 4 has only 2 characters copied while
        // the length goes on to 9. Once the length has passed the limit nothing more is copied,
        // and room cannot wrap.
        if (length_ < limit_) {
            size_t room = limit_ - length_;
            std::memcpy(out_ + length_, text, n < room ? n : room);
        }
        length_ += n;
    }
    void fill(char c, size_t n)
    {
        if (n == 0)
            return;
        if (length_ < limit_) {
            size_t room = limit_ - length_;
            std::memset(out_ + length_, c, n < room ? n : room);
        }
        length_ += n;
    }
    size_t finish()
    {
        // The terminator goes after the text or, when that was cut, into the last byte of the
        // buffer, which the put and fill routines leave free.
        out_[length_ < limit_ ? length_ : limit_] = '\0';
        return length_;
    }

private:
    char* out_;
    size_t limit_;
    // Length of the whole text so far; may exceed limit_.
    size_t length_ = 0;
};

// Flags, width and precision of one conversion. Precision -1 means none was given, which differs
// from 0: "%.0d" prints nothing for the value 0.
struct Spec {
    bool left = false, zero = false, plus = false, space = false, alt = false;
    int width = 0;
    int precision = -1;
};

enum class Length { None, Char, Short, Long, LongLong, Size, IntMax, PtrDiff };

// Writes sign/prefix, padding and digits of one integer conversion.
inline void putInteger(Writer& w, const Spec& spec, const char* prefix, size_t prefixLength,
                       const char* digits, size_t digitCount)
{
    // A precision sets the least number of digits, and width then pads the whole. "%6.3d" of 5
    // gives 2 zeros, a body of 3 and 3 blanks: "   005".
    size_t zeros = spec.precision > static_cast<int>(digitCount) ? spec.precision - digitCount : 0;
    size_t body = prefixLength + zeros + digitCount;
    size_t pad = spec.width > static_cast<int>(body) ? spec.width - body : 0;
    // Zero padding goes between sign and digits, blanks before the sign: "%+06d" of 42 gives
    // "+00042". A precision or the '-' flag switches zero padding off.
    if (!spec.left && !(spec.zero && spec.precision < 0))
        w.fill(' ', pad);
    w.put(prefix, prefixLength);
    if (!spec.left && spec.zero && spec.precision < 0)
        w.fill('0', pad);
    w.fill('0', zeros);
    w.put(digits, digitCount);
    if (spec.left)
        w.fill(' ', pad);
}

// Digits of value in base (8, 10, 16) at the end of buffer; answers where they start.
char* toDigits(uint64_t value, unsigned base, bool upper, char* end)
{
    // Constant divisors: the compiler turns them into multiplications and shifts.
    char* p = end;
    if (base == 10) {
        return decimalDigits(value, end);
    } else if (base == 16) {
        const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
        // Testing after the digit is stored gives the value 0 its one digit.
        do {
            *--p = set[value & 15];
            value >>= 4;
        } while (value != 0);
    } else {
        do {
            *--p = static_cast<char>('0' + (value & 7));
            value >>= 3;
        } while (value != 0);
    }
    return p;
}

// Takes exactly one argument, with the type the length modifier names; a wrong type here would
// also misread the arguments after it. char and short arrive promoted to int and are narrowed
// back, so "%hhd" of 300 prints 44.
int64_t signedArg(Length length, va_list& args)
{
    switch (length) {
    case Length::Char:
        return static_cast<signed char>(va_arg(args, int));
    case Length::Short:
        return static_cast<short>(va_arg(args, int));
    case Length::Long:
        return va_arg(args, long);
    case Length::LongLong:
        return va_arg(args, long long);
    case Length::Size:
        return va_arg(args, ssize_t);
    case Length::IntMax:
        return va_arg(args, intmax_t);
    case Length::PtrDiff:
        return va_arg(args, ptrdiff_t);
    case Length::None:
    default:
        return va_arg(args, int);
    }
}

// Unsigned counterpart of signedArg. The narrowing drops sign-extended bits: "%hhx" of -1 prints
// "ff".
uint64_t unsignedArg(Length length, va_list& args)
{
    switch (length) {
    case Length::Char:
        return static_cast<unsigned char>(va_arg(args, unsigned));
    case Length::Short:
        return static_cast<unsigned short>(va_arg(args, unsigned));
    case Length::Long:
        return va_arg(args, unsigned long);
    case Length::LongLong:
        return va_arg(args, unsigned long long);
    case Length::Size:
        return va_arg(args, size_t);
    case Length::IntMax:
        return va_arg(args, uintmax_t);
    case Length::PtrDiff:
        return static_cast<uint64_t>(va_arg(args, ptrdiff_t));
    case Length::None:
    default:
        return va_arg(args, unsigned);
    }
}

// Reads a decimal number and moves p past it. No digits count as 0, so "%.d" means precision 0.
// The limit is tested after each digit, which keeps value from overflowing on a long run of
// digits.
bool readNumber(const char*& p, int& out)
{
    long value = 0;
    while (*p >= '0' && *p <= '9') {
        value = value * 10 + (*p++ - '0');
        if (value > kLargestField)
            return false;
    }
    out = static_cast<int>(value);
    return true;
}

// Formats what it can; answers false (output unusable) when the C library must do it.
bool formatFast(Writer& w, const char* format, va_list& args)
{
    // Plain runs are copied in one piece, then each conversion is parsed in printf order: flags,
    // width, precision, length, letter. Returning false halfway is harmless, since formatMessage
    // starts over from untouched arguments.
    const char* p = format;
    while (*p != '\0') {
        const char* run = p;
        while (*p != '\0' && *p != '%')
            ++p;
        if (p != run)
            w.put(run, static_cast<size_t>(p - run));
        if (*p == '\0')
            break;
        ++p; // '%'
        if (*p == '%') {
            w.put('%');
            ++p;
            continue;
        }
        Spec spec;
        for (;; ++p) {
            if (*p == '-')
                spec.left = true;
            else if (*p == '0')
                spec.zero = true;
            else if (*p == '+')
                spec.plus = true;
            else if (*p == ' ')
                spec.space = true;
            else if (*p == '#')
                spec.alt = true;
            else if (*p == '\'' || *p == 'I')
                return false; // grouping and locale digits
            else
                break;
        }
        if (*p == '*') {
            ++p;
            int width = va_arg(args, int);
            // A negative '*' width means left-justified with the positive width. INT32_MIN has no
            // positive counterpart in int, so it becomes a width that the next check refuses.
            if (width < 0) {
                spec.left = true;
                width = width == INT32_MIN ? kLargestField + 1 : -width;
            }
            if (width > kLargestField)
                return false;
            spec.width = width;
        } else if (!readNumber(p, spec.width)) {
            return false;
        }
        // In "%1$s" the 1 has been read as a width; only the '$' shows that it was an argument
        // number.
        if (*p == '$')
            return false; // positional arguments
        if (*p == '.') {
            ++p;
            if (*p == '*') {
                ++p;
                int precision = va_arg(args, int);
                if (precision > kLargestField)
                    return false;
                // A negative '*' precision counts as not given.
                spec.precision = precision < 0 ? -1 : precision;
            } else if (!readNumber(p, spec.precision)) {
                return false;
            }
        }
        Length length = Length::None;
        switch (*p) {
        case 'h':
            length = p[1] == 'h' ? (++p, Length::Char) : Length::Short;
            ++p;
            break;
        case 'l':
            length = p[1] == 'l' ? (++p, Length::LongLong) : Length::Long;
            ++p;
            break;
        case 'z':
            length = Length::Size;
            ++p;
            break;
        case 'j':
            length = Length::IntMax;
            ++p;
            break;
        case 't':
            length = Length::PtrDiff;
            ++p;
            break;
        default:
            break;
        }
        // Digits are built backwards from the end. The longest case, a 64-bit octal number, takes
        // 22 digits plus the leading 0 of '#'.
        char buffer[32];
        char* end = buffer + sizeof buffer;
        const char conversion = *p++;
        switch (conversion) {
        case 'd':
        case 'i': {
            int64_t value = signedArg(length, args);
            // Negating in unsigned arithmetic also gives the right magnitude for INT64_MIN, where
            // -value would overflow.
            uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
            char* digits = (spec.precision == 0 && value == 0) ? end : toDigits(magnitude, 10, false, end);
            const char* sign = value < 0 ? "-" : spec.plus ? "+" : spec.space ? " " : "";
            putInteger(w, spec, sign, *sign ? 1 : 0, digits, static_cast<size_t>(end - digits));
            break;
        }
        case 'u':
        case 'x':
        case 'X':
        case 'o': {
            uint64_t value = unsignedArg(length, args);
            unsigned base = conversion == 'u' ? 10 : conversion == 'o' ? 8 : 16;
            char* digits =
                (spec.precision == 0 && value == 0) ? end : toDigits(value, base, conversion == 'X', end);
            size_t count = static_cast<size_t>(end - digits);
            const char* prefix = "";
            if (spec.alt && base == 16 && value != 0)
                prefix = conversion == 'X' ? "0X" : "0x";
            // '#' promises a leading 0 in octal: "%#o" of 8 turns "10" into "010". None is added
            // when the digits already start with 0 or when the precision will supply one, as in
            // "%#.3o" of 8.
            if (spec.alt && base == 8 && (count == 0 || *digits != '0') &&
                !(spec.precision > static_cast<int>(count))) {
                *--digits = '0';
                ++count;
            }
            putInteger(w, spec, prefix, std::strlen(prefix), digits, count);
            break;
        }
        case 'c': {
            if (length != Length::None)
                return false; // wide character
            char c = static_cast<char>(va_arg(args, int));
            size_t pad = spec.width > 1 ? static_cast<size_t>(spec.width - 1) : 0;
            if (!spec.left)
                w.fill(' ', pad);
            w.put(c);
            if (spec.left)
                w.fill(' ', pad);
            break;
        }
        case 's': {
            if (length != Length::None)
                return false; // wide text
            const char* text = va_arg(args, const char*);
            if (text == nullptr)
                return false; // the C library's own "(null)" rules
            // With a precision the text need not be terminated, so no more than that many bytes
            // are looked at.
            size_t n =
                spec.precision < 0 ? std::strlen(text) : strnlen(text, static_cast<size_t>(spec.precision));
            size_t pad = spec.width > static_cast<int>(n) ? spec.width - n : 0;
            if (!spec.left)
                w.fill(' ', pad);
            w.put(text, n);
            if (spec.left)
                w.fill(' ', pad);
            break;
        }
        case 'p': {
            // Only a plain "%p" is done here; width, precision and these flags are left to the C
            // library.
            if (length != Length::None || spec.width != 0 || spec.precision >= 0 || spec.plus || spec.space ||
                spec.left || spec.zero)
                return false;
            const void* pointer = va_arg(args, const void*);
            if (pointer == nullptr)
                return false; // "(nil)"
            char* digits = toDigits(reinterpret_cast<uintptr_t>(pointer), 16, false, end);
            w.put("0x", 2);
            w.put(digits, static_cast<size_t>(end - digits));
            break;
        }
        // A format ending inside a conversion lands here too. p is then already past the
        // terminator, so the loop must not go on.
        default:
            return false; // floating point, %n, %m and the rest
        }
    }
    return true;
}

} // namespace

// Tries formatFast first and, if it gives up, has vsnprintf write the whole message again over the
// partial output.
int formatMessage(char* out, size_t size, const char* format, va_list args)
{
    // Includes the measuring call with size 0, for which Writer has no room even for a terminator.
    if (out == nullptr || size == 0 || format == nullptr)
        return std::vsnprintf(out, size, format, args);
    // formatFast consumes a copy, so that args still stands at the first argument for the
    // fallback.
    va_list fast;
    va_copy(fast, args);
    Writer writer(out, size);
    const bool done = formatFast(writer, format, fast);
    va_end(fast);
    if (!done)
        return std::vsnprintf(out, size, format, args);
    const size_t length = writer.finish();
    // A length that int cannot hold is answered as -1, the error value of vsnprintf.
    return length > static_cast<size_t>(INT32_MAX) ? -1 : static_cast<int>(length);
}

} // namespace vhtrace
