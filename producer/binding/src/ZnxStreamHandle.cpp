// CZnxStreamHandle: open for acquisition, CoaXPress link configuration, configuration-file reload.
#include "ZnxStreamHandle.h"

#include "FormatString.h"
#include "TLErrors.h"
#include "ZnxError.h"
#include "ZnxUtility.h"
#include "znxhelper.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace GenICam_GenTL {
namespace Client {

CZnxStreamHandle::CZnxStreamHandle(uint32_t boardValue, uint32_t channelValue, bool recordErrors,
                                   bool plainOpen)
    : CZnxBaseHandle(recordErrors), m_board(boardValue), m_channel(channelValue)
{
    if (Open(plainOpen) != ZNX_STATUS_OK)
        return;
    uint32_t major = 0, minor = 0, sub = 0;
    if (ZNX_ParameterGet(m_handle, ZNX_REV_SW_MAJOR, &major) == ZNX_STATUS_OK &&
        ZNX_ParameterGet(m_handle, ZNX_REV_SW_MINOR, &minor) == ZNX_STATUS_OK &&
        ZNX_ParameterGet(m_handle, ZNX_REV_SW_SUBMINOR, &sub) == ZNX_STATUS_OK) {
        m_version = VersionTriple{static_cast<int32_t>(major), static_cast<int32_t>(minor),
                                  static_cast<int32_t>(sub)};
        m_valid = true;
    }
}

CZnxStreamHandle::~CZnxStreamHandle()
{
    if (m_handle == 0)
        return;
    if (m_linkConfigured) {
        uint32_t one = 1;
        ZNX_ParameterSet(m_handle, ZNX_RESET_ON_CLOSE, &one);
    }
    ZNX_Close(&m_handle);
}

ZnxStatus CZnxStreamHandle::Open(bool plainOpen)
{
    const ZnxStatus st = CZnxUtility::SetOpenParameters(m_handle, m_board, m_channel, ZNX_CONFIG_ACQ_ONLY);
    if (st != ZNX_STATUS_OK)
        return st;
    if (!plainOpen) {
        uint32_t two = 2;
        ZNX_ParameterSet(m_handle, ZNX_DISCOVERY, &two);
    }
    return ZNX_Open(m_handle);
}

void CZnxStreamHandle::ApplyCxpLinkConfiguration(uint32_t linkConfiguration)
{
    uint32_t discovery = CZNXHelper::ConvertCXPLinkConfigToZNXDiscoveryMode(linkConfiguration);
    uint32_t bitrate = CZNXHelper::ConvertCXPLinkConfigToZNXBitrateMode(linkConfiguration);
    ZNX_ParameterSet(m_handle, ZNX_CXP_DISCOVERY_MODE, &discovery);
    ZNX_ParameterSet(m_handle, ZNX_CXP_BITRATE_MODE, &bitrate);
    ZNX_ParameterSet(m_handle, ZNX_CACHE_FLUSH, nullptr);
    m_linkConfigured = true;
}

namespace {

// A temporary file holding an open channel's settings as the board's configuration save writes them;
// removed with the object. Its path is empty when the channel is not open or the save failed.
class SavedSettings {
public:
    explicit SavedSettings(ZnxHandle handle)
    {
        if (handle == 0)
            return;
        std::string name = (std::filesystem::temp_directory_path() / "znx-settings-XXXXXX").string();
        const int fd = ::mkstemp(name.data());
        if (fd < 0)
            return;
        ::close(fd);
        if (ZNX_Action(handle, ZNX_ACTION_CONFIG_SAVE, ZNX_SAVE_ALL, name.data()) == ZNX_STATUS_OK)
            m_path = name;
        else
            std::remove(name.c_str());
    }
    ~SavedSettings()
    {
        if (!m_path.empty())
            std::remove(m_path.c_str());
    }
    SavedSettings(const SavedSettings&) = delete;
    SavedSettings& operator=(const SavedSettings&) = delete;

    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

} // namespace

void CZnxStreamHandle::LoadZcf(const char* path)
{
    if (path == nullptr)
        TL_THROW(unknown_error, "CZnxStreamHandle::LoadZcf", "Null pointer for ZCF file.");
    std::string unquoted = path;
    unquoted.erase(std::remove(unquoted.begin(), unquoted.end(), '"'), unquoted.end());
    // Judged without waiting: opening a pipe for reading would wait for a writer that may never
    // come, and a device holds no configuration.
    const int fd = ::open(unquoted.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        TL_THROW(invalidparameter_error, "CZnxStreamHandle::LoadZcf",
                 std::string("Configuration file specified does not exist: ") + path);
    struct stat kind {};
    const bool regular = ::fstat(fd, &kind) == 0 && S_ISREG(kind.st_mode);
    ::close(fd);
    if (!regular)
        TL_THROW(invalidparameter_error, "CZnxStreamHandle::LoadZcf",
                 std::string("Configuration file specified is not a regular file: ") + path);

    std::lock_guard<std::recursive_mutex> lock(m_lock);
    bool loaded = false;
    std::vector<std::string> reports;
    size_t leftOut = 0;
    // The channel's settings before the load, kept in a file of the same grammar: a file that the board
    // refuses at its final commit leaves a handle that must be made anew, and the channel gets them back.
    const SavedSettings saved(m_handle);
    if (m_handle != 0) {
        if (m_linkConfigured) {
            uint32_t one = 1;
            ZNX_ParameterSet(m_handle, ZNX_RESET_ON_CLOSE, &one);
        }
        if (ZNX_Close(&m_handle) == ZNX_STATUS_OK &&
            ZNX_ParameterSet(m_handle, ZNX_CONFIG_FILE, const_cast<char*>(unquoted.c_str())) ==
                ZNX_STATUS_OK) {
            // The open applies the file and returns its final commit's status only: the board library's
            // processing says in its own reports which lines it did not apply, or that none took effect.
            const CZnxReportCollection collection("ZNX_WrapperConfigProcess");
            loaded = Open(true) == ZNX_STATUS_OK;
            reports = collection.Texts();
            leftOut = collection.LeftOut();
        }
    }
    if (loaded && reports.empty())
        return;
    // The board library's reports on the file's lines after a head, one a line.
    const auto withReports = [&](std::string text) {
        for (const std::string& report : reports)
            text += "\n" + ReadableReport(report);
        if (leftOut != 0)
            text += FormatString("\n%zu more reports", leftOut);
        return text;
    };
    // The channel stays open with the lines that were applied.
    if (loaded)
        TL_THROW(invalidparameter_error, "CZnxStreamHandle::LoadZcf",
                 withReports("Not every line of the ZCF file was applied:"));
    // The channel is left re-opened on a fresh handle, with the settings it had before the load, before
    // the failure is reported; when they cannot be put back, with its defaults. The failure names the
    // board's reason and the lines the board named: those not applied and those behind the refusal.
    const std::string text = withReports(CZnxError::ForCurrentThread().Text());
    RecreateHandle();
    bool restored = false;
    bool whole = false;
    if (!saved.Path().empty() && ZNX_ParameterSet(m_handle, ZNX_CONFIG_FILE,
                                                  const_cast<char*>(saved.Path().c_str())) == ZNX_STATUS_OK) {
        // The board's reports on its own save's lines are not repeated: the caller learns only whether
        // the settings came back whole.
        const CZnxReportCollection quiet("ZNX_WrapperConfigProcess");
        restored = Open(true) == ZNX_STATUS_OK;
        whole = restored && quiet.Texts().empty() && quiet.LeftOut() == 0;
        if (!restored)
            RecreateHandle();
    }
    if (!restored)
        Open(true);
    // A caller that goes on with the channel must know whether it holds what it held before the load.
    const char* state = whole      ? ""
                        : restored ? "\nNot every setting the channel held before the load was put back."
                                   : "\nThe channel was reopened with its defaults: its settings before the "
                                     "load could not be put back.";
    TL_THROW(unknown_error, "CZnxStreamHandle::LoadZcf",
             FormatString("Failed loading ZCF file (BoardNumber = %x , ChannelNumber = %x): ", m_board,
                          m_channel) +
                 text + state);
}

} // namespace Client
} // namespace GenICam_GenTL
