// CZNXBoardInfoParser: properties lines "key=value", technology from the model, channels from
// the camera count of the design text and the board variant.
#include "ZNXBoardInfoParser.h"

#include "StringUtility.h"

#include <algorithm>
#include <cctype>

namespace Varnholt {

// Turns the core library's description of an opened board into answers that are worked out once,
// at construction. ZnxBoardInfo gathers the properties text, the variant and the design text from
// a handle, and build() derives the technology flags, connection count, simulation flag and
// channel list from them into one CImpl. GetModel and GetName search the kept properties text
// again on each call, through the same GetValue that build() uses; the other getters return stored
// fields.
struct CZNXBoardInfoParser::CImpl {
    std::string properties;
    bool cameraLink = false;
    bool coaXPress = false;
    bool simulation = false;
    uint32_t cxpConnections = 4;
    uint32_t cameraCount = 0; // 0 when the design names none: four channels
    std::vector<uint32_t> channels;
};

namespace {

constexpr uint32_t kChannel1 = 0xC0010010u, kChannel2 = 0xC0010020u, kChannel3 = 0xC0010021u,
                   kChannel4 = 0xC0010022u;

// Copies the text at once, so the caller keeps no pointer obtained from the handle. A null pointer
// counts as a failure even with an OK status, because a std::string must not be built from null.
std::string pointedText(ZnxHandle handle, uint32_t param, bool& ok)
{
    const char* text = nullptr;
    ok = ZNX_ParameterGet(handle, param, &text) == ZNX_STATUS_OK && text != nullptr;
    return ok ? std::string(text) : std::string();
}

std::string applyCase(std::string text, int caseMode)
{
    for (char& c : text) {
        // std::toupper and std::tolower are undefined for negative values other than EOF, which a
        // plain char above 0x7F can be.
        const auto u = static_cast<unsigned char>(c);
        if (caseMode == 1)
            c = static_cast<char>(std::toupper(u));
        else if (caseMode == 2)
            c = static_cast<char>(std::tolower(u));
    }
    return text;
}

std::shared_ptr<const CZNXBoardInfoParser::CImpl> build(const ZnxBoardInfo& info)
{
    auto impl = std::make_shared<CZNXBoardInfoParser::CImpl>();
    impl->properties = info.properties;
    // Upper-casing the value makes the searches below independent of case: "2xCXP" becomes
    // "2XCXP", which sets coaXPress and gives two connections. A model with none of the three
    // prefixes keeps the default of 4.
    const std::string model = CZNXBoardInfoParser::GetValue(info.properties, "Model", 1);
    impl->cameraLink = model.find("CL") != std::string::npos;
    impl->coaXPress = model.find("CXP") != std::string::npos;
    if (model.find("4XCXP") != std::string::npos)
        impl->cxpConnections = 4;
    else if (model.find("2XCXP") != std::string::npos)
        impl->cxpConnections = 2;
    else if (model.find("1XCXP") != std::string::npos)
        impl->cxpConnections = 1;
    impl->simulation =
        CZNXBoardInfoParser::GetValue(info.properties, "Simu", 1).find("YES") != std::string::npos;
    const size_t camera = info.design.find("Camera");
    // The digit stands two characters before the word: in "2 Camera" the word is at index 2 and
    // the digit at 0. An index below 2 would make the subtraction wrap round, so such a text
    // leaves the count at 0.
    if (camera != std::string::npos && camera >= 2) {
        const char digit = info.design[camera - 2];
        impl->cameraCount = digit == '1' ? 1 : digit == '2' ? 2 : 4;
    }
    impl->channels.push_back(kChannel1);
    // A two-camera design gets its second channel by board variant, and with a variant not listed
    // here it has channel 1 alone. Counts of 4 and 0 both give all four channels.
    if (impl->cameraCount == 2) {
        if (info.boardVariant == 0xC001500Du)
            impl->channels.push_back(kChannel2);
        else if (info.boardVariant == 0xC001500Au || info.boardVariant == 0xC001501Fu ||
                 info.boardVariant == 0xC0015020u)
            impl->channels.push_back(kChannel3);
    } else if (impl->cameraCount != 1) {
        impl->channels.insert(impl->channels.end(), {kChannel2, kChannel3, kChannel4});
    }
    return impl;
}

} // namespace

ZnxBoardInfo::ZnxBoardInfo(ZnxHandle handle)
{
    bool ok = false;
    properties = pointedText(handle, ZNX_BOARD_PROPERTIES, ok);
    // Without properties the variant stays 0 and the design empty, so build() later sees the same
    // input as for no board.
    if (!ok)
        return;
    ZNX_ParameterGet(handle, ZNX_BOARD_VARIANT, &boardVariant);
    design = pointedText(handle, ZNX_STR_DESIGN_FLASH, ok);
}

CZNXBoardInfoParser::CZNXBoardInfoParser() : m_impl(build(ZnxBoardInfo())) {}

CZNXBoardInfoParser::CZNXBoardInfoParser(const ZnxBoardInfo& info) : m_impl(build(info)) {}

std::string CZNXBoardInfoParser::GetValue(const std::string& properties, const std::string& key, int caseMode)
{
    std::string result;
    std::vector<std::string> lines;
    Split(properties, lines, "\n");
    for (const std::string& line : lines) {
        std::vector<std::string> pieces;
        Split(line, pieces, "=");
        // The key must match exactly, including case. There is no early exit, so a later line
        // replaces an earlier value; a missing key gives an empty text.
        if (pieces.size() >= 2 && pieces[0] == key)
            result = pieces[1];
    }
    const size_t first = result.find_first_not_of(' ');
    // A value made only of blanks has no first other character and is left as it is.
    if (first != std::string::npos)
        result.erase(0, first);
    return applyCase(result, caseMode);
}

std::string CZNXBoardInfoParser::GetModel(int caseMode) const
{
    return GetValue(m_impl->properties, "Model", caseMode);
}

std::string CZNXBoardInfoParser::GetName(int caseMode) const
{
    return GetValue(m_impl->properties, "Name", caseMode);
}

bool CZNXBoardInfoParser::IsCameraLink() const
{
    return m_impl->cameraLink;
}

bool CZNXBoardInfoParser::IsCoaXPress() const
{
    return m_impl->coaXPress;
}

bool CZNXBoardInfoParser::IsSimulation() const
{
    return m_impl->simulation;
}

uint32_t CZNXBoardInfoParser::GetCxpConnectionCount() const
{
    return m_impl->cxpConnections;
}

std::vector<uint32_t> CZNXBoardInfoParser::GetChannels() const
{
    return m_impl->channels;
}

} // namespace Varnholt
