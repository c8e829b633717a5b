// The formula evaluator: a recursive-descent parser for the GenICam expression grammar that
// compiles to postfix code, and the loop that runs that code.
#include "Formula.h"

#include "CNumbers.h"

#include <Base/GCBase.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace GenApi::impl {

using GenICam::RuntimeException;

// Converts by truncating toward zero and clamps what an int64_t cannot hold, since casting a NaN
// or an out-of-range double is undefined behaviour in C++. So 2.9 gives 2, -2.9 gives -2 and 1e30
// gives the largest int64_t.
int64_t DoubleToInt64(double v)
{
    // NaN has to be caught first: both range tests below are false for it, so it would reach the
    // cast.
    if (std::isnan(v))
        return 0;
    // The literal has no exact double and rounds up to 2^63, one past the largest int64_t; hence
    // >= rather than >.
    if (v >= 9223372036854775807.0)
        return std::numeric_limits<int64_t>::max();
    if (v <= -9223372036854775808.0)
        return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(v);
}

int64_t FValue::AsInt() const
{
    return isInt ? i : DoubleToInt64(d);
}

// Operands are pushed before the operator that uses them, so `7 - 2` becomes push 7, push 2, Sub.
// Add through Ge are the two-operand operators. Evaluator::run() sends them to binary() from its
// default case, so a new operation that takes another number of operands needs its own case there.
enum class Op : uint8_t {
    Const,    // push constants[arg]
    SmallInt, // push the integer arg holds (a 32-bit signed value)
    Var,      // push variable arg
    Neg,
    Plus,
    BitNot,
    LogNot,
    Add,
    Sub,
    Mul,
    Div,
    Mod,
    Pow,
    Shl,
    Shr,
    BitAnd,
    BitOr,
    BitXor,
    Eq,
    Ne,
    Lt,
    Gt,
    Le,
    Ge,
    AndJump,     // pop; when false push 0 and go to arg
    OrJump,      // pop; when true push 1 and go to arg
    ToBool,      // pop; push 1 or 0 by its truth
    JumpIfFalse, // pop; when false go to arg
    Jump,        // go to arg
    Func,        // pop arg arguments, push fn of them
};

// Read only for Op::Func. Parser::primary() maps a written name to one of these and
// Evaluator::func() computes it, so a new function needs an entry in both.
enum class Fn : uint8_t {
    Sgn,
    Neg,
    Abs,
    Sqrt,
    Exp,
    Ln,
    Lg,
    Sin,
    Cos,
    Tan,
    Asin,
    Acos,
    Atan,
    Trunc,
    Floor,
    Ceil,
    Round
};

// What arg holds depends on op: a constant's index, an integer's bits, a variable's index, a jump
// target or an argument count. fn has a meaning only when op is Func.
struct Instruction {
    Op op;
    Fn fn;
    uint32_t arg;
};

// Jumps hold absolute indexes into code, and Const holds an index into constants, so neither
// vector can have elements inserted or removed without adjusting the instructions.
struct Formula::Program {
    std::vector<Instruction> code;
    std::vector<FValue> constants;
};

namespace {

// Each grammar level is one method that calls the next tighter-binding level for its operands and
// then emits its own operator, which yields postfix order without building a tree. From loosest to
// tightest: ternary, ||, &&, |, ^, &, equality, relational, shift, additive, multiplicative,
// prefix operators, power, primary. Each of these methods, when it returns, has emitted code that
// leaves exactly one more value on the stack.
class Parser {
public:
    // Keeps references to all three arguments, so they must outlive the parser. Code is appended
    // to `out` as parsing goes on; after an exception it holds an incomplete program.
    Parser(const std::string& text, const std::vector<std::string>& vars, Formula::Program& out)
        : s_(text), vars_(vars), out_(out)
    {
    }

    // One expression must use up the whole text: `1 2` parses the 1 and then fails at the 2. An
    // empty text fails in primary(), so a successful parse leaves at least one instruction.
    void parse()
    {
        ternary();
        skip();
        if (pos_ != s_.size())
            fail("unexpected text");
    }

private:
    // Reports the current pos_, which is why callers that have already read past the offending
    // token set pos_ back to its start first.
    [[noreturn]] void fail(const char* what)
    {
        // A formula may be megabytes long: its start is enough to find it.
        constexpr size_t kQuoted = 80;
        const std::string quoted = s_.size() > kQuoted ? s_.substr(0, kQuoted) + "..." : s_;
        std::string msg = std::string("Formula error: ") + what + " at position " + std::to_string(pos_) +
                          " in '" + quoted + "'";
        throw RuntimeException(msg.c_str(), __FILE__, __LINE__);
    }
    void skip()
    {
        while (pos_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[pos_])))
            ++pos_;
    }
    // Skips white space, then consumes the token if the text continues with it. This is a plain
    // prefix match, so where one operator begins another, the longer must be tried first or
    // acceptSingle() used.
    bool accept(const char* tok)
    {
        skip();
        size_t n = std::char_traits<char>::length(tok);
        // compare() stops at the end of the text, so a token longer than what is left is simply a
        // mismatch.
        if (s_.compare(pos_, n, tok) == 0) {
            pos_ += n;
            return true;
        }
        return false;
    }
    // Accepts a one-character operator only when it is not the start of a longer one.
    bool acceptSingle(char c, const char* notFollowedBy)
    {
        // With '|' and "|", the text `a | b` matches but `a || b` does not, and pos_ stays on the
        // first bar for logicalOr() to find. An empty notFollowedBy puts no condition on the next
        // character.
        skip();
        if (pos_ < s_.size() && s_[pos_] == c) {
            if (pos_ + 1 < s_.size() &&
                std::char_traits<char>::find(notFollowedBy, std::char_traits<char>::length(notFollowedBy),
                                             s_[pos_ + 1]))
                return false;
            ++pos_;
            return true;
        }
        return false;
    }
    // The parser recurses only through parentheses (and function arguments), the ternary
    // operator, prefix operators and powers; each level of those counts once here, whatever
    // number of calls it takes. Chains of binary operators are loops.
    struct Depth {
        Parser& p;
        explicit Depth(Parser& parser) : p(parser)
        {
            // Level 200 is accepted and level 201 fails, which bounds the use of the call stack
            // for any input. If this throws, the destructor does not run and depth_ stays raised;
            // that does no harm, as the exception ends the whole parse.
            if (++p.depth_ > 200)
                p.fail("expression nested too deeply");
        }
        ~Depth() { --p.depth_; }
    };

    // Returns the index of the new instruction so that a jump can be given its target later
    // through land(). The default fn is a filler that nothing reads unless op is Func.
    size_t emit(Op op, uint32_t arg = 0, Fn fn = Fn::Abs)
    {
        // Indexes and jump targets are stored in 32 bits. With this limit even the index one past
        // the last instruction, where a jump may land, still fits.
        if (out_.code.size() >= std::numeric_limits<uint32_t>::max())
            fail("formula too long");
        out_.code.push_back({op, fn, arg});
        return out_.code.size() - 1;
    }
    // Points the jump at index `at` to the next instruction.
    void land(size_t at) { out_.code[at].arg = static_cast<uint32_t>(out_.code.size()); }
    // Integers that fit in 32 signed bits travel inside the instruction and the rest go to the
    // constants table. The casts keep the sign: -1, as written by 0xFFFFFFFFFFFFFFFF, is stored as
    // 0xFFFFFFFF and run() turns it back into -1.
    void constant(const FValue& v)
    {
        if (v.isInt && v.i >= std::numeric_limits<int32_t>::min() &&
            v.i <= std::numeric_limits<int32_t>::max()) {
            emit(Op::SmallInt, static_cast<uint32_t>(static_cast<int32_t>(v.i)));
            return;
        }
        out_.constants.push_back(v);
        emit(Op::Const, static_cast<uint32_t>(out_.constants.size() - 1));
    }

    // Compiles to: condition, JumpIfFalse to the else part, then part, Jump to the end, else part.
    // For `a ? 1 : 2` that is 0 Var, 1 JumpIfFalse 4, 2 SmallInt 1, 3 Jump 5, 4 SmallInt 2. Just
    // one branch runs, so `b ? a / b : 0` does not divide when b is 0. Both branches recurse here,
    // which makes a chain `a ? b : c ? d : e` group to the right.
    void ternary()
    {
        logicalOr();
        if (accept("?")) {
            Depth d(*this);
            size_t toElse = emit(Op::JumpIfFalse);
            ternary();
            if (!accept(":"))
                fail("expected ':'");
            // Must be emitted before land(toElse), so that the else part starts after this jump
            // and the then part does not run into it.
            size_t toEnd = emit(Op::Jump);
            land(toElse);
            ternary();
            land(toEnd);
        }
    }
    // If the left side is true, OrJump pushes 1 and skips the right side; otherwise the right side
    // is evaluated and ToBool reduces it to 1 or 0. In `a || b || c` the first jump lands on the
    // second OrJump, which pops that 1, pushes it again and jumps on past c.
    void logicalOr()
    {
        logicalAnd();
        while (accept("||")) {
            size_t shortCut = emit(Op::OrJump);
            logicalAnd();
            emit(Op::ToBool);
            land(shortCut);
        }
    }
    // Same scheme as logicalOr(), with AndJump leaving early on a false left side. It is called
    // from there for each operand, so && binds tighter than ||.
    void logicalAnd()
    {
        bitOr();
        while (accept("&&")) {
            size_t shortCut = emit(Op::AndJump);
            bitOr();
            emit(Op::ToBool);
            land(shortCut);
        }
    }
    void bitOr()
    {
        bitXor();
        while (acceptSingle('|', "|")) {
            bitXor();
            emit(Op::BitOr);
        }
    }
    void bitXor()
    {
        bitAnd();
        while (accept("^")) {
            bitAnd();
            emit(Op::BitXor);
        }
    }
    // As in C, the bitwise operators bind looser than comparisons: `a & 1 == 1` is read as `a & (1
    // == 1)`.
    void bitAnd()
    {
        equality();
        while (acceptSingle('&', "&")) {
            equality();
            emit(Op::BitAnd);
        }
    }
    // Both `=` and `==` test for equality, and both `<>` and `!=` for inequality. `==` is tried
    // before the single `=`, which would otherwise take its first character and leave the second
    // as a stray.
    void equality()
    {
        relational();
        for (;;) {
            Op op;
            if (accept("<>") || accept("!="))
                op = Op::Ne;
            else if (accept("==") || acceptSingle('=', ""))
                op = Op::Eq;
            else
                return;
            relational();
            emit(op);
        }
    }
    // The two-character forms come first. A single '<' is refused before '>' so that `<>` is left
    // whole for equality(). Comparisons group to the left: `3 > 2 > 1` is `(3 > 2) > 1`, which is
    // 1 > 1 and gives 0.
    void relational()
    {
        shift();
        for (;;) {
            Op op;
            if (accept("<="))
                op = Op::Le;
            else if (accept(">="))
                op = Op::Ge;
            else if (acceptSingle('<', "<>="))
                op = Op::Lt;
            else if (acceptSingle('>', ">="))
                op = Op::Gt;
            else
                return;
            shift();
            emit(op);
        }
    }
    // Binds looser than addition, so `1 << 2 + 1` is 1 << 3, or 8.
    void shift()
    {
        additive();
        for (;;) {
            Op op;
            if (accept("<<"))
                op = Op::Shl;
            else if (accept(">>"))
                op = Op::Shr;
            else
                return;
            additive();
            emit(op);
        }
    }
    void additive()
    {
        multiplicative();
        for (;;) {
            Op op;
            if (accept("+"))
                op = Op::Add;
            else if (accept("-"))
                op = Op::Sub;
            else
                return;
            multiplicative();
            emit(op);
        }
    }
    void multiplicative()
    {
        unary();
        for (;;) {
            Op op;
            if (acceptSingle('*', "*"))
                op = Op::Mul;
            else if (accept("/"))
                op = Op::Div;
            else if (accept("%"))
                op = Op::Mod;
            else
                return;
            unary();
            emit(op);
        }
    }
    // Prefix operators apply to the power that follows, so `-2 ** 2` is -(2 ** 2), or -4. The
    // operator is emitted after its operand, which puts the innermost first: `-~x` runs BitNot,
    // then Neg. '!' is refused before '=' so that `!=` is not split.
    void unary()
    {
        Op op;
        if (accept("-"))
            op = Op::Neg;
        else if (accept("+"))
            op = Op::Plus;
        else if (accept("~"))
            op = Op::BitNot;
        else if (acceptSingle('!', "="))
            op = Op::LogNot;
        else
            return power();
        Depth d(*this);
        unary();
        emit(op);
    }
    // The exponent is parsed by unary(), which both allows a sign, as in `2 ** -1`, and groups to
    // the right: `2 ** 3 ** 2` is 2 ** 9, or 512.
    void power()
    {
        primary();
        if (accept("**")) {
            Depth d(*this);
            unary();
            emit(Op::Pow);
        }
    }
    // Expects pos_ on a digit or a point, as primary() ensures. A sign is not part of the number;
    // unary() compiles it as an operator.
    void number()
    {
        size_t start = pos_;
        if (s_.compare(pos_, 2, "0x") == 0 || s_.compare(pos_, 2, "0X") == 0) {
            pos_ += 2;
            size_t digits = pos_;
            uint64_t v = 0;
            while (pos_ < s_.size() && std::isxdigit(static_cast<unsigned char>(s_[pos_]))) {
                // Digits beyond 64 bits would wrap into a value nobody wrote.
                if (v >> 60 != 0) {
                    pos_ = start;
                    fail("hexadecimal number beyond 64 bits");
                }
                char c = s_[pos_++];
                v = v * 16 + static_cast<uint64_t>(std::isdigit(static_cast<unsigned char>(c))
                                                       ? c - '0'
                                                       : (std::tolower(c) - 'a' + 10));
            }
            if (pos_ == digits)
                fail("bad hexadecimal number");
            constant(FValue::Int(static_cast<int64_t>(v)));
            return;
        }
        bool isFloat = false;
        while (pos_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[pos_])))
            ++pos_;
        if (pos_ < s_.size() && s_[pos_] == '.') {
            isFloat = true;
            ++pos_;
            while (pos_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[pos_])))
                ++pos_;
        }
        // An 'e' belongs to the number only if a digit follows it, with or without a sign between.
        // `2e3` is the float 2000, while for `2e` the position goes back to the 'e' and the number
        // is the integer 2.
        if (pos_ < s_.size() && (s_[pos_] == 'e' || s_[pos_] == 'E')) {
            size_t save = pos_++;
            if (pos_ < s_.size() && (s_[pos_] == '+' || s_[pos_] == '-'))
                ++pos_;
            if (pos_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[pos_]))) {
                isFloat = true;
                while (pos_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[pos_])))
                    ++pos_;
            } else {
                pos_ = save;
            }
        }
        std::string text = s_.substr(start, pos_ - start);
        if (text == ".")
            fail("bad number");
        // A whole number beyond 64 bits is a float constant, as one written with a point.
        errno = 0;
        // strtoull() reports overflow through errno but does not clear it on success, hence the
        // reset just before. Values from 2^63 to 2^64 - 1 are accepted and keep their bits, so
        // 18446744073709551615 becomes -1; one more and the number is read as a double.
        const unsigned long long whole = isFloat ? 0 : std::strtoull(text.c_str(), nullptr, 10);
        if (isFloat || errno == ERANGE) {
            double v = 0;
            if (ReadDoubleC(text, v) != NumberText::Read) {
                pos_ = start;
                fail("number outside the range of a double");
            }
            constant(FValue::Float(v));
        } else {
            constant(FValue::Int(static_cast<int64_t>(whole)));
        }
    }
    // Parses an operand: a parenthesised expression, a number, a variable, a named constant or a
    // function call. Parentheses emit nothing themselves, since the order of the code already
    // expresses the grouping.
    void primary()
    {
        skip();
        if (pos_ >= s_.size())
            fail("unexpected end");
        char c = s_[pos_];
        if (c == '(') {
            ++pos_;
            Depth d(*this);
            ternary();
            if (!accept(")"))
                fail("expected ')'");
            return;
        }
        if (std::isdigit(static_cast<unsigned char>(c)) || c == '.')
            return number();
        if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
            size_t start = pos_;
            // A point is accepted inside a name, so `A.B` is looked up as one variable name.
            while (pos_ < s_.size() &&
                   (std::isalnum(static_cast<unsigned char>(s_[pos_])) || s_[pos_] == '_' || s_[pos_] == '.'))
                ++pos_;
            std::string id = s_.substr(start, pos_ - start);
            // Variables come before constants and functions, so a variable called PI or ABS hides
            // the built-in one. They match by exact case, and if a name is listed twice the first
            // index is used. The built-in names below match in any case.
            for (size_t i = 0; i < vars_.size(); ++i) {
                if (vars_[i] == id) {
                    emit(Op::Var, static_cast<uint32_t>(i));
                    return;
                }
            }
            std::string upper;
            for (char ch : id)
                upper += static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
            if (upper == "PI")
                return constant(FValue::Float(M_PI));
            if (upper == "E")
                return constant(FValue::Float(M_E));
            static const struct {
                const char* name;
                Fn fn;
            } fns[] = {{"SGN", Fn::Sgn},    {"NEG", Fn::Neg},     {"ABS", Fn::Abs},     {"SQRT", Fn::Sqrt},
                       {"EXP", Fn::Exp},    {"LN", Fn::Ln},       {"LG", Fn::Lg},       {"SIN", Fn::Sin},
                       {"COS", Fn::Cos},    {"TAN", Fn::Tan},     {"ASIN", Fn::Asin},   {"ACOS", Fn::Acos},
                       {"ATAN", Fn::Atan},  {"TRUNC", Fn::Trunc}, {"FLOOR", Fn::Floor}, {"CEIL", Fn::Ceil},
                       {"ROUND", Fn::Round}};
            for (const auto& f : fns) {
                if (upper == f.name) {
                    if (!accept("("))
                        fail("expected '(' after function name");
                    Depth d(*this);
                    ternary();
                    uint32_t args = 1;
                    // ROUND alone takes an optional second argument, the number of decimals. The
                    // count goes into the instruction so that run() knows how many values to pop.
                    if (f.fn == Fn::Round && accept(",")) {
                        ternary();
                        ++args;
                    }
                    if (!accept(")"))
                        fail("expected ')'");
                    emit(Op::Func, args, f.fn);
                    return;
                }
            }
            // Back to the start of the name, so that the error position points at it and not
            // behind it.
            pos_ = start;
            fail(("unknown name '" + id + "'").c_str());
        }
        fail("unexpected character");
    }

    const std::string& s_;
    const std::vector<std::string>& vars_;
    Formula::Program& out_;
    size_t pos_ = 0;
    int depth_ = 0;
};

// Integer arithmetic wraps like the registers it models instead of overflowing.
int64_t wrapAdd(int64_t a, int64_t b)
{
    // Signed overflow is undefined in C++ while unsigned arithmetic is modulo 2^64, so the sum is
    // formed unsigned and cast back: the largest int64_t plus 1 gives the smallest.
    return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}
int64_t wrapSub(int64_t a, int64_t b)
{
    return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b));
}
int64_t wrapMul(int64_t a, int64_t b)
{
    return static_cast<int64_t>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b));
}

// Shifting by a negative count or by 64 and more is undefined in C++, so those counts are answered
// here: with 0, as if all bits had been moved out.
int64_t shiftLeft(int64_t a, int64_t n)
{
    if (n < 0 || n >= 64)
        return 0;
    return static_cast<int64_t>(static_cast<uint64_t>(a) << n);
}
// Keeps the sign: -8 >> 1 is -4. For counts outside 0 to 63 the result is what is left when only
// copies of the sign bit remain, -1 or 0.
int64_t shiftRight(int64_t a, int64_t n)
{
    if (n < 0 || n >= 64)
        return a < 0 ? -1 : 0;
    return a >> n;
}

// Runs a compiled program on a stack of values that may each be an integer or a double. It holds
// `var` by reference, so it must not outlive the callback it was made with.
struct Evaluator {
    const std::function<FValue(size_t)>& var;
    bool floatMode;

    // In float mode integers become doubles as they are pushed, which changes the arithmetic that
    // follows: `7 / 2` is 3.5 there and 3 otherwise. Integers beyond 2^53 may lose their low bits
    // in this conversion.
    FValue norm(FValue v) const { return floatMode && v.isInt ? FValue::Float(static_cast<double>(v.i)) : v; }
    // NaN counts as true, because it compares unequal to 0.0.
    static bool truth(const FValue& v) { return v.isInt ? v.i != 0 : v.d != 0.0; }

    // Does not check the stack before popping: it relies on the parser having emitted the operands
    // of each operator ahead of it. A program with no instructions would leave nothing for the
    // final back().
    FValue run(const Formula::Program& program) const
    {
        std::vector<FValue> stack;
        const std::vector<Instruction>& code = program.code;
        auto pop = [&stack] {
            FValue v = stack.back();
            stack.pop_back();
            return v;
        };
        for (size_t pc = 0; pc < code.size(); ++pc) {
            const Instruction& in = code[pc];
            switch (in.op) {
            case Op::Const:
                stack.push_back(norm(program.constants[in.arg]));
                break;
            case Op::SmallInt:
                stack.push_back(norm(FValue::Int(static_cast<int32_t>(in.arg))));
                break;
            case Op::Var:
                // The callback is asked each time this instruction runs: a variable used twice is
                // fetched twice, and one in a branch that is jumped over is not fetched.
                stack.push_back(norm(var(in.arg)));
                break;
            case Op::AndJump:
            case Op::OrJump: {
                const bool t = truth(pop());
                // True in two cases: AndJump with a false value and OrJump with a true one. There
                // the result is settled and the right side is skipped. Otherwise the value stays
                // popped and the right side supplies the result.
                if (t == (in.op == Op::OrJump)) {
                    stack.push_back(FValue::Int(t ? 1 : 0));
                    // One less than the target, because the loop increments pc before the next
                    // instruction. A target is never 0, since the parser lands a jump after the
                    // jump itself; as jumps only go forward, the loop ends.
                    pc = in.arg - 1;
                }
                break;
            }
            case Op::ToBool:
                stack.push_back(FValue::Int(truth(pop()) ? 1 : 0));
                break;
            case Op::JumpIfFalse:
                if (!truth(pop()))
                    pc = in.arg - 1;
                break;
            case Op::Jump:
                pc = in.arg - 1;
                break;
            case Op::Func: {
                // The number of decimals was pushed last, so it has to be popped before the value
                // to round.
                FValue digits;
                if (in.arg > 1)
                    digits = pop();
                FValue a = pop();
                stack.push_back(func(in.fn, a, in.arg > 1 ? &digits : nullptr));
                break;
            }
            case Op::Neg:
            case Op::Plus:
            case Op::BitNot:
            case Op::LogNot:
                stack.push_back(unary(in.op, pop()));
                break;
            default: {
                // The right operand is on top of the stack; popping in the other order would turn
                // `7 - 2` into 2 - 7.
                FValue b = pop();
                FValue a = pop();
                stack.push_back(binary(in.op, a, b));
                break;
            }
            }
        }
        return stack.back();
    }

    // Negation keeps the operand's type, and the smallest int64_t stays as it is because its
    // negation wraps. BitNot first truncates a double: ~5.7 is ~5, or -6.
    FValue unary(Op op, const FValue& a) const
    {
        switch (op) {
        case Op::Neg:
            return a.isInt ? FValue::Int(wrapSub(0, a.i)) : FValue::Float(-a.d);
        case Op::BitNot:
            return norm(FValue::Int(~a.AsInt()));
        case Op::LogNot:
            return norm(FValue::Int(truth(a) ? 0 : 1));
        default:
            return a;
        }
    }

    // Integer arithmetic is used only if both operands are integers; one double makes the
    // operation floating point, so `7 / 2` is 3 and `7 / 2.0` is 3.5. Shifts and bitwise operators
    // instead convert both sides to integers, whatever they were.
    FValue binary(Op op, const FValue& a, const FValue& b) const
    {
        bool ints = a.isInt && b.isInt;
        // Turns a predicate's answer into 1 or 0. The predicates compare two integers as integers,
        // which tells apart neighbours beyond 2^53 that would be equal as doubles.
        auto cmp = [&](auto pred) { return norm(FValue::Int(pred(a, b) ? 1 : 0)); };
        switch (op) {
        case Op::Add:
            return ints ? FValue::Int(wrapAdd(a.i, b.i)) : FValue::Float(a.AsDouble() + b.AsDouble());
        case Op::Sub:
            return ints ? FValue::Int(wrapSub(a.i, b.i)) : FValue::Float(a.AsDouble() - b.AsDouble());
        case Op::Mul:
            return ints ? FValue::Int(wrapMul(a.i, b.i)) : FValue::Float(a.AsDouble() * b.AsDouble());
        case Op::Div:
            if (ints) {
                if (b.i == 0)
                    throw RuntimeException("Formula error: division by zero", __FILE__, __LINE__);
                // This one quotient, 2^63, does not fit in an int64_t and is undefined in C++, so
                // it is given the wrapped result: the dividend itself.
                if (a.i == std::numeric_limits<int64_t>::min() && b.i == -1)
                    return FValue::Int(a.i);
                return FValue::Int(a.i / b.i);
            }
            // Division by zero does not throw for doubles; IEEE arithmetic yields an infinity or
            // NaN.
            return FValue::Float(a.AsDouble() / b.AsDouble());
        case Op::Mod:
            if (ints) {
                if (b.i == 0)
                    throw RuntimeException("Formula error: division by zero", __FILE__, __LINE__);
                // The remainder by -1 is 0 for any integer, and computing it for the smallest
                // int64_t would be undefined. Other remainders take the sign of the dividend: -7 %
                // 3 is -1.
                if (b.i == -1)
                    return FValue::Int(0);
                return FValue::Int(a.i % b.i);
            }
            return FValue::Float(std::fmod(a.AsDouble(), b.AsDouble()));
        case Op::Pow:
            // Raises by repeated squaring, so the largest exponent takes at most 63 rounds. For 3
            // ** 5 the bits of 5 are 101: r becomes 3, base goes through 9 to 81, and r ends as 3
            // * 81 = 243. An exponent of 0 gives 1. Negative exponents go to pow(), so 2 ** -1 is
            // 0.5.
            if (ints && b.i >= 0) {
                int64_t r = 1, base = a.i;
                for (uint64_t e = static_cast<uint64_t>(b.i); e != 0; e >>= 1) {
                    if (e & 1)
                        r = wrapMul(r, base);
                    base = wrapMul(base, base);
                }
                return FValue::Int(r);
            }
            return FValue::Float(std::pow(a.AsDouble(), b.AsDouble()));
        case Op::Shl:
            return norm(FValue::Int(shiftLeft(a.AsInt(), b.AsInt())));
        case Op::Shr:
            return norm(FValue::Int(shiftRight(a.AsInt(), b.AsInt())));
        case Op::BitAnd:
            return norm(FValue::Int(a.AsInt() & b.AsInt()));
        case Op::BitOr:
            return norm(FValue::Int(a.AsInt() | b.AsInt()));
        case Op::BitXor:
            return norm(FValue::Int(a.AsInt() ^ b.AsInt()));
        case Op::Eq:
            return cmp([ints](const FValue& x, const FValue& y) {
                return ints ? x.i == y.i : x.AsDouble() == y.AsDouble();
            });
        case Op::Ne:
            return cmp([ints](const FValue& x, const FValue& y) {
                return ints ? x.i != y.i : x.AsDouble() != y.AsDouble();
            });
        case Op::Lt:
            return cmp([ints](const FValue& x, const FValue& y) {
                return ints ? x.i < y.i : x.AsDouble() < y.AsDouble();
            });
        case Op::Gt:
            return cmp([ints](const FValue& x, const FValue& y) {
                return ints ? x.i > y.i : x.AsDouble() > y.AsDouble();
            });
        case Op::Le:
            return cmp([ints](const FValue& x, const FValue& y) {
                return ints ? x.i <= y.i : x.AsDouble() <= y.AsDouble();
            });
        case Op::Ge:
            return cmp([ints](const FValue& x, const FValue& y) {
                return ints ? x.i >= y.i : x.AsDouble() >= y.AsDouble();
            });
        default:
            throw RuntimeException("Formula error: bad operator", __FILE__, __LINE__);
        }
    }

    // digitsArg is null unless ROUND was given a second argument. Sign, negation, absolute value
    // and the rounding functions work on a.i for integers, since x may have lost low bits; the
    // others compute in double and return a double.
    static FValue func(Fn fn, const FValue& a, const FValue* digitsArg)
    {
        double x = a.AsDouble();
        switch (fn) {
        case Fn::Sgn:
            return a.isInt ? FValue::Int(a.i > 0 ? 1 : (a.i < 0 ? -1 : 0))
                           : FValue::Float(x > 0 ? 1.0 : (x < 0 ? -1.0 : 0.0));
        case Fn::Neg:
            return a.isInt ? FValue::Int(wrapSub(0, a.i)) : FValue::Float(-x);
        case Fn::Abs:
            return a.isInt ? FValue::Int(a.i < 0 ? wrapSub(0, a.i) : a.i) : FValue::Float(std::fabs(x));
        case Fn::Sqrt:
            return FValue::Float(std::sqrt(x));
        case Fn::Exp:
            return FValue::Float(std::exp(x));
        case Fn::Ln:
            return FValue::Float(std::log(x));
        case Fn::Lg:
            return FValue::Float(std::log10(x));
        case Fn::Sin:
            return FValue::Float(std::sin(x));
        case Fn::Cos:
            return FValue::Float(std::cos(x));
        case Fn::Tan:
            return FValue::Float(std::tan(x));
        case Fn::Asin:
            return FValue::Float(std::asin(x));
        case Fn::Acos:
            return FValue::Float(std::acos(x));
        case Fn::Atan:
            return FValue::Float(std::atan(x));
        case Fn::Trunc:
            return a.isInt ? a : FValue::Float(std::trunc(x));
        case Fn::Floor:
            return a.isInt ? a : FValue::Float(std::floor(x));
        case Fn::Ceil:
            return a.isInt ? a : FValue::Float(std::ceil(x));
        case Fn::Round: {
            double digits = digitsArg ? digitsArg->AsDouble() : 0.0;
            // Without a decimals argument an integer is already round and is returned exactly.
            // ROUND(5, 2) goes on and gives the double 5.0.
            if (a.isInt && digits <= 0)
                return a;
            double scale = std::pow(10.0, digits);
            // Scales the wanted decimals in front of the point, rounds and scales back:
            // ROUND(3.14159, 2) goes through 314.159 and 314 to 3.14. Halves go away from zero, so
            // 2.5 gives 3 and -2.5 gives -3.
            return FValue::Float(std::round(x * scale) / scale);
        }
        }
        return a;
    }
};

} // namespace

// These are defaulted here and not where the class is declared because they may have to destroy a
// Program, whose definition is complete only in this file.
Formula::Formula() = default;
Formula::~Formula() = default;
Formula::Formula(Formula&&) noexcept = default;
Formula& Formula::operator=(Formula&&) noexcept = default;

// The position of a name in `variables` is the index that Evaluate() later hands to its callback,
// so both sides must use the same order. The names themselves are not kept. On a syntax error the
// exception leaves and no Formula is returned.
Formula Formula::Parse(const std::string& text, const std::vector<std::string>& variables)
{
    Formula f;
    f.text_ = text;
    auto program = std::make_unique<Program>();
    Parser(f.text_, variables, *program).parse();
    // Attached only after the parse has succeeded, so a formula never carries a half-built
    // program.
    f.program_ = std::move(program);
    return f;
}

// Leaves the compiled program unchanged, so one parsed formula can be evaluated again and again
// with other variable values. Exceptions thrown by the callback pass through to the caller.
FValue Formula::Evaluate(const std::function<FValue(size_t)>& variable, bool floatMode) const
{
    // A default-constructed formula has no program, and neither has one that was moved from.
    if (!program_)
        throw RuntimeException("Formula error: empty formula", __FILE__, __LINE__);
    Evaluator e{variable, floatMode};
    return e.run(*program_);
}

} // namespace GenApi::impl
