// The formula evaluator of SwissKnife and Converter nodes: parser, compiled program and evaluation.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace GenApi::impl {

// A value of a formula: integer while every operand is, otherwise floating point.
struct FValue {
    bool isInt = true;
    int64_t i = 0;
    double d = 0.0;

    static FValue Int(int64_t v) { return {true, v, 0.0}; }
    static FValue Float(double v) { return {false, 0, v}; }
    double AsDouble() const { return isInt ? static_cast<double>(i) : d; }
    int64_t AsInt() const; // floating values are truncated and saturated
};

// Saturating conversion used wherever a floating value must become a 64-bit integer.
int64_t DoubleToInt64(double v);

class Formula {
public:
    Formula();
    ~Formula();
    Formula(Formula&&) noexcept;
    Formula& operator=(Formula&&) noexcept;

    // Parses the text; identifiers must be one of the variable names (or PI, E). Throws
    // GenICam::RuntimeException with the position on a syntax error.
    static Formula Parse(const std::string& text, const std::vector<std::string>& variables);

    // Evaluates with the variables supplied on demand (only the branches taken are evaluated).
    // In float mode every operation is done in floating point.
    FValue Evaluate(const std::function<FValue(size_t)>& variable, bool floatMode) const;

    bool IsEmpty() const { return program_ == nullptr; }
    const std::string& Text() const { return text_; }

    // The formula compiled to postfix code: evaluating and destroying it never recurse, so a
    // formula of any length (a million terms) costs time and memory in proportion, not stack.
    struct Program;

private:
    std::string text_;
    std::unique_ptr<Program> program_;
};

} // namespace GenApi::impl
