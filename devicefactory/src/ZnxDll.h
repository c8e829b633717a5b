// The core acquisition library, loaded at run time for its parameter reads.
#pragma once

#include "DllManager.h"

#include <cstdint>

namespace Varnholt {

class CZnxDll : public CDllManager {
public:
    using ParameterGet = uint32_t (*)(uint32_t handle, uint32_t parameter, void* value);

    // Loads libznxlx64.so (beside the device factory through its run path, or on the loader's path).
    CZnxDll();
    explicit CZnxDll(const std::string& fileName);

    // Null when the library did not load or lacks the entry.
    ParameterGet ZNX_ParameterGet() const { return m_parameterGet; }

private:
    ParameterGet m_parameterGet = nullptr;
};

} // namespace Varnholt
