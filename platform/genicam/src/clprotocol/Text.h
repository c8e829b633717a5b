// Small text helpers of the CLProtocol stand-in.
#pragma once

#include <string>
#include <vector>

namespace clp {

// Splits at every separator; an empty text gives one empty field.
std::vector<std::string> Split(const std::string& text, char separator);

// The folders of a ':'-separated variable, or `fallback` alone when it is unset or empty.
std::vector<std::string> SearchPath(const char* variable, const std::string& fallback);

// The folder that holds libCLProtocol.so.
const std::string& OwnFolder();

} // namespace clp
