// Enumeration record of a producer: identifier and display name are the producer file's path.
#pragma once

#include "InfoBase.h"

#include <vector>

class TLInfo : public InfoBase {
public:
    TLInfo() = default;
    TLInfo(const std::wstring& wideId, const std::string& displayName);
    // Not explicit: a wanted path compares with records through this conversion.
    TLInfo(const std::wstring& path);
    ~TLInfo() override;
};

// The first record whose wide identifier equals the path's, else the end.
std::vector<TLInfo>::const_iterator FindInfo(const std::vector<TLInfo>& infos, const std::wstring& path);
