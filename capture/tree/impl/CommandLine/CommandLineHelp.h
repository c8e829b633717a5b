// The register console's help text: the command language, its options and examples.
#pragma once

#include <string>

// Fifty lines, each followed by a line feed.
const std::string& CommandLineHelpText();
