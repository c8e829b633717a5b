// The process-wide record of slow operations: how many run, and whether the program wants them to end.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

class CSlowOperation {
public:
    // The one record of the process, created on first use.
    static std::shared_ptr<CSlowOperation> GetInstance();

    // Running slow operations; each holds one count for its duration (see CSlowOperationCount).
    std::atomic<int32_t> m_operationCount{0};
    // Set by the program when running slow operations are to end (the capture application sets it
    // when it closes); slow operations poll it between their steps.
    std::atomic<bool> m_abortRequested{false};
};

// Holds one count of the slow-operation record while it lives.
class CSlowOperationCount {
public:
    CSlowOperationCount() : m_record(CSlowOperation::GetInstance()) { ++m_record->m_operationCount; }
    ~CSlowOperationCount() { --m_record->m_operationCount; }
    CSlowOperationCount(const CSlowOperationCount&) = delete;
    CSlowOperationCount& operator=(const CSlowOperationCount&) = delete;

private:
    std::shared_ptr<CSlowOperation> m_record;
};
