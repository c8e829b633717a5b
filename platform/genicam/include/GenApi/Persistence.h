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

    // Stores every streamable, readable and writable feature in declaration order; returns the count
    // of entries. A feature that selectors reach is stored for every combination of their values
    // (nested and combined), each selector's own value for every value of the selectors outside it,
    // and every selector is put back. Streamable features that are not readable and writable now
    // are skipped; once more than maxSkipped were skipped (maxSkipped >= 0) storing stops. A filter,
    // when given and not empty, limits the names stored. Values that could not be kept (a read
    // that failed, a selector value that could not be set, the work limits) are listed in GetLosses.
    int64_t StoreToBag(INodeMap* nodeMap, int maxSkipped = -1, gcstring_vector* featureFilter = nullptr);

    // Writes the stored values back, in order. With validation each value is written verified and read
    // back right after. Failures do not stop the load; they go to the error list and make the result
    // false, as does every loss of the store (each is listed first, "Not stored: " and its text).
    bool LoadFromBag(INodeMap* nodeMap, bool validate = true, gcstring_vector* errorList = nullptr);

    void SetInfo(const gcstring& info) { info_ = info; }
    const gcstring& GetInfo() const { return info_; }
    const std::vector<std::pair<gcstring, gcstring>>& GetEntries() const { return entries_; }
    // What the stores into this bag could not keep, one text each (also written into the text form).
    const gcstring_vector& GetLosses() const { return losses_; }
    void Clear();

    GENAPI_API friend std::ostream& operator<<(std::ostream& os, const CFeatureBag& bag);
    GENAPI_API friend std::istream& operator>>(std::istream& is, CFeatureBag& bag);

private:
    gcstring info_;
    std::vector<std::pair<gcstring, gcstring>> entries_;
    gcstring_vector losses_;
};

// The first line of every feature stream.
GENAPI_API extern const char* const FeatureBagMagicGuid;

GENAPI_API std::ostream& operator<<(std::ostream& os, const CFeatureBag& bag);
GENAPI_API std::istream& operator>>(std::istream& is, CFeatureBag& bag);

} // namespace GenApi
