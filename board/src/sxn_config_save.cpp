// Camera configuration save: the channel's settings, read through the core library, written in
// the configuration-file grammar and saved whole, so a failed save never loses the previous file.
#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <string>

#include "sxn_config_file.h"
#include "sxn_entry.h"
#include "sxn_params.h"
#include "vh_file_save.h"
#include "znx.h"

namespace {

// The order here is the order of the lines in the saved file. Both writeSections and
// SXN_ConfigSaveWrites read this list, as they do the ones below, so a code added here is written
// and answered for at once; a numeric one also needs its case in SXN_ConfigValueForm, whose
// default is a value name.
constexpr uint32_t kCameraParams[] = {
    ZNX_CAM_TYPE,
    ZNX_DATASTREAM_VALID,
    ZNX_CAM_FORMAT,
    ZNX_CAM_CLOCK_POLARITY,
    ZNX_CAM_SRC_DEPTH,
    ZNX_CAM_SRC_COL,
    ZNX_CAM_ACTIVE_XOFFSET,
    ZNX_CAM_ACTIVE_YOFFSET,
    ZNX_CAM_ACTIVE_XLENGTH,
    ZNX_CAM_ACTIVE_YLENGTH,
    ZNX_CAM_DATA_VALID,
    ZNX_CAM_HTAP_NUM,
    ZNX_CAM_HTAP_DIR,
    ZNX_CAM_HTAP_TYPE,
    ZNX_CAM_HTAP_ORDER,
    ZNX_CAM_VTAP_NUM,
    ZNX_CAM_VTAP_INTERLEAVE_NUM,
    ZNX_CAM_VTAP_DIR,
    ZNX_CAM_VTAP_TYPE,
    ZNX_CAM_VTAP_ORDER,
    ZNX_COMMS_DATA,
    ZNX_COMMS_STOP,
    ZNX_COMMS_PARITY,
    ZNX_COMMS_SPEED,
    ZNX_COMMS_FLOW,
};

// Kept apart from kSystemTail because writeSections puts the lines of kIoOutputs between the two.
constexpr uint32_t kSystemHead[] = {ZNX_IO_CCIO_OUT, ZNX_IO_TTL_OUT, ZNX_IO_CCIO};

// The outputs whose lines 1 to 4 the save writes: camera-control outputs exist on Camera Link boards,
// which this library drives.
constexpr uint32_t kIoOutputs[] = {ZNX_IO_CCOUT_CHX, ZNX_IO_422OUT_CHX, ZNX_IO_OPTOOUT_CHX,
                                   ZNX_IO_TTLOUT_CHX};

constexpr uint32_t kSystemTail[] = {
    ZNX_CAMTRIG_SRC,
    ZNX_CAMTRIG_DELAY_MODE_D1CAM,
    ZNX_CAMTRIG_DELAY_MODE_D2CAM,
    ZNX_TIMERD1CAM_VALUE_NS,
    ZNX_TIMERD2CAM_VALUE_NS,
    ZNX_CAMTRIG_MULTIPLIER,
    ZNX_CAMTRIG_DIVIDER,
    ZNX_CAMTRIG_FILTER_NS,
    ZNX_CAMTRIG_ENCODER_SRC,
    ZNX_CAMTRIG_ENCODER_MODE,
    ZNX_CAMTRIG_ENCODER_FILTER_NS,
    ZNX_CAMTRIG_CXPTRIG_SRC,
    ZNX_CAMTRIG_CXPTRIG_MODE,
    ZNX_TIMERM1_WIDTH_NS,
    ZNX_TIMERM2_WIDTH_NS,
    ZNX_FGTRIG_SRC,
    ZNX_FGTRIG_MODE,
    ZNX_FGTRIG_ALIGN,
    ZNX_FGTRIG_DELAY_MODE,
    ZNX_TIMERD1FG_VALUE_NS,
    ZNX_TIMERD1FG_COUNT,
    ZNX_FGTRIG_FILTER_NS,
    ZNX_TIMERA1_MODE,
    ZNX_TIMERA1_PERIOD_NS,
    ZNX_TIMERA1_PULSE_COUNT,
    ZNX_EXP_LINESTART,
    ZNX_EVENTCOUNT_SRC,
    ZNX_EVENTGATE_SRC,
};

// ZNX_CL_LVAL_FILTER belongs to this section too but stands outside the list: writeSections adds
// it after the loop, and SXN_ConfigSaveWrites tests for it by itself.
constexpr uint32_t kApplicationParams[] = {
    ZNX_ACQ_BLOCKING,
    ZNX_ACQ_CHAIN,
    ZNX_CHAN_SYNC_MODE,
    ZNX_ACQ_CONTINUOUS,
    ZNX_ACQ_IMAGES_PER_BUFFER,
    ZNX_ACQ_NUM_BUFFERS,
    ZNX_ACQ_BUFFER_START,
    ZNX_ACQ_BUFFER_MEMSET_MODE,
    ZNX_ACQ_BUFFER_MEMSET_VALUE,
    ZNX_ACQ_FIELD_MODE,
    ZNX_ACQ_XSUB,
    ZNX_ACQ_YSUB,
    ZNX_ACQ_HSCALE,
    ZNX_ROI_SRC_XOFFSET,
    ZNX_ROI_SRC_YOFFSET,
    ZNX_ROI_DST_XOFFSET,
    ZNX_ROI_DST_YOFFSET,
    ZNX_ROI_XLENGTH,
    ZNX_ROI_YLENGTH,
    ZNX_BUF_DST_XLENGTH,
    ZNX_BUF_DST_YLENGTH,
    ZNX_BUS_FORMAT,
    ZNX_USER_FORMAT,
    ZNX_DST_ENDIAN,
    ZNX_DST_ALIGNMENT,
    ZNX_CAM_XBINNING,
    ZNX_CAM_YBINNING,
    ZNX_LUT_COUNT,
    ZNX_LUT_CORRECT,
    ZNX_BIT_SHIFT,
    ZNX_LUT_BYPASS,
    ZNX_TIMEOUT_TRIGGER,
    ZNX_TIMEOUT_CAPTURE,
    ZNX_TIMEOUT_DMA,
    ZNX_DATASRC,
    ZNX_COUNT_BUFFER_READY,
};

} // namespace

// Answers from the same lists that writeSections walks, so the two agree as long as a parameter
// written outside a list is also tested here.
bool SXN_ConfigSaveWrites(uint32_t ulParam)
{
    // Generic because the lists differ in length: each array is taken by reference, which keeps
    // its size for std::begin and std::end.
    const auto in = [ulParam](const auto& params) {
        return std::find(std::begin(params), std::end(params), ulParam) != std::end(params);
    };
    if (in(kCameraParams) || in(kSystemHead) || in(kSystemTail) || in(kApplicationParams) ||
        ulParam == ZNX_CL_LVAL_FILTER)
        return true;
    for (uint32_t base : kIoOutputs)
        for (uint32_t n = 1; n <= 4; ++n)
            if (ulParam == base + (n << 8))
                return true;
    return false;
}

// Decides how saveParam prints a value. Some codes have a form here although the save does not
// write them, such as ZNX_TIMERA1_SWTRIG, since a number read from a file must fit the same form.
SxnValueForm SXN_ConfigValueForm(uint32_t p)
{
    switch (p) {
    case ZNX_CAM_SRC_DEPTH:
    case ZNX_CAM_ACTIVE_XOFFSET:
    case ZNX_CAM_ACTIVE_YOFFSET:
    case ZNX_CAM_ACTIVE_XLENGTH:
    case ZNX_CAM_ACTIVE_YLENGTH:
    case ZNX_CAM_HTAP_NUM:
    case ZNX_CAM_VTAP_NUM:
    case ZNX_CAM_VTAP_INTERLEAVE_NUM:
    case ZNX_COMMS_SPEED:
    case ZNX_CAMTRIG_MULTIPLIER:
    case ZNX_CAMTRIG_DIVIDER:
    case ZNX_TIMERA1_PULSE_COUNT:
    case ZNX_ACQ_IMAGES_PER_BUFFER:
    case ZNX_ACQ_NUM_BUFFERS:
    case ZNX_ACQ_BUFFER_START:
    case ZNX_ACQ_BUFFER_MEMSET_VALUE:
    case ZNX_ACQ_HSCALE:
    case ZNX_ROI_SRC_XOFFSET:
    case ZNX_ROI_SRC_YOFFSET:
    case ZNX_ROI_DST_XOFFSET:
    case ZNX_ROI_DST_YOFFSET:
    case ZNX_ROI_XLENGTH:
    case ZNX_ROI_YLENGTH:
    case ZNX_BUF_DST_XLENGTH:
    case ZNX_BUF_DST_YLENGTH:
    case ZNX_CAM_XBINNING:
    case ZNX_CAM_YBINNING:
    case ZNX_LUT_COUNT:
    case ZNX_TIMEOUT_TRIGGER:
    case ZNX_TIMEOUT_CAPTURE:
    case ZNX_TIMEOUT_DMA:
    case ZNX_COUNT_BUFFER_READY:
    case ZNX_CL_LVAL_FILTER:
    case ZNX_COUNT_BUFFER_READY_NOW:
    case ZNX_FIFO_BUFFER_COUNT:
    case ZNX_TIMERA1_SWTRIG:
    case ZNX_ACQ_SKIP:
    // The timers in microseconds (their values in nanoseconds are U64 below).
    case ZNX_TIMERA1_PERIOD:
    case ZNX_TIMERM1_WIDTH:
    case ZNX_TIMERM2_WIDTH:
    case ZNX_TIMERD1_VALUE:
    case ZNX_TIMERD2_VALUE:
        return SxnValueForm::U32;
    case ZNX_TIMERD1CAM_VALUE_NS:
    case ZNX_TIMERD2CAM_VALUE_NS:
    case ZNX_CAMTRIG_FILTER_NS:
    case ZNX_CAMTRIG_ENCODER_FILTER_NS:
    case ZNX_TIMERM1_WIDTH_NS:
    case ZNX_TIMERM2_WIDTH_NS:
    case ZNX_TIMERD1FG_VALUE_NS:
    case ZNX_TIMERD1FG_COUNT:
    case ZNX_FGTRIG_FILTER_NS:
    case ZNX_TIMERA1_PERIOD_NS:
    case ZNX_TIMERD2_VALUE_NS:
        return SxnValueForm::U64;
    case ZNX_BIT_SHIFT:
        return SxnValueForm::Signed;
    case ZNX_CAM_SRC_COL:
        return SxnValueForm::SrcCol;
    // Any code not listed above counts as named. A numeric parameter forgotten here would have its
    // number looked up as a value name by saveParam, and be left out of the file when no name is
    // found.
    default:
        return SxnValueForm::Named;
    }
}

namespace {

// Writes one "name, value" line. A parameter without a name, one the channel does not answer for,
// or a value without a name is left out and the save goes on, so the result is ZNX_STATUS_OK on
// every path and writeSections does not look at it.
ZnxStatus saveParam(uint32_t h, FILE* f, uint32_t p)
{
    const char* name = nullptr;
    if (ZNX_ParamEnum2Desc(&name, p) != ZNX_STATUS_OK)
        return ZNX_STATUS_OK;
    uint64_t value = 0;
    if (ZNX_ParameterGet(h, p, &value) != ZNX_STATUS_OK)
        return ZNX_STATUS_OK;
    char text[256];
    // The low 32 bits, which every form but U64 prints or looks up; U64 takes the value whole.
    const auto word = static_cast<uint32_t>(value);
    const char* valueName = nullptr;
    switch (SXN_ConfigValueForm(p)) {
    case SxnValueForm::U32:
        VHL_Snprintf(text, sizeof text, "%u", word);
        break;
    case SxnValueForm::U64:
        VHL_Snprintf(text, sizeof text, "%" PRIu64, value);
        break;
    case SxnValueForm::Signed:
        // The cast brings back the sign: a low word of 0xFFFFFFFE is written as -2, where %u would
        // give 4294967294.
        VHL_Snprintf(text, sizeof text, "%d", static_cast<int32_t>(word));
        break;
    case SxnValueForm::SrcCol:
        // These two names are spelled out here; other colours go on to the value-name lookup
        // below.
        if (word == ZNX_CAM_SRC_MONO || word == ZNX_CAM_SRC_RGB) {
            VHL_StrCopy(text, sizeof text, word == ZNX_CAM_SRC_MONO ? "ZNX_CAM_SRC_MONO" : "ZNX_CAM_SRC_RGB");
            break;
        }
        [[fallthrough]];
    case SxnValueForm::Named:
        if (ZNX_ParamValueEnum2Desc(&valueName, word) != ZNX_STATUS_OK)
            return ZNX_STATUS_OK;
        VHL_StrCopy(text, sizeof text, valueName);
        break;
    }
    // Writing starts only once both name and value are known, so a skipped parameter leaves no
    // half line. The statuses of these writes are dropped: a failure stays in the stream's error
    // flag, which TextInMemory::finish reads.
    ZNX_FilePrintf(f, "%s,", name);
    // Aligns the values: a name of 12 characters, its comma and 19 blanks make 32 columns. The
    // cast to int matters for names over 31 characters, where the unsigned difference would wrap
    // to a huge count; a negative one pads nothing and the comma alone separates.
    ZNX_FilePad(f, 31 - static_cast<int>(std::strlen(name)));
    ZNX_FilePrintf(f, "%s\n", text);
    return ZNX_STATUS_OK;
}

// Writes "output, method, mask" for one method of one output line. Unlike in saveParam, a failed
// get is returned and ends the whole save; only a missing name is passed over.
ZnxStatus saveIoMethod(uint32_t h, FILE* f, uint32_t p, uint32_t method)
{
    // The variable goes into the call holding the method code and comes back holding the answer,
    // so it has to be set anew for each method.
    uint64_t value = method;
    ZnxStatus st = ZNX_ParameterGet(h, p, &value);
    if (st != ZNX_STATUS_OK)
        return st;
    uint64_t info = 0;
    st = ZNX_ParameterGet(h, ZNX_BOARD_INFO, &info);
    if (st != ZNX_STATUS_OK)
        return st;
    // Only the low byte counts: an answer of 0x103 gives the mask 3. A mask of 0 writes no line,
    // so the file holds only the methods in use on this output.
    const int mask = static_cast<int>(value & 0xFF);
    if (mask == 0)
        return ZNX_STATUS_OK;
    const char* name = nullptr;
    const char* methodName = nullptr;
    if (ZNX_ParamEnum2Desc(&name, p) != ZNX_STATUS_OK ||
        ZNX_ParamValueEnum2Desc(&methodName, method) != ZNX_STATUS_OK)
        return ZNX_STATUS_OK;
    ZNX_FilePrintf(f, "%s,", name);
    ZNX_FilePad(f, 31 - static_cast<int>(std::strlen(name)));
    ZNX_FilePrintf(f, "%s,", methodName);
    ZNX_FilePad(f, 31 - static_cast<int>(std::strlen(methodName)));
    ZNX_FilePrintf(f, "%d\n", mask);
    return ZNX_STATUS_OK;
}

// Asks about each method code in turn, 8 from the table and then 30 from 0x10 to 0x2D, as one
// output may have a mask under several of them. The order of the codes is the order of the lines
// in the file.
ZnxStatus saveIoLine(uint32_t h, FILE* f, uint32_t p)
{
    static const uint32_t kFirst[] = {0x01, 0x02, 0x04, 0x08, 0x05, 0x09, 0x06, 0x0A};
    for (uint32_t code : kFirst) {
        // The method code sits in the top byte: 0x05 is asked for as 0x05000000.
        ZnxStatus st = saveIoMethod(h, f, p, code << 24);
        if (st != ZNX_STATUS_OK)
            return st;
    }
    for (uint32_t code = 0x10; code <= 0x2D; ++code) {
        ZnxStatus st = saveIoMethod(h, f, p, code << 24);
        if (st != ZNX_STATUS_OK)
            return st;
    }
    return ZNX_STATUS_OK;
}

// Writes the heading and the chosen sections into the stream. Only a failure of an output line
// stops it early, leaving a partial text that SXN_CameraConfigSave must not commit.
ZnxStatus writeSections(uint32_t h, FILE* f, uint32_t sections, const char* pszPath)
{
    ZNX_FilePrintf(f, "# ==========================\n");
    ZNX_FilePrintf(f, "# Zarnic Configuration File\n");
    ZNX_FilePrintf(f, "# %s\n", pszPath);
    ZNX_FilePrintf(f, "# ==========================\n");
    // Bits outside ZNX_SAVE_ALL are ignored, and what remains is compared whole: it selects
    // everything or exactly one section.
    const uint32_t chosen = sections & ZNX_SAVE_ALL;
    const bool camera = chosen == ZNX_SAVE_ALL || chosen == ZNX_SAVE_CAMERA;
    const bool system = chosen == ZNX_SAVE_ALL || chosen == ZNX_SAVE_SYSTEM;
    const bool application = chosen == ZNX_SAVE_ALL || chosen == ZNX_SAVE_APPLICATION;
    if (camera) {
        ZNX_FilePrintf(f, "\n# Camera Specific Settings\n# ------------------------\n");
        // A fixed line, not read from the channel; the parameter is in none of the lists that
        // SXN_ConfigSaveWrites searches.
        ZNX_FilePrintf(f, "ZNX_BOARD_TYPE,                 ZNX_DIGITAL\n");
        for (uint32_t p : kCameraParams)
            saveParam(h, f, p);
    }
    if (system) {
        ZNX_FilePrintf(f, "\n# System Specific Settings\n# ------------------------\n");
        for (uint32_t p : kSystemHead)
            saveParam(h, f, p);
        for (uint32_t base : kIoOutputs) {
            for (uint32_t n = 1; n <= 4; ++n) {
                ZnxStatus st = saveIoLine(h, f, base + (n << 8));
                if (st != ZNX_STATUS_OK)
                    return st;
            }
        }
        for (uint32_t p : kSystemTail)
            saveParam(h, f, p);
    }
    if (application) {
        ZNX_FilePrintf(f, "\n# Application Specific Settings\n# -----------------------------\n");
        for (uint32_t p : kApplicationParams)
            saveParam(h, f, p);
        saveParam(h, f, ZNX_CL_LVAL_FILTER);
    }
    ZNX_FilePrintf(f, "\n");
    return ZNX_STATUS_OK;
}

// The text of the file, gathered in memory: the file itself is written in one save once it is whole.
class TextInMemory {
public:
    // open_memstream keeps the addresses of m_data and m_size and updates them at each flush or
    // close, which is also why the object cannot be copied.
    TextInMemory() : m_file(::open_memstream(&m_data, &m_size)) {}
    ~TextInMemory()
    {
        // The stream is closed before the buffer is freed, because closing may still write to it.
        // After finish the stream is already null and only the buffer is left to free.
        if (m_file != nullptr)
            std::fclose(m_file);
        std::free(m_data);
    }
    TextInMemory(const TextInMemory&) = delete;
    TextInMemory& operator=(const TextInMemory&) = delete;
    FILE* file() const { return m_file; }
    // Ends the writing; false when the text could not be held whole (no memory).
    bool finish()
    {
        const bool whole = m_file != nullptr && std::ferror(m_file) == 0 && std::fflush(m_file) == 0;
        if (m_file != nullptr)
            std::fclose(m_file);
        m_file = nullptr;
        return whole;
    }
    const char* data() const { return m_data; }
    size_t size() const { return m_size; }

private:
    // Declared before m_file so that these initialisers run before open_memstream is given their
    // addresses; in the other order they would overwrite what it had stored.
    char* m_data = nullptr;
    size_t m_size = 0;
    FILE* m_file;
};

} // namespace

ZnxStatus SXN_CameraConfigSave(uint32_t ulCoreHandle, const char* pszFile, uint32_t ulFlags,
                               ErrInfo* psErrInfo)
{
    if (pszFile == nullptr || pszFile[0] == '\0')
        return ZNX_STATUS_FILE_OPEN_FAILED;
    // The file is saved as every user's file is: a link is followed to the file it names and a loop
    // refused; a folder, FIFO or block device is refused; a character device is written through; where
    // the folder takes no new file but the file may be written, the file is rewritten in place. The new
    // content takes the place of the earlier file only when whole, and a failure leaves that file as it
    // was. A file that cannot be created is not reported (errno tells why); a failed write is.
    vhfile::FileSave save(pszFile);
    // Opened before any setting is read, so a path that cannot be saved to fails without a query
    // to the channel.
    if (!save.Open())
        return ZNX_STATUS_FILE_OPEN_FAILED;
    TextInMemory text;
    if (text.file() == nullptr) {
        VHL_ErrInfoReport(psErrInfo, "SXN_CameraConfigSave", ZNX_STATUS_FILE_CLOSE_FAILED,
                          "Failed to Close Configuration File %s: %s", pszFile, std::strerror(ENOMEM));
        return ZNX_STATUS_FILE_CLOSE_FAILED;
    }
    const ZnxStatus st = writeSections(ulCoreHandle, text.file(), ulFlags, pszFile);
    // Checked ahead of st, so a text cut short by lack of memory is reported even when a section
    // failed as well.
    if (!text.finish()) {
        VHL_ErrInfoReport(psErrInfo, "SXN_CameraConfigSave", ZNX_STATUS_FILE_CLOSE_FAILED,
                          "Failed to Close Configuration File %s: %s", pszFile, std::strerror(ENOMEM));
        return ZNX_STATUS_FILE_CLOSE_FAILED;
    }
    if (st != ZNX_STATUS_OK)
        return st; // an incomplete save leaves the previous file as it was
    // Commit is reached only after a complete write.
    if (!save.Write(text.data(), text.size()) || !save.Commit()) {
        // Fetched before the report, whose own calls may change errno, and put into errno last so
        // that the caller finds the cause there.
        const int why = save.Error();
        VHL_ErrInfoReport(psErrInfo, "SXN_CameraConfigSave", ZNX_STATUS_FILE_CLOSE_FAILED,
                          "Failed to Close Configuration File %s: %s", pszFile, std::strerror(why));
        errno = why;
        return ZNX_STATUS_FILE_CLOSE_FAILED;
    }
    return ZNX_STATUS_OK;
}
