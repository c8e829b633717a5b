// One description of the outside buffer library.
#include "zbf_buffer.h"

namespace Varnholt::KDL {

namespace {
void ignoreEvents(ZBF_HANDLE, uint32_t, uintptr_t) {}
} // namespace

bool ZbfBuffer::Create()
{
    ZBF_BufferDestroy(&m_handle);
    return ZBF_BufferCreate(&m_handle, 3, 0, 0, ignoreEvents) == ZBF_OK && m_handle;
}

} // namespace Varnholt::KDL
