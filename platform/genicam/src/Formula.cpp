// The formula evaluator: a recursive-descent parser for the GenICam expression grammar.
#include "Formula.h"

#include <Base/GCBase.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace GenApi::impl {

using GenICam::RuntimeException;

int64_t DoubleToInt64(double v)
{
    if (std::isnan(v))
        return 0;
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

enum class Op {
    Const,
    Var,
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
    And,
    Or,
    Cond,
    Func
};

enum class Fn {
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

struct Formula::Node {
    Op op = Op::Const;
    FValue value;
    size_t var = 0;
    Fn fn = Fn::Abs;
    std::vector<std::unique_ptr<Node>> args;
};

namespace {

using NodePtr = std::unique_ptr<Formula::Node>;

NodePtr make(Op op, std::vector<NodePtr> args = {})
{
    auto n = std::make_unique<Formula::Node>();
    n->op = op;
    n->args = std::move(args);
    return n;
}

class Parser {
public:
    Parser(const std::string& text, const std::vector<std::string>& vars) : s_(text), vars_(vars) {}

    NodePtr parse()
    {
        NodePtr n = ternary();
        skip();
        if (pos_ != s_.size())
            fail("unexpected text");
        return n;
    }

private:
    [[noreturn]] void fail(const char* what)
    {
        std::string msg = std::string("Formula error: ") + what + " at position " + std::to_string(pos_) +
                          " in '" + s_ + "'";
        throw RuntimeException(msg.c_str(), __FILE__, __LINE__);
    }
    void skip()
    {
        while (pos_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[pos_])))
            ++pos_;
    }
    bool accept(const char* tok)
    {
        skip();
        size_t n = std::char_traits<char>::length(tok);
        if (s_.compare(pos_, n, tok) == 0) {
            pos_ += n;
            return true;
        }
        return false;
    }
    // Accepts a one-character operator only when it is not the start of a longer one.
    bool acceptSingle(char c, const char* notFollowedBy)
    {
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
    struct Depth {
        Parser& p;
        explicit Depth(Parser& parser) : p(parser)
        {
            if (++p.depth_ > 200)
                p.fail("expression nested too deeply");
        }
        ~Depth() { --p.depth_; }
    };

    NodePtr binary(Op op, NodePtr a, NodePtr b)
    {
        std::vector<NodePtr> v;
        v.push_back(std::move(a));
        v.push_back(std::move(b));
        return make(op, std::move(v));
    }

    NodePtr ternary()
    {
        Depth d(*this);
        NodePtr c = logicalOr();
        if (accept("?")) {
            NodePtr a = ternary();
            if (!accept(":"))
                fail("expected ':'");
            NodePtr b = ternary();
            std::vector<NodePtr> v;
            v.push_back(std::move(c));
            v.push_back(std::move(a));
            v.push_back(std::move(b));
            return make(Op::Cond, std::move(v));
        }
        return c;
    }
    NodePtr logicalOr()
    {
        NodePtr n = logicalAnd();
        while (accept("||"))
            n = binary(Op::Or, std::move(n), logicalAnd());
        return n;
    }
    NodePtr logicalAnd()
    {
        NodePtr n = bitOr();
        while (accept("&&"))
            n = binary(Op::And, std::move(n), bitOr());
        return n;
    }
    NodePtr bitOr()
    {
        NodePtr n = bitXor();
        while (acceptSingle('|', "|"))
            n = binary(Op::BitOr, std::move(n), bitXor());
        return n;
    }
    NodePtr bitXor()
    {
        NodePtr n = bitAnd();
        while (accept("^"))
            n = binary(Op::BitXor, std::move(n), bitAnd());
        return n;
    }
    NodePtr bitAnd()
    {
        NodePtr n = equality();
        while (acceptSingle('&', "&"))
            n = binary(Op::BitAnd, std::move(n), equality());
        return n;
    }
    NodePtr equality()
    {
        NodePtr n = relational();
        for (;;) {
            if (accept("<>") || accept("!="))
                n = binary(Op::Ne, std::move(n), relational());
            else if (accept("==") || acceptSingle('=', ""))
                n = binary(Op::Eq, std::move(n), relational());
            else
                return n;
        }
    }
    NodePtr relational()
    {
        NodePtr n = shift();
        for (;;) {
            if (accept("<="))
                n = binary(Op::Le, std::move(n), shift());
            else if (accept(">="))
                n = binary(Op::Ge, std::move(n), shift());
            else if (acceptSingle('<', "<>="))
                n = binary(Op::Lt, std::move(n), shift());
            else if (acceptSingle('>', ">="))
                n = binary(Op::Gt, std::move(n), shift());
            else
                return n;
        }
    }
    NodePtr shift()
    {
        NodePtr n = additive();
        for (;;) {
            if (accept("<<"))
                n = binary(Op::Shl, std::move(n), additive());
            else if (accept(">>"))
                n = binary(Op::Shr, std::move(n), additive());
            else
                return n;
        }
    }
    NodePtr additive()
    {
        NodePtr n = multiplicative();
        for (;;) {
            if (accept("+"))
                n = binary(Op::Add, std::move(n), multiplicative());
            else if (accept("-"))
                n = binary(Op::Sub, std::move(n), multiplicative());
            else
                return n;
        }
    }
    NodePtr multiplicative()
    {
        NodePtr n = unary();
        for (;;) {
            if (acceptSingle('*', "*"))
                n = binary(Op::Mul, std::move(n), unary());
            else if (accept("/"))
                n = binary(Op::Div, std::move(n), unary());
            else if (accept("%"))
                n = binary(Op::Mod, std::move(n), unary());
            else
                return n;
        }
    }
    NodePtr unary()
    {
        Depth d(*this);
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
        std::vector<NodePtr> v;
        v.push_back(unary());
        return make(op, std::move(v));
    }
    NodePtr power()
    {
        NodePtr n = primary();
        if (accept("**"))
            return binary(Op::Pow, std::move(n), unary());
        return n;
    }
    NodePtr number()
    {
        size_t start = pos_;
        auto n = make(Op::Const);
        if (s_.compare(pos_, 2, "0x") == 0 || s_.compare(pos_, 2, "0X") == 0) {
            pos_ += 2;
            size_t digits = pos_;
            uint64_t v = 0;
            while (pos_ < s_.size() && std::isxdigit(static_cast<unsigned char>(s_[pos_]))) {
                char c = s_[pos_++];
                v = v * 16 + static_cast<uint64_t>(std::isdigit(static_cast<unsigned char>(c))
                                                       ? c - '0'
                                                       : (std::tolower(c) - 'a' + 10));
            }
            if (pos_ == digits)
                fail("bad hexadecimal number");
            n->value = FValue::Int(static_cast<int64_t>(v));
            return n;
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
        if (isFloat) {
            n->value = FValue::Float(std::strtod(text.c_str(), nullptr));
        } else {
            errno = 0;
            unsigned long long v = std::strtoull(text.c_str(), nullptr, 10);
            if (errno == ERANGE)
                n->value = FValue::Float(std::strtod(text.c_str(), nullptr));
            else
                n->value = FValue::Int(static_cast<int64_t>(v));
        }
        return n;
    }
    NodePtr primary()
    {
        Depth d(*this);
        skip();
        if (pos_ >= s_.size())
            fail("unexpected end");
        char c = s_[pos_];
        if (c == '(') {
            ++pos_;
            NodePtr n = ternary();
            if (!accept(")"))
                fail("expected ')'");
            return n;
        }
        if (std::isdigit(static_cast<unsigned char>(c)) || c == '.')
            return number();
        if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
            size_t start = pos_;
            while (pos_ < s_.size() &&
                   (std::isalnum(static_cast<unsigned char>(s_[pos_])) || s_[pos_] == '_' || s_[pos_] == '.'))
                ++pos_;
            std::string id = s_.substr(start, pos_ - start);
            for (size_t i = 0; i < vars_.size(); ++i) {
                if (vars_[i] == id) {
                    auto n = make(Op::Var);
                    n->var = i;
                    return n;
                }
            }
            std::string upper;
            for (char ch : id)
                upper += static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
            if (upper == "PI") {
                auto n = make(Op::Const);
                n->value = FValue::Float(M_PI);
                return n;
            }
            if (upper == "E") {
                auto n = make(Op::Const);
                n->value = FValue::Float(M_E);
                return n;
            }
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
                    auto n = make(Op::Func);
                    n->fn = f.fn;
                    n->args.push_back(ternary());
                    if (f.fn == Fn::Round && accept(","))
                        n->args.push_back(ternary());
                    if (!accept(")"))
                        fail("expected ')'");
                    return n;
                }
            }
            pos_ = start;
            fail(("unknown name '" + id + "'").c_str());
        }
        fail("unexpected character");
    }

    const std::string& s_;
    const std::vector<std::string>& vars_;
    size_t pos_ = 0;
    int depth_ = 0;
};

// Integer arithmetic wraps like the registers it models instead of overflowing.
int64_t wrapAdd(int64_t a, int64_t b)
{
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

int64_t shiftLeft(int64_t a, int64_t n)
{
    if (n < 0 || n >= 64)
        return 0;
    return static_cast<int64_t>(static_cast<uint64_t>(a) << n);
}
int64_t shiftRight(int64_t a, int64_t n)
{
    if (n < 0 || n >= 64)
        return a < 0 ? -1 : 0;
    return a >> n;
}

struct Evaluator {
    const std::function<FValue(size_t)>& var;
    bool floatMode;

    FValue norm(FValue v) const { return floatMode && v.isInt ? FValue::Float(static_cast<double>(v.i)) : v; }
    static bool truth(const FValue& v) { return v.isInt ? v.i != 0 : v.d != 0.0; }

    FValue eval(const Formula::Node& n) const
    {
        switch (n.op) {
        case Op::Const:
            return norm(n.value);
        case Op::Var:
            return norm(var(n.var));
        case Op::Cond:
            return truth(eval(*n.args[0])) ? eval(*n.args[1]) : eval(*n.args[2]);
        case Op::And:
            return FValue::Int(truth(eval(*n.args[0])) && truth(eval(*n.args[1])) ? 1 : 0);
        case Op::Or:
            return FValue::Int(truth(eval(*n.args[0])) || truth(eval(*n.args[1])) ? 1 : 0);
        case Op::Func:
            return func(n);
        default:
            break;
        }
        if (n.args.size() == 1) {
            FValue a = eval(*n.args[0]);
            switch (n.op) {
            case Op::Neg:
                return a.isInt ? FValue::Int(wrapSub(0, a.i)) : FValue::Float(-a.d);
            case Op::Plus:
                return a;
            case Op::BitNot:
                return norm(FValue::Int(~a.AsInt()));
            case Op::LogNot:
                return norm(FValue::Int(truth(a) ? 0 : 1));
            default:
                break;
            }
        }
        FValue a = eval(*n.args[0]);
        FValue b = eval(*n.args[1]);
        bool ints = a.isInt && b.isInt;
        auto cmp = [&](auto pred) { return norm(FValue::Int(pred(a, b) ? 1 : 0)); };
        switch (n.op) {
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
                if (a.i == std::numeric_limits<int64_t>::min() && b.i == -1)
                    return FValue::Int(a.i);
                return FValue::Int(a.i / b.i);
            }
            return FValue::Float(a.AsDouble() / b.AsDouble());
        case Op::Mod:
            if (ints) {
                if (b.i == 0)
                    throw RuntimeException("Formula error: division by zero", __FILE__, __LINE__);
                if (b.i == -1)
                    return FValue::Int(0);
                return FValue::Int(a.i % b.i);
            }
            return FValue::Float(std::fmod(a.AsDouble(), b.AsDouble()));
        case Op::Pow:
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

    FValue func(const Formula::Node& n) const
    {
        FValue a = eval(*n.args[0]);
        double x = a.AsDouble();
        switch (n.fn) {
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
            double digits = n.args.size() > 1 ? eval(*n.args[1]).AsDouble() : 0.0;
            if (a.isInt && digits <= 0)
                return a;
            double scale = std::pow(10.0, digits);
            return FValue::Float(std::round(x * scale) / scale);
        }
        }
        return a;
    }
};

} // namespace

Formula::Formula() = default;
Formula::~Formula() = default;
Formula::Formula(Formula&&) noexcept = default;
Formula& Formula::operator=(Formula&&) noexcept = default;

Formula Formula::Parse(const std::string& text, const std::vector<std::string>& variables)
{
    Formula f;
    f.text_ = text;
    Parser p(f.text_, variables);
    f.root_ = p.parse();
    return f;
}

FValue Formula::Evaluate(const std::function<FValue(size_t)>& variable, bool floatMode) const
{
    if (!root_)
        throw RuntimeException("Formula error: empty formula", __FILE__, __LINE__);
    Evaluator e{variable, floatMode};
    return e.eval(*root_);
}

} // namespace GenApi::impl
