// One description of the outside buffer library, destroyed with its owner.
#pragma once

#include <zbf.h>

#include <cstdint>
#include <string>

namespace Varnholt::KDL {

class ZbfBuffer {
public:
    ZbfBuffer() = default;
    ~ZbfBuffer() { ZBF_BufferDestroy(&m_handle); }
    ZbfBuffer(const ZbfBuffer&) = delete;
    ZbfBuffer& operator=(const ZbfBuffer&) = delete;

    // Creates the description (mode 3, no flags, a handler that does nothing); false on failure.
    bool Create();
    ZBF_HANDLE Get() const { return m_handle; }
    explicit operator bool() const { return m_handle != nullptr; }

    // Set and get one item; false when the library refuses.
    bool Set(uint32_t item, uint32_t value)
    {
        return ZBF_BufferParameterSet(m_handle, item, &value) == ZBF_OK;
    }
    bool SetAddress(const void* address)
    {
        return ZBF_BufferParameterSet(m_handle, ZBF_BUFF_ADDRESS, address) == ZBF_OK;
    }
    bool Get(uint32_t item, uint32_t& value) const
    {
        return ZBF_BufferParameterGet(m_handle, item, &value) == ZBF_OK;
    }

private:
    ZBF_HANDLE m_handle = nullptr;
};

} // namespace Varnholt::KDL
