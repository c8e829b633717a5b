// CZNXBoardInfoParser: what the producer needs to know of an opened board, read from the core
// library's board properties, board variant and flash design text.
#pragma once

#include "znx.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Varnholt {

// The core library's description of an opened board.
struct ZnxBoardInfo {
    ZnxBoardInfo() = default;
    // Reads the three texts from an open handle; empty when the properties cannot be read.
    explicit ZnxBoardInfo(ZnxHandle handle);

    std::string properties;
    uint32_t boardVariant = 0;
    std::string design;
};

class CZNXBoardInfoParser {
public:
    // No board: answers as a board whose properties could not be read.
    CZNXBoardInfoParser();
    explicit CZNXBoardInfoParser(const ZnxBoardInfo& info);

    // Case mode 1 upper case, 2 lower case, anything else unchanged.
    std::string GetModel(int caseMode) const;
    std::string GetName(int caseMode) const;
    bool IsCameraLink() const;
    bool IsCoaXPress() const;
    bool IsSimulation() const;
    uint32_t GetCxpConnectionCount() const;
    std::vector<uint32_t> GetChannels() const;

    // The value of `key` in a properties text (the last line "key=value" wins).
    static std::string GetValue(const std::string& properties, const std::string& key, int caseMode);

    // The parsed board, shared by copies of the parser.
    struct CImpl;

private:
    std::shared_ptr<const CImpl> m_impl;
};

} // namespace Varnholt
