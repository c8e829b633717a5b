// The report's hardware sections: core-library boards, the driver tree and the serial ports.
#include "Hardware.h"

#include "DllHandle.h"
#include "RegKey.h"
#include "RegUtil.h"
#include "Report.h"
#include "SerialPortInfo.h"
#include "dva.h"
#include "znx.h"
#include "znx_ids.h"

#include <algorithm>
#include <cstdio>
#include <dlfcn.h>
#include <vector>

namespace sysinfo {

namespace {

using CreateFn = ZnxStatus (*)(ZnxHandle*, ZnxErrorHandler);
using OpenFn = ZnxStatus (*)(ZnxHandle);
using CloseFn = ZnxStatus (*)(ZnxHandle*);
using ParameterFn = ZnxStatus (*)(ZnxHandle, uint32_t, void*);

// The core library's handle: made once per run and never destroyed, as the report's only
// client of the library keeps it for the whole run.
ZnxHandle g_core = 0;
bool g_coreMade = false;

// The core library's reports are not the report's business, and the console shows only the
// program's own messages: a handler that drops them stands in for "no handler" (the core library
// would otherwise print them).
void IgnoreCoreReport(const char*, uint32_t, const char*) {}

// Four bytes, most significant first, each in hexadecimal, separated by '.'.
void PrintPortInfo(std::ostream& out, uint32_t value)
{
    const auto flags = out.flags();
    out << std::hex << ((value >> 24) & 0xFF) << "." << ((value >> 16) & 0xFF) << "." << ((value >> 8) & 0xFF)
        << "." << (value & 0xFF);
    out.flags(flags);
}

// The children of one type under an enumerator, from index 0 until the first that does not open.
void ReportChildren(std::ostream& out, DVA_Drv* enumDrv, DvaReqHwInfo& board, uint32_t type, const char* name,
                    const char* lineStart)
{
    for (uint32_t index = 0;; ++index) {
        DvaChildRequest request{index, 0, type};
        DVA_Drv* child = nullptr;
        if (DVA_OpenChildDrv(enumDrv, &child, name, &request, &board, nullptr) != ZNX_STATUS_OK)
            return;
        out << lineStart << index << ": ";
        PrintPortInfo(out, child->ulPortInfo);
        out << "\n";
        if (type == DVA_CHILD_CXP) {
            char uart[DVA_NAME_SIZE] = {};
            DvaChildRequest uartRequest{index, 0, DVA_CHILD_SERIAL};
            if (DVA_GetCxpChildName(child, uart, sizeof uart, &uartRequest) == ZNX_STATUS_OK) {
                out << "|  |- UART Port: " << uart;
                DVA_Drv* serial = nullptr;
                if (DVA_OpenChildDrv(child, &serial, "DVA Serial Driver", &uartRequest, &board, nullptr) ==
                    ZNX_STATUS_OK) {
                    out << ": ";
                    PrintPortInfo(out, serial->ulPortInfo);
                    DVA_Destroy(&serial);
                }
                out << "\n";
            }
        }
        DVA_Destroy(&child);
    }
}

} // namespace

void ReportCoreLibraryBoards(std::ostream& out, const std::string& programFolder)
{
    // The handle made below outlives this call (it is never destroyed), so releasing the library
    // must not unmap its code: RTLD_NODELETE.
    const int flags = RTLD_NOW | RTLD_NODELETE;
    regkey::DllHandle library(programFolder + "/libznxlx64.so", flags);
    if (!library)
        library = regkey::DllHandle("libznxlx64.so", flags);
    if (!library)
        return;
    const auto create = reinterpret_cast<CreateFn>(library.Symbol("ZNX_Create"));
    const auto open = reinterpret_cast<OpenFn>(library.Symbol("ZNX_Open"));
    const auto close = reinterpret_cast<CloseFn>(library.Symbol("ZNX_Close"));
    const auto get = reinterpret_cast<ParameterFn>(library.Symbol("ZNX_ParameterGet"));
    const auto set = reinterpret_cast<ParameterFn>(library.Symbol("ZNX_ParameterSet"));
    if (!create || !open || !close || !get || !set)
        return;
    if (!g_coreMade) {
        if (create(&g_core, IgnoreCoreReport) != ZNX_STATUS_OK)
            return;
        g_coreMade = true;
    }
    for (uint32_t boardValue = 0xC0010001u; boardValue <= 0xC0010007u; ++boardValue) {
        uint32_t variant = ZNX_BOARD_DIGITAL;
        uint32_t number = boardValue;
        uint32_t channel = 0xC0010010u; // channel 1
        uint32_t mode = 0xC0010200u;
        set(g_core, ZNX_BOARD_VARIANT, &variant);
        set(g_core, 0xC0070300u, &number);
        set(g_core, 0xC0070400u, &channel);
        set(g_core, 0xC0070500u, &mode);
        if (open(g_core) != ZNX_STATUS_OK)
            continue;
        PrintSeparator(out);
        out << std::hex << "Board 0x" << boardValue << " - Channel 0x" << channel << "\n";
        PrintSeparator(out);
        // A revision that cannot be read shows as 0; missing properties as an empty line.
        uint32_t revision = 0;
        if (get(g_core, ZNX_REV_HW, &revision) != ZNX_STATUS_OK)
            revision = 0;
        out << "ZNX_REV_HW"
            << " = 0x" << revision << "\n";
        revision = 0;
        if (get(g_core, ZNX_REV_SW, &revision) != ZNX_STATUS_OK)
            revision = 0;
        out << "ZNX_REV_SW"
            << " = 0x" << revision << "\n";
        const char* properties = nullptr;
        if (get(g_core, ZNX_BOARD_PROPERTIES, &properties) != ZNX_STATUS_OK)
            properties = nullptr;
        out << "\n"
            << "ZNX_BOARD_PROPERTIES = "
            << "\n"
            << (properties ? properties : "") << "\n";
        ZnxHandle handle = g_core;
        close(&handle);
    }
}

void ReportDriverTree(std::ostream& out)
{
    for (uint32_t n = 1;; ++n) {
        DvaReqHwInfo board{};
        board.ulBoardNumber = n;
        DVA_Drv* enumDrv = nullptr;
        if (DVA_OpenEnumDrv(&enumDrv, "DVA Enum Driver", &board, nullptr) != ZNX_STATUS_OK)
            return;
        out << enumDrv->szPortName << ": ";
        PrintPortInfo(out, enumDrv->ulPortInfo);
        out << "\n";
        ReportChildren(out, enumDrv, board, DVA_CHILD_DMA, "DVA DMA Driver", "|- DVA channel ");
        ReportChildren(out, enumDrv, board, DVA_CHILD_CXP, "DVA CXP Driver", "|- CXP channel ");
        ReportChildren(out, enumDrv, board, DVA_CHILD_SERIAL, "DVA Serial Driver", "|- SER channel ");
        DVA_Destroy(&enumDrv);
        out << "\n";
    }
}

void ReportSerialPorts(std::ostream& out)
{
    using namespace regkey;
    RegKey key(Root::LocalMachine);
    if (key.Open("SYSTEM\\CurrentControlSet\\Services\\VhlSer\\Enum", KEY_READ) != ERROR_SUCCESS)
        return;
    DWORD count = 0;
    if (RegReadDword(key.Handle(), "Count", count) != ERROR_SUCCESS)
        return;
    out << "Found " << std::dec << count << " port(s):"
        << "\n";
    if (count == 0)
        return;
    std::vector<SerialPortInfo> ports;
    for (DWORD i = 0; i < count; ++i) {
        SerialPortInfo info;
        info.index = i;
        std::optional<std::string> id;
        if (RegReadStringAlloc(key.Handle(), std::to_string(i), id) != ERROR_SUCCESS || !id)
            return;
        info.instanceId = *id;
        if (ReadSerialPortName(info) != 0 || ClassifySerialPort(info) != 0)
            return;
        ParseSerialBusPort(info);
        ports.push_back(std::move(info));
    }
    std::stable_sort(ports.begin(), ports.end(), [](const SerialPortInfo& a, const SerialPortInfo& b) {
        return CompareSerialPorts(a, b) < 0;
    });
    for (const SerialPortInfo& p : ports)
        out << "|- " << SerialPortTypeName(p.type) << " port " << p.portName << " at bus " << p.bus
            << ", channel " << p.port << "\n";
    out << "\n";
}

} // namespace sysinfo
