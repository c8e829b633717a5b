// The user's cache of camera descriptions: one file per XML id, named by a hash of the id.
#pragma once

#include <string>

namespace clp {

// $XDG_CACHE_HOME/varnholt/clprotocol (an absolute XDG_CACHE_HOME only), else ~/.cache/...
std::string CacheFolder();
// The absolute path the description of `xmlId` has in the cache; no camera text reaches it.
std::string CachedXmlPath(const std::string& xmlId);
// Writes the description beside its place and renames it there; the folder is made 0700.
// Throws CLErrException when it cannot.
void StoreXml(const std::string& xmlId, const std::string& xml);

} // namespace clp
