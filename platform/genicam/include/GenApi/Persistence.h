// Feature bag: the stored values of a node map's streamable features, and their text form.
#pragma once

#include <GenApi/Interfaces.h>

#include <iosfwd>
#include <utility>
#include <vector>

namespace GenApi {

class GENAPI_API CFeatureBag {
public:
    CFeatureBag() = default;

    // Stores every streamable, readable and writable feature in declaration order; returns the count.
    // Streamable features that cannot be read now are skipped; once more than maxSkipped were
    // skipped (maxSkipped >= 0) storing stops. A filter, when given and not empty, limits the names stored.
    int64_t StoreToBag(INodeMap* nodeMap, int maxSkipped = -1, gcstring_vector* featureFilter = nullptr);

    // Writes the stored values back, in order. With validation each value is written verified and read
    // back right after. Failures do not stop the load; they go to the error list and make the result false.
    bool LoadFromBag(INodeMap* nodeMap, bool validate = true, gcstring_vector* errorList = nullptr);

    void SetInfo(const gcstring& info) { info_ = info; }
    const gcstring& GetInfo() const { return info_; }
    const std::vector<std::pair<gcstring, gcstring>>& GetEntries() const { return entries_; }
    void Clear();

    GENAPI_API friend std::ostream& operator<<(std::ostream& os, const CFeatureBag& bag);
    GENAPI_API friend std::istream& operator>>(std::istream& is, CFeatureBag& bag);

private:
    gcstring info_;
    std::vector<std::pair<gcstring, gcstring>> entries_;
};

// The first line of every feature stream.
GENAPI_API extern const char* const FeatureBagMagicGuid;

GENAPI_API std::ostream& operator<<(std::ostream& os, const CFeatureBag& bag);
GENAPI_API std::istream& operator>>(std::istream& is, CFeatureBag& bag);

} // namespace GenApi
