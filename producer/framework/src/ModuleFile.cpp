// Path, version and embedded descriptions of the producer file.
#include "ModuleFile.h"

#include "EmbeddedResources.h"
#include "FormatString.h"
#include "TLErrors.h"

#include <cstring>

namespace GenICam_GenTL {
namespace Client {

namespace {
std::string& path()
{
    static std::string p;
    return p;
}
// What the resource loader reports for a name it does not hold.
constexpr int kResourceNameNotFound = 1814;
} // namespace

const std::string& ModulePath()
{
    return path();
}

void SetModulePath(std::string p)
{
    path() = std::move(p);
}

std::string GetFileVersionString()
{
    return FormatString("%u.%u.%u.%u", VH_TL_VERSION_0 & 0xFFFFu, VH_TL_VERSION_1 & 0xFFFFu,
                        VH_TL_VERSION_2 & 0xFFFFu, VH_TL_VERSION_3 & 0xFFFFu);
}

Resource LoadModuleResource(const char* typeName, int id)
{
    for (size_t i = 0; i < kEmbeddedResourceCount; ++i) {
        const EmbeddedResource& r = kEmbeddedResources[i];
        if (r.id == id && std::strcmp(r.typeName, typeName) == 0)
            return Resource{r.data, r.size};
    }
    TL_THROW(invalidparameter_error, "InitPort",
             FormatString("Unable to find Resource, Error %d", kResourceNameNotFound));
}

} // namespace Client
} // namespace GenICam_GenTL
