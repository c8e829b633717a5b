// The GenApi port over a GenTL module's GCReadPort and GCWritePort, and the node map built on it.
#pragma once

#include "GenTLLibrary.h"
#include "GenTLPort.h"

#include <GenApi/GenApi.h>

#include <memory>
#include <mutex>
#include <string>

class CGenTLPort::CImpl : public GenApi::IPort {
public:
    explicit CImpl(std::shared_ptr<CGenTLLibrary> library) : m_library(std::move(library)) {}
    ~CImpl() override = default;

    void Read(void* buffer, int64_t address, int64_t length) override;
    void Write(const void* buffer, int64_t address, int64_t length) override;
    GenApi::EAccessMode GetAccessMode() const override;

    std::shared_ptr<CGenTLLibrary> m_library;
    GenTL::PORT_HANDLE m_hPort = nullptr;
    GenApi::CNodeMapRef m_nodeMap{"Device"};
    bool m_nodeMapCreated = false;
    // Two first callers build the node map once.
    std::mutex m_buildMutex;
    std::string m_descriptionText;

private:
    bool QueryFlag(GenTL::PORT_INFO_CMD command, bool initial, const char* leadText,
                   const char* callText) const;
};
