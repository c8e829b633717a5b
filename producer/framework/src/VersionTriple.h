// Three-part version numbers (major, minor, sub-minor), ordered major first.
#pragma once

#include <cstdint>
#include <tuple>

namespace GenICam_GenTL {
namespace Client {

// Ordered lexicographically: a component-wise "greater" would rank 7.4.20 above 7.5.17.
struct VersionTriple {
    int32_t major = 0;
    int32_t minor = 0;
    int32_t subMinor = 0;

    bool operator==(const VersionTriple& o) const { return key() == o.key(); }
    bool operator>(const VersionTriple& o) const { return key() > o.key(); }
    bool operator>=(const VersionTriple& o) const { return key() >= o.key(); }

private:
    std::tuple<int32_t, int32_t, int32_t> key() const { return {major, minor, subMinor}; }
};

} // namespace Client
} // namespace GenICam_GenTL
