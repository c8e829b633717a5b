// CDeviceImpl: trigger and timer block, CoaXPress link block, line-valid filter and serial port.
#include "DeviceImpl.h"

#include "DevicePortCl.h"
#include "FormatString.h"
#include "Helper.h"
#include "TLErrors.h"
#include "ZNXBoardInfoParser.h"
#include "ZnxError.h"
#include "ZnxStreamHandle.h"
#include "znxhelper.h"

#include <cstring>

namespace GenICam_GenTL {
namespace Client {

namespace {

// Registers answered one to one: address, bytes, parameter read (0: none), parameter written, name.
struct TriggerRow {
    // Matched exactly: the second half of an eight-byte register has no row of its own, so 0x2038
    // inside 0x2034 is not found.
    uint32_t address;
    // 8 selects the 64-bit path in both GetTrigger and SetTrigger; any other value is handled as a
    // 32-bit word.
    uint32_t bytes;
    uint32_t readParam;
    // 0 makes the register read only: SetTrigger returns false for it. It may differ from
    // readParam, as several rows add 1 to the identifier for the write.
    uint32_t writeParam;
    const char* name;
};
// Searched from the top by both GetTrigger and SetTrigger before their switches, so an address
// must appear once, and a row added for an address that also has a case hides that case.
// Eight-byte rows take up two words: 0x206C runs to 0x2073, and 0x2074 is the software trigger
// handled in SetTrigger.
const TriggerRow kTriggerRows[] = {
    {0x2004, 4, ZNX_CAMTRIG_SRC, ZNX_CAMTRIG_SRC, "ZNX_CAMTRIG_SRC"},
    {0x2008, 4, ZNX_CAMTRIG_ENCODER_MODE, ZNX_CAMTRIG_ENCODER_MODE, "ZNX_CAMTRIG_ENCODER_MODE"},
    {0x200C, 4, ZNX_CAMTRIG_ENCODER_SRC, ZNX_CAMTRIG_ENCODER_SRC, "ZNX_CAMTRIG_ENCODER_SRC"},
    {0x2010, 4, ZNX_CAMTRIG_MULTIPLIER, ZNX_CAMTRIG_MULTIPLIER, "ZNX_CAMTRIG_MULTIPLIER"},
    {0x2014, 4, ZNX_CAMTRIG_DIVIDER, ZNX_CAMTRIG_DIVIDER, "ZNX_CAMTRIG_DIVIDER"},
    {0x2018, 4, ZNX_CAMTRIG_DELAY_MODE_D1CAM, ZNX_CAMTRIG_DELAY_MODE_D1CAM, "ZNX_CAMTRIG_DELAY_MODE_D1CAM"},
    {0x201C, 4, ZNX_CAMTRIG_CXPTRIG_SRC, ZNX_CAMTRIG_CXPTRIG_SRC, "ZNX_CAMTRIG_CXPTRIG_SRC"},
    {0x2020, 4, ZNX_CAMTRIG_CXPTRIG_MODE, ZNX_CAMTRIG_CXPTRIG_MODE, "ZNX_CAMTRIG_CXPTRIG_MODE"},
    {0x2024, 4, ZNX_FGTRIG_SRC, ZNX_FGTRIG_SRC, "ZNX_FGTRIG_SRC"},
    {0x2028, 4, ZNX_FGTRIG_MODE, ZNX_FGTRIG_MODE, "ZNX_FGTRIG_MODE"},
    {0x202C, 4, ZNX_FGTRIG_DELAY_MODE, ZNX_FGTRIG_DELAY_MODE, "ZNX_FGTRIG_DELAY_MODE"},
    {0x2030, 4, ZNX_COUNT_BUFFER_READY, ZNX_COUNT_BUFFER_READY, "ZNX_COUNT_BUFFER_READY"},
    {0x2034, 8, ZNX_TIMERA1_PERIOD_NS, ZNX_TIMERA1_PERIOD_NS, "ZNX_TIMERA1_PERIOD_NS"},
    {0x203C, 8, ZNX_TIMERD1FG_VALUE_NS, ZNX_TIMERD1FG_VALUE_NS, "ZNX_TIMERD1FG_VALUE_NS"},
    {0x2044, 8, ZNX_TIMERD1CAM_VALUE_NS, ZNX_TIMERD1CAM_VALUE_NS, "ZNX_TIMERD1CAM_VALUE_NS"},
    {0x204C, 8, ZNX_TIMERM1_WIDTH_NS, ZNX_TIMERM1_WIDTH_NS, "ZNX_TIMERM1_WIDTH_NS"},
    {0x2054, 8, ZNX_TIMERM2_WIDTH_NS, ZNX_TIMERM2_WIDTH_NS, "ZNX_TIMERM2_WIDTH_NS"},
    {0x205C, 8, ZNX_FGTRIG_FILTER_NS, ZNX_FGTRIG_FILTER_NS, "ZNX_FGTRIG_FILTER_NS"},
    {0x2064, 8, ZNX_CAMTRIG_FILTER_NS, ZNX_CAMTRIG_FILTER_NS, "ZNX_CAMTRIG_FILTER_NS"},
    {0x206C, 8, ZNX_CAMTRIG_ENCODER_FILTER_NS, ZNX_CAMTRIG_ENCODER_FILTER_NS,
     "ZNX_CAMTRIG_ENCODER_FILTER_NS"},
    {0x2078, 4, ZNX_CAMTRIG_DELAY_MODE_D2CAM, ZNX_CAMTRIG_DELAY_MODE_D2CAM, "ZNX_CAMTRIG_DELAY_MODE_D2CAM"},
    {0x207C, 8, ZNX_TIMERD1FG_COUNT, ZNX_TIMERD1FG_COUNT, "ZNX_TIMERD1FG_COUNT"},
    {0x208C, 8, ZNX_TIMERD2CAM_VALUE_NS, ZNX_TIMERD2CAM_VALUE_NS, "ZNX_TIMERD2CAM_VALUE_NS"},
    {0x209C, 4, ZNX_TIMERA1_MODE, ZNX_TIMERA1_MODE, "ZNX_TIMERA1_MODE"},
    {0x20A0, 4, ZNX_TIMERA1_PULSE_COUNT, ZNX_TIMERA1_PULSE_COUNT, "ZNX_TIMERA1_PULSE_COUNT"},
    {0x20A4, 4, 0, ZNX_TIMERA1_SWTRIG | 1, "ZNX_TIMERA1_SWTRIG"},
    {0x20B4, 4, ZNX_COUNT_BUFFER_READY_NOW, 0, "ZNX_COUNT_BUFFER_READY_NOW"},
    {0x2204, 4, ZNX_CXP_BITRATE_MODE, ZNX_CXP_BITRATE_MODE | 1, "CXP_BITRATE_MODE"},
    {0x2208, 4, ZNX_CXP_BITRATE, 0, "CXP_BITRATE"},
    {0x220C, 4, ZNX_CXP_POCXP_MODE, ZNX_CXP_POCXP_MODE | 1, "CXP_POCXP_MODE"},
    {0x2210, 4, ZNX_CXP_DISCOVERY_MODE, ZNX_CXP_DISCOVERY_MODE | 1, "CXP_DISCOVERY_MODE"},
    {0x2214, 4, ZNX_CXP_DISCOVERY, 0, "CXP_DISCOVERY"},
    {0x2220, 4, ZNX_CXP_INFO, 0, "CXP_INFO"},
    {0x0530, 4, ZNX_CL_LVAL_FILTER, ZNX_CL_LVAL_FILTER | 1, "CL_LVAL_FILTER"},
};

} // namespace

// Answers a register from the table or, failing that, from the switch of computed and stored
// values. False means that the address is not readable here; a failed read of the error counter
// throws instead.
bool CDeviceImpl::GetTrigger(uint32_t address, void* pBuffer, size_t* piSize)
{
    // Filled by SetReturnParam and then dropped: the caller gets the value and its size, not its
    // type.
    INFO_DATATYPE type = 0;
    for (const TriggerRow& row : kTriggerRows)
        if (row.address == address) {
            // A write-only row such as 0x20A4 ends the search here and does not reach the switch.
            if (row.readParam == 0)
                return false;
            if (row.bytes == 8)
                SetReturnParam(pBuffer, piSize, &type, Get64(row.readParam, row.name));
            else
                SetReturnParam(pBuffer, piSize, &type, Get32(row.readParam, row.name));
            return true;
        }
    uint32_t value = 0;
    switch (address) {
    // One register stands for two board parameters. This one reads the requested modes, 0x2228 the
    // bitrate and discovery values without the mode. Both converters take discovery first, the
    // reverse of the order in which the values are read.
    case 0x2224: {
        const uint32_t bitrate = Get32(ZNX_CXP_BITRATE_MODE, "CxpLinkConfiguration");
        const uint32_t discovery = Get32(ZNX_CXP_DISCOVERY_MODE, "CxpLinkConfiguration");
        value = CZNXHelper::ConvertZNXBitrateDiscoveryModesToCXPLinkConfig(discovery, bitrate);
        break;
    }
    case 0x2228: {
        const uint32_t bitrate = Get32(ZNX_CXP_BITRATE, "CxpLinkConfigurationStatus");
        const uint32_t discovery = Get32(ZNX_CXP_DISCOVERY, "CxpLinkConfigurationStatus");
        value = CZNXHelper::ConvertZNXBitrateDiscoveryToCXPLinkConfigStatus(discovery, bitrate);
        break;
    }
    case 0x222C:
        value = m_connectionSelector;
        break;
    case 0x2230:
        // The highest connection index, counted from 0: a board with four connections answers 3.
        // It is read from the board's information on each call.
        value = Varnholt::CZNXBoardInfoParser(Varnholt::ZnxBoardInfo(Handle())).GetCxpConnectionCount() - 1;
        break;
    case 0x2234:
        value = m_errorCounterSelector;
        break;
    case 0x2238:
        // The selector is checked here and not when it is written: any value can be stored through
        // 0x2234, but only 2 has a counter to read.
        if (m_errorCounterSelector != 2)
            TL_THROW(invalidparameter_error, "CDeviceImpl::GetVirtualRegister",
                     "This error counter is not supported");
        // The variable serves both ways: it goes in as the connection number, counted from 1, and
        // comes back holding the count. Selector 0 therefore asks for connection 1. Without this
        // assignment the call would be given 0.
        value = m_connectionSelector + 1;
        if (ZNX_ParameterGet(Handle(), ZNX_CXP_ERRCOUNT_CRC_STREAM, &value) != ZNX_STATUS_OK)
            TL_THROW(unknown_error, "CDeviceImpl::GetVirtualRegister",
                     WithLastZnxText("Failed reading CXP error counter."));
        break;
    default:
        return false;
    }
    SetReturnParam(pBuffer, piSize, &type, value);
    return true;
}

// Mirrors GetTrigger: the table first, then the registers that need more than one parameter write
// or only change a member. False means that the address is not writable here.
bool CDeviceImpl::SetTrigger(uint32_t address, const void* pData, size_t size)
{
    for (const TriggerRow& row : kTriggerRows)
        if (row.address == address) {
            if (row.writeParam == 0)
                return false;
            if (row.bytes == 8) {
                // The core library takes eight bytes: a shorter write would have it read past the data.
                if (size < 8)
                    TL_THROW(invalidparameter_error, "CDeviceImpl::SetVirtualRegister",
                             "Invalid Buffer Size.");
                uint64_t value = 0;
                // Copied byte by byte because the caller's data need not be aligned for a 64-bit
                // access.
                std::memcpy(&value, pData, 8);
                Set(row.writeParam, &value, row.name);
            } else {
                Set32(row.writeParam, Word(pData), row.name);
            }
            return true;
        }
    const uint32_t value = Word(pData);
    switch (address) {
    case 0x2074:
        // A command, not a value: writing anything to 0x2074 fires the trigger, and the word
        // written is ignored. The core library takes it as a stream operation without an argument.
        if (ZNX_StreamRead(Handle(), ZNX_SWTRIG, nullptr) != ZNX_STATUS_OK)
            TL_THROW(unknown_error, "CDeviceImpl::SetVirtualRegister",
                     WithLastZnxText("Failed writing Device feature 'ZNX_SWTRIG'."));
        return true;
    case 0x2224: {
        // The reverse of the read: one link configuration is split into a bitrate mode and a
        // discovery mode, written one after the other, bitrate first.
        const uint32_t bitrate = CZNXHelper::ConvertCXPLinkConfigToZNXBitrateMode(value);
        const uint32_t discovery = CZNXHelper::ConvertCXPLinkConfigToZNXDiscoveryMode(value);
        Set32(ZNX_CXP_BITRATE_MODE, bitrate, "CxpLinkConfiguration");
        Set32(ZNX_CXP_DISCOVERY_MODE | 1, discovery, "CxpLinkConfiguration");
        return true;
    }
    case 0x222C:
        // Only remembered; the board is not touched. It takes effect at the next read of 0x2238,
        // which adds 1 to it.
        m_connectionSelector = value;
        return true;
    case 0x2234:
        m_errorCounterSelector = value;
        return true;
    default:
        return false;
    }
}

void CDeviceImpl::SetDevicePort(std::shared_ptr<ICommonBase> port)
{
    std::lock_guard<std::mutex> lock(m_portMutex);
    m_port = std::move(port);
}

std::shared_ptr<CDevicePortCl> CDeviceImpl::DevicePort() const
{
    // Guards the pointer only. The returned shared pointer keeps the port alive after the lock is
    // gone, so a slow serial call neither holds this mutex nor loses its port when SetDevicePort
    // replaces it.
    std::lock_guard<std::mutex> lock(m_portMutex);
    // Null when no port is set and also when the port is of another class; the three baud rate
    // methods below rely on this one test for both cases.
    return std::dynamic_pointer_cast<CDevicePortCl>(m_port);
}

// The serial registers go to the camera's Camera Link port once the consumer has asked for it.
uint32_t CDeviceImpl::BaudRate() const
{
    const auto port = DevicePort();
    // Without a port the answer is 9600, which agrees with the 1 that SupportedBaudRates then
    // gives: code 1 is 9600 in the port's table.
    return port ? port->GetBaudRate() : 9600;
}

void CDeviceImpl::SetBaudRate(uint32_t rate)
{
    // Without a port the call has no effect, and BaudRate goes on answering 9600. With one, a rate
    // outside the port's table throws from there.
    if (const auto port = DevicePort())
        port->SetBaudRate(rate);
}

uint32_t CDeviceImpl::SupportedBaudRates() const
{
    const auto port = DevicePort();
    return port ? port->GetSupportedBaudRates() : 1;
}

} // namespace Client
} // namespace GenICam_GenTL
