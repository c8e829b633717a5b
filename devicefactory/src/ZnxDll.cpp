// Binding of the core library's parameter read.
#include "ZnxDll.h"

namespace Varnholt {

CZnxDll::CZnxDll() : CZnxDll("libznxlx64.so") {}

CZnxDll::CZnxDll(const std::string& fileName) : CDllManager(fileName)
{
    m_parameterGet = reinterpret_cast<ParameterGet>(Symbol("ZNX_ParameterGet"));
}

} // namespace Varnholt
