// The modules of a listed device that a device description names.
#pragma once

#include <cstdint>

namespace Varnholt::KivoApi {

enum class KivoModuleType : int32_t {
    System = 0,
    Interface = 1,
    Device = 2,
};

} // namespace Varnholt::KivoApi
