// CZnxBaseHandle: owns one core-library handle and serialises parameter and register access on it.
#pragma once

#include "znx.h"

#include <cstdint>
#include <mutex>

namespace GenICam_GenTL {
namespace Client {

class CZnxBaseHandle {
public:
    // recordErrors: the handle reports through ZnxErrorRecord, else through ZnxErrorReport.
    explicit CZnxBaseHandle(bool recordErrors);
    virtual ~CZnxBaseHandle();
    CZnxBaseHandle(const CZnxBaseHandle&) = delete;
    CZnxBaseHandle& operator=(const CZnxBaseHandle&) = delete;

    virtual bool IsValid() const = 0;

    ZnxHandle Handle() const { return m_handle; }
    void RecreateHandle();
    void ParameterGet(uint32_t param, void* pValue);
    void ParameterSet(uint32_t param, void* pValue);
    void GrabberRead(void* pBuffer, uint32_t count, uint32_t address, uint32_t timeoutMs);
    void GrabberWrite(const void* pBuffer, uint32_t count, uint32_t address, uint32_t timeoutMs);

protected:
    void Create();

    ZnxHandle m_handle = 0;
    bool m_recordErrors;
    std::recursive_mutex m_lock;
};

} // namespace Client
} // namespace GenICam_GenTL
