// CDeviceImpl: the core-parameter block (board, revisions, camera, acquisition, I/O lines,
// temperature, configuration files, cache flush).
#include "DeviceImpl.h"

#include "FormatString.h"
#include "Helper.h"
#include "TLErrors.h"
#include "ZnxError.h"
#include "ZnxStreamHandle.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace GenICam_GenTL {
namespace Client {

namespace {

// Registers answered one to one: address, parameter read, parameter written (0: none), name.
struct CoreRow {
    uint32_t address;
    // Zero makes GetCore return false for the address, as for the cache flush, which can only be
    // written.
    uint32_t readParam;
    // May differ from the read parameter: the buffer memset mode is written with bit 0 set and
    // read without it.
    uint32_t writeParam;
    const char* name;
};
// Searched from the top before the switches in GetCore and SetCore, so a row added here for an
// address that a switch also handles would hide that case. Each address stands in one row.
const CoreRow kCoreRows[] = {
    {0x1000, ZNX_BOARD_INFO, 0, "ZNX_BOARD_INFO"},
    {0x1408, ZNX_REV_HW_MAJOR, ZNX_REV_HW_MAJOR, "ZNX_REV_HW_MAJOR"},
    {0x140C, ZNX_REV_HW_MINOR, ZNX_REV_HW_MINOR, "ZNX_REV_HW_MINOR"},
    {0x1410, ZNX_REV_HW_SUBMINOR, ZNX_REV_HW_SUBMINOR, "ZNX_REV_HW_SUBMINOR"},
    {0x1414, ZNX_REV_HW, ZNX_REV_HW, "ZNX_REV_HW"},
    {0x1418, ZNX_CAM_TYPE, ZNX_CAM_TYPE, "ZNX_CAM_TYPE"},
    {0x141C, ZNX_CAM_SRC_DEPTH, ZNX_CAM_SRC_DEPTH, "ZNX_CAM_SRC_DEPTH"},
    {0x1420, ZNX_CAM_ACTIVE_XLENGTH, ZNX_CAM_ACTIVE_XLENGTH, "ZNX_CAM_ACTIVE_XLENGTH"},
    {0x1424, ZNX_CAM_ACTIVE_YLENGTH, ZNX_CAM_ACTIVE_YLENGTH, "ZNX_CAM_ACTIVE_YLENGTH"},
    {0x1428, ZNX_ACQ_XSUB, ZNX_ACQ_XSUB, "ZNX_ACQ_XSUB"},
    {0x142C, ZNX_ACQ_YSUB, ZNX_ACQ_YSUB, "ZNX_ACQ_YSUB"},
    {0x1430, ZNX_ROI_XLENGTH, ZNX_ROI_XLENGTH, "ZNX_ROI_XLENGTH"},
    {0x1434, ZNX_ROI_YLENGTH, ZNX_ROI_YLENGTH, "ZNX_ROI_YLENGTH"},
    {0x143C, ZNX_CAM_SRC_COL, ZNX_CAM_SRC_COL, "ZNX_CAM_SRC_COL"},
    {0x1440, ZNX_PCIE_INFO, ZNX_PCIE_INFO, "ZNX_PCIE_INFO"},
    {0x1444, ZNX_BIT_SHIFT, ZNX_BIT_SHIFT, "ZNX_BIT_SHIFT"},
    {0x184C, ZNX_ACQ_BLOCKING, ZNX_ACQ_BLOCKING, "ZNX_ACQ_BLOCKING"},
    {0x186C, ZNX_ROI_SRC_XOFFSET, 0, "ZNX_ROI_SRC_XOFFSET"},
    {0x1870, ZNX_ROI_SRC_YOFFSET, 0, "ZNX_ROI_SRC_YOFFSET"},
    {0x1874, ZNX_REV_SW_MAJOR, 0, "ZNX_REV_SW_MAJOR"},
    {0x1878, ZNX_REV_SW_MINOR, 0, "ZNX_REV_SW_MINOR"},
    {0x187C, ZNX_REV_SW_SUBMINOR, 0, "ZNX_REV_SW_SUBMINOR"},
    {0x1880, ZNX_REV_SW, 0, "ZNX_REV_SW"},
    {0x1C88, ZNX_CAM_FORMAT, ZNX_CAM_FORMAT, "ZNX_CAM_FORMAT"},
    {0x1C8C, ZNX_ACQ_FIELD_MODE, ZNX_ACQ_FIELD_MODE, "ZNX_ACQ_FIELD_MODE"},
    {0x1C90, ZNX_LUT_BYPASS, ZNX_LUT_BYPASS, "ZNX_LUT_BYPASS"},
    {0x1C94, ZNX_ROI_DST_XOFFSET, ZNX_ROI_DST_XOFFSET, "ZNX_ROI_DST_XOFFSET"},
    {0x1C98, ZNX_ROI_DST_YOFFSET, ZNX_ROI_DST_YOFFSET, "ZNX_ROI_DST_YOFFSET"},
    {0x1C9C, ZNX_DATASTREAM_VALID, ZNX_DATASTREAM_VALID, "ZNX_DATASTREAM_VALID"},
    {0x1CA0, 0, ZNX_CACHE_FLUSH, "ZNX_CACHE_FLUSH"},
    {0x1CA4, ZNX_BUS_FORMAT, 0, "ZNX_BUS_FORMAT"},
    {0x1CA8, ZNX_USER_FORMAT, 0, "ZNX_USR_FORMAT"},
    {0x1CAC, ZNX_CAM_DATA_VALID, ZNX_CAM_DATA_VALID, "ZNX_CAM_DATA_VALID"},
    {0x1CB0, ZNX_REV_FW_FLASH, 0, "ZNX_REV_FW_FLASH"},
    {0x1CB4, ZNX_REV_FW_LIB, 0, "ZNX_REV_FW_LIB"},
    {0x1CE4, ZNX_ACQ_BUFFER_MEMSET_MODE, ZNX_ACQ_BUFFER_MEMSET_MODE | 1, "ZNX_ACQ_BUFFER_MEMSET_MODE"},
};

// Texts are read-only: SetCore does not search this table, so a write to one of these addresses
// ends in its default case and returns false.
struct TextRow {
    uint32_t address;
    uint32_t param;
    const char* name;
};
const TextRow kTextRows[] = {
    {0x1004, ZNX_BOARD_PROPERTIES, "ZNX_BOARD_PROPERTIES"},
    {0x1CB8, ZNX_STR_DESIGN_FLASH, "ZNX_STR_DESIGN_FLASH"},
    {0x1CD8, ZNX_SERIAL_NUMBER, "ZNX_SERIAL_NUMBER"},
};

// Output ports and input ports the description offers: the I/O port identifiers of the core library.
bool isOutputPort(uint32_t v)
{
    // Beyond the range, the low byte must be zero, because SetCore ORs 1 into the identifier to
    // write the method. 0xC0092E00 passes this second test, 0xC0092E01 does not.
    return v >= ZNX_IO_422OUT_CHX && v <= ZNX_IO_CCOUT_CH4 && (v & 0xFF) == 0;
}
bool isInputPort(uint32_t v)
{
    return v >= ZNX_IO_422IN_CHX && v <= ZNX_IO_TTLIN_CH4 && (v & 0xFF) == 0;
}

// The mask of a 1-based bit number (bit 0 and 1 both mean the first line).
uint32_t bitMask(uint32_t bit)
{
    // Bit 3 gives 0x4 and bit 32 gives 0x80000000. A larger number would shift by 32 or more,
    // which C++ leaves undefined, so the write of the bit register refuses it.
    return bit <= 1 ? 1u : 1u << (bit - 1);
}

// A text register answers the size asked, as its description's length promises: the text, its
// terminator, zeros after it. A text longer than the read is cut to the read's length.
void answerText(void* pBuffer, size_t* piSize, const std::string& text)
{
    if (pBuffer == nullptr)
        TL_THROW(invalidparameter_error, "CDeviceImpl::GetVirtualRegister", "Null pointer for buffer.");
    auto* bytes = static_cast<char*>(pBuffer);
    // "AB" into 4 bytes copies two characters and zeros the other two. Into 2 bytes it copies both
    // and leaves no room for a terminator, so a reader has to go by the size and not look for a
    // zero.
    const size_t copied = std::min(text.size(), *piSize);
    std::memcpy(bytes, text.data(), copied);
    std::memset(bytes + copied, 0, *piSize - copied);
}

// Throws unless the register is read with exactly 4 bytes. The caller supplies the text on both
// sides of the "4", since the messages of the two temperature registers differ.
void checkTemperatureSize(size_t size, const char* head, const char* middle)
{
    if (size != 4)
        TL_THROW(unknown_error, "CDeviceImpl::GetVirtualRegister",
                 std::string(head) + "4" + middle + std::to_string(size) + " bytes were passed.");
}

} // namespace

// Looks through the number table, then the text table, then the registers that depend on kept
// selectors. False means that the address has no readable register here and that pBuffer was not
// touched; a failed library call throws instead.
bool CDeviceImpl::GetCore(uint32_t address, void* pBuffer, size_t* piSize)
{
    INFO_DATATYPE type = 0;
    for (const CoreRow& row : kCoreRows)
        if (row.address == address) {
            if (row.readParam == 0)
                return false;
            SetReturnParam(pBuffer, piSize, &type, Get32(row.readParam, row.name));
            return true;
        }
    for (const TextRow& row : kTextRows)
        if (row.address == address) {
            // The library fills in a pointer to its text, which answerText copies at once. A null
            // pointer becomes an empty text, since a std::string must not be built from null.
            const char* text = nullptr;
            if (ZNX_ParameterGet(Handle(), row.param, &text) != ZNX_STATUS_OK)
                TL_THROW(unknown_error, "SetStringParameter",
                         WithLastZnxText(std::string("Failed reading Device feature '") + row.name + "'."));
            answerText(pBuffer, piSize, text != nullptr ? text : "");
            return true;
        }
    switch (address) {
    case 0x1850:
        SetReturnParam(pBuffer, piSize, &type, m_outputPort.load());
        return true;
    case 0x1858: {
        // The port and bit selectors decide which line is asked: the port is the parameter itself,
        // and the bit travels as a mask in the input value. Both have to be written before this
        // read.
        const uint32_t value = Get32(m_outputPort, "ZNX_IO_OUT_METHOD", bitMask(m_outputBit));
        SetReturnParam(pBuffer, piSize, &type, value & ~0xFu);
        return true;
    }
    case 0x185C:
        SetReturnParam(pBuffer, piSize, &type, m_outputBit.load());
        return true;
    case 0x1860:
        SetReturnParam(pBuffer, piSize, &type, m_inputPort.load());
        return true;
    case 0x1864:
        // Answers bit 0 of the port's value alone: 7 reads as 1 and 6 as 0.
        SetReturnParam(pBuffer, piSize, &type, Get32(m_inputPort, "ZNX_IO_IN_VALUE") & 1u);
        return true;
    case 0x1CDC:
        checkTemperatureSize(*piSize, "Failed getting ZNX_FPGA_CORE_TEMP_SELECTOR, the register has ",
                             " bytes but only ");
        SetReturnParam(pBuffer, piSize, &type, m_temperatureSelector.load());
        return true;
    case 0x1CE0:
        checkTemperatureSize(*piSize, "Failed getting ZNX_FPGA_CORE_TEMP, the register has ",
                             " bytes, but only ");
        // The selector kept by the write to 0x1CDC goes in as the input value, so it picks which
        // temperature is read. It must be written first, or the initial 0 applies.
        SetReturnParam(pBuffer, piSize, &type,
                       Get32(ZNX_FPGA_CORE_TEMP, "DEVICE_ZNX_FPGA_CORE_TEMP", m_temperatureSelector.load()));
        return true;
    default:
        return false;
    }
}

// Mirrors GetCore for writes: the table first, then the kept selectors and the configuration
// files. False means that the address takes no write here and that nothing was changed.
bool CDeviceImpl::SetCore(uint32_t address, const void* pData, size_t size)
{
    for (const CoreRow& row : kCoreRows)
        if (row.address == address) {
            if (row.writeParam == 0)
                return false;
            if (row.writeParam == ZNX_CACHE_FLUSH)
                Set(ZNX_CACHE_FLUSH, nullptr, row.name); // the flush takes no value
            else
                Set(row.writeParam, pData, row.name);
            return true;
        }
    // Taken for every address that has no table row, the two file-name registers included, so
    // pData must hold at least four readable bytes even where the value goes unused.
    const uint32_t value = Word(pData);
    switch (address) {
    case 0x1448: {
        // The configuration-file name register's bytes; a name filling all of them ends there.
        const auto* text = static_cast<const char*>(pData);
        m_stream->LoadZcf(std::string(text, strnlen(text, size)).c_str());
        return true;
    }
    case 0x1C84: {
        const auto* text = static_cast<const char*>(pData);
        SaveConfiguration(std::string(text, strnlen(text, size)));
        return true;
    }
    case 0x1850:
        // The check comes before the store, so a refused value leaves the earlier port selected.
        if (!isOutputPort(value))
            TL_THROW(invalidparameter_error, "CDeviceImpl::SetVirtualRegister",
                     FormatString("Unknown or unsupported I/O port value 0x%08X", value));
        m_outputPort = value;
        return true;
    case 0x1858: {
        // Method and line share one word: method 0x20 with bit 3 selected becomes 0x24. It goes to
        // the port's identifier with bit 0 set, for instance 0xC0092E01 for the initial port
        // 0xC0092E00.
        uint32_t method = value | bitMask(m_outputBit);
        Set(m_outputPort | 1u, &method, "ZNX_IO_METHOD");
        return true;
    }
    case 0x185C:
        // 32 is the highest line a 32-bit mask can hold. Zero is let through and means the first
        // line, as bitMask treats 0 and 1 alike.
        if (value > 32)
            TL_THROW(invalidparameter_error, "CDeviceImpl::SetVirtualRegister",
                     FormatString("Unknown or unsupported I/O bit value %u", value));
        m_outputBit = value;
        return true;
    case 0x1860:
        if (!isInputPort(value))
            TL_THROW(invalidparameter_error, "CDeviceImpl::SetVirtualRegister",
                     FormatString("Unknown or unsupported I/O port value 0x%08X", value));
        m_inputPort = value;
        return true;
    case 0x1CDC:
        if (size != 4)
            TL_THROW(unknown_error, "CDeviceImpl::SetVirtualRegister",
                     "Failed setting ZNX_FPGA_CORE_TEMP_SELECTOR, the register has 4 bytes but only " +
                         std::to_string(size) + " bytes were passed.");
        // Kept as given, without a range check. The value reaches the library with the next read
        // of 0x1CE0.
        m_temperatureSelector = value;
        return true;
    default:
        return false;
    }
}

// Has the library write the configuration to the path, and turns a failure into one message made
// of the file name, the system's reason where there is one, and the library's own text.
void CDeviceImpl::SaveConfiguration(const std::string& path)
{
    std::string unquoted = path;
    // Removes every double quote in the path, not just an enclosing pair, so "a b.zcf" typed with
    // its quotes names the file a b.zcf.
    unquoted.erase(std::remove(unquoted.begin(), unquoted.end(), '"'), unquoted.end());
    // Both the library's text and errno are reset first. A successful call need not clear errno,
    // so a value left by some earlier call could otherwise be reported as the reason for this
    // failure.
    ClearLastZnxText();
    errno = 0;
    const ZnxStatus status =
        ZNX_Action(Handle(), ZNX_ACTION_CONFIG_SAVE, ZNX_SAVE_ALL, const_cast<char*>(unquoted.c_str()));
    // Copied straight after the action, because the string work below may itself change errno.
    const int error = errno;
    if (status == ZNX_STATUS_OK)
        return;
    // As a GenICam configuration file's save says it: the file, and where the file itself could not
    // be made or written, the system's reason (the board library reports no reason of its own).
    std::string message = "Failed saving ZCF file '" + unquoted + "'";
    // errno is trusted just for the two statuses that concern the file itself, and only when it
    // was set. With any other status it could come from an unrelated call.
    if ((status == ZNX_STATUS_FILE_OPEN_FAILED || status == ZNX_STATUS_FILE_CLOSE_FAILED) && error != 0)
        message += std::string(": ") + std::strerror(error);
    TL_THROW(unknown_error, "CDeviceImpl::SetVirtualRegister", WithLastZnxText(message + "."));
}

} // namespace Client
} // namespace GenICam_GenTL
