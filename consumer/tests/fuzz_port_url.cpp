// Fuzz target: a port URL as a producer answers it (bytes up to the first zero), URL-decoded as the
// consumer decodes it, then split as the local or the file form.
#include "GenTLURLParser.h"
#include "VHLExceptions.h"

#include <Base/GCBase.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

void parse(const std::string& url)
{
    try {
        CGenTLURLParser parser;
        if (parser.ParseFile(url)) {
            if (parser.GetExtension().find('.') != std::string::npos)
                std::abort(); // the extension follows the last dot
        } else if (parser.ParseLocal(url)) {
            if (parser.GetExtension().find('.') != std::string::npos)
                std::abort();
        }
    } catch (const Varnholt::InvalidParameterException&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* text = size ? reinterpret_cast<const char*>(data) : ""; // no buffer may come with no bytes
    const std::string answer(text, std::find(text, text + size, '\0') - text);
    const std::string decoded = GenICam::UrlDecode(answer.c_str()).str();
    if (decoded.size() > answer.size())
        std::abort(); // decoding never lengthens a URL
    parse(decoded);
    parse(answer);
    return 0;
}
