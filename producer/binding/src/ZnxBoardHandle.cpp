// CZnxBoardHandle: the firmware check (communication-only open), the board open and its texts.
#include "ZnxBoardHandle.h"

#include "TLErrors.h"
#include "ZnxError.h"
#include "ZnxUtility.h"

namespace GenICam_GenTL {
namespace Client {

namespace {

// Closes and destroys a probe handle when it goes out of scope.
struct ProbeHandle {
    // Zero means that nothing was created, and the destructor then makes no library call.
    ZnxHandle handle = 0;
    ~ProbeHandle()
    {
        if (handle != 0) {
            // Close comes before destroy, and it also runs for a probe whose ZNX_Open failed,
            // since only the handle value is tested.
            ZNX_Close(&handle);
            ZNX_Destroy(&handle);
        }
    }
};

// Takes value by copy because the library wants a pointer to it. The throw is written out instead
// of using TL_THROW so that the exception can name the calling method, passed in as function.
void set(ZnxHandle handle, uint32_t param, uint32_t value, const char* message, const char* function)
{
    if (ZNX_ParameterSet(handle, param, &value) != ZNX_STATUS_OK)
        throw unknown_error(WithLastZnxText(message), std::string("GenICam_GenTL::Client::") + function,
                            __FILE__, __LINE__);
}

} // namespace

CZnxBoardHandle::CZnxBoardHandle(uint32_t boardValue) : m_board(boardValue) {}

CZnxBoardHandle::~CZnxBoardHandle()
{
    if (m_handle != 0) {
        ZNX_Close(&m_handle);
        ZNX_Destroy(&m_handle);
    }
}

// The handle is filled through a reference to its owner, a ProbeHandle or m_handle. If one of the
// settings then throws, that owner's destructor still closes and destroys it.
void CZnxBoardHandle::CreateAndSelect(ZnxHandle& handle, const char* function)
{
    if (ZNX_Create(&handle, ZnxErrorRecord) != ZNX_STATUS_OK)
        throw unknown_error(WithLastZnxText("Failed calling ZNX_Create()."),
                            std::string("GenICam_GenTL::Client::") + function, __FILE__, __LINE__);
    set(handle, ZNX_BOARD_NUMBER, m_board, "Failed setting ZNX_BOARD_NUMBER", function);
    set(handle, ZNX_CHANNEL_NUMBER, ZNX_CHANNEL_NUMBER_1,
        "Failed setting ZNX_CHANNEL_NUMBER to ZNX_CHANNEL_NUMBER_1", function);
    set(handle, ZNX_BOARD_VARIANT, ZNX_BOARD_DIGITAL, "Failed setting ZNX_BOARD_VARIANT to ZNX_BOARD_DIGITAL",
        function);
}

// Opens the board once on a temporary handle, which is gone again before Open() creates the
// lasting one. A firmware mismatch is only noted for GetErrorText() and does not stop Open();
// other failures throw.
void CZnxBoardHandle::CheckS1S2Mismatch()
{
    const char* function = "CZnxBoardHandle::CheckS1S2Mismatch";
    ProbeHandle probe;
    CreateAndSelect(probe.handle, function);
    set(probe.handle, ZNX_CONFIG_MODE, ZNX_CONFIG_COMMS_ONLY,
        "Failed setting ZNX_CONFIG_MODE to ZNX_CONFIG_COMMS_ONLY", function);
    const ZnxStatus st = ZNX_Open(probe.handle);
    // The text has to be copied here, since closing the probe on return is another library call
    // that could report and replace it.
    if (st == ZNX_STATUS_FIRMWARE_MISMATCH)
        m_statusText = CZnxError::ForCurrentThread().Text();
    else if (st != ZNX_STATUS_OK)
        TL_THROW(unknown_error, "CZnxBoardHandle::CheckS1S2Mismatch",
                 WithLastZnxText("Failed opening board with ZNX_CONFIG_MODE set to ZNX_CONFIG_COMMS_ONLY"));
}

// Only unknown_error is turned into false; an exception of another type passes through to the
// caller.
bool CZnxBoardHandle::Open()
{
    try {
        CheckS1S2Mismatch();
        const char* function = "CZnxBoardHandle::Open";
        CreateAndSelect(m_handle, function);
        set(m_handle, ZNX_CONFIG_MODE, ZNX_CONFIG_NO_CHILDREN,
            "Failed setting ZNX_CONFIG_MODE to ZNX_CONFIG_NO_CHILDREN", function);
        if (ZNX_Open(m_handle) != ZNX_STATUS_OK)
            TL_THROW(unknown_error, "CZnxBoardHandle::Open",
                     WithLastZnxText("Board failed to open, it probably does not exists"));
        // Until this line the getters answer from the default parser, so the identity texts carry
        // a board's name and model only after a successful open.
        m_info = Varnholt::CZNXBoardInfoParser(Varnholt::ZnxBoardInfo(m_handle));
    } catch (const unknown_error&) {
        return false;
    }
    // A false result does not always mean a failed open: a CoaXPress board that is not simulated
    // returns false here with its handle open until destruction.
    return m_info.IsSimulation() || GetTechnology() != "CXP";
}

std::string CZnxBoardHandle::GetInterfaceID() const
{
    return m_info.GetModel(0) + "-#" + std::to_string(CZnxUtility::ZnxBoardEnumValueToInt(m_board));
}

// Unlike the ID, this upper-cases the model: name "Board", model "m1" and number 0 give "Board M1
// #0", while the ID is "m1-#0".
std::string CZnxBoardHandle::GetInterfaceDisplayName() const
{
    return m_info.GetName(0) + " " + m_info.GetModel(1) + " #" +
           std::to_string(CZnxUtility::ZnxBoardEnumValueToInt(m_board));
}

std::string CZnxBoardHandle::GetTechnology() const
{
    // CoaXPress is tested first, so a model text containing both "CXP" and "CL" counts as "CXP".
    if (m_info.IsCoaXPress())
        return "CXP";
    if (m_info.IsCameraLink())
        return "CL";
    return "UnknownTech";
}

} // namespace Client
} // namespace GenICam_GenTL
