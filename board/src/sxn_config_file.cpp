// Configuration-file processing: parse the file, set each parameter through the core library
// (which routes the call back to this channel), complete the geometry and format, commit.
#include "sxn_config_file.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "sxn_entry.h"
#include "sxn_param_getset.h"
#include "sxn_params.h"
#include "znx.h"

namespace {

constexpr const char* kDelims = " ,\t\n\r";
// The routine a refused value of a line is reported as: the report of the line names it again, with the
// line's number and text.
constexpr const char* kValueRoutine = "ZNX_ConfigValueRead";
// A line longer than this keeps only its start: every token that counts lies far inside it.
constexpr size_t kMaxKeptLine = 64 * 1024;

// Reads one whole line (however long); false at the end of the file. cut tells whether the line was
// longer than what is kept of it.
bool readLine(FILE* f, std::string& line, bool* cut = nullptr)
{
    line.clear();
    int ch = 0;
    bool any = false;
    bool longer = false;
    while ((ch = std::getc(f)) != EOF) {
        any = true;
        if (line.size() < kMaxKeptLine)
            line.push_back(static_cast<char>(ch));
        else
            longer = true;
        if (ch == '\n')
            break;
    }
    if (cut != nullptr)
        *cut = longer;
    return any;
}

// The first four tokens of a line; comments and empty lines have none.
int tokenize(const std::string& line, std::string (&tokens)[4])
{
    if (line.empty() || line[0] == '#' || line[0] == '\n')
        return 0;
    int n = 0;
    size_t pos = 0;
    while (n < 4) {
        pos = line.find_first_not_of(kDelims, pos);
        if (pos == std::string::npos)
            break;
        size_t end = line.find_first_of(kDelims, pos);
        if (end == std::string::npos)
            end = line.size();
        tokens[n++] = line.substr(pos, std::min<size_t>(end - pos, 255));
        pos = end;
    }
    return n;
}

// Whether a value token is written as a number (to be read whole, or refused by name with the file
// going on): a digit, a sign or a decimal point first. No value name begins with one of them, so such a
// token is a number however badly written, never a name that ends the file.
bool startsNumber(const char* psz)
{
    return (psz[0] >= '0' && psz[0] <= '9') || psz[0] == '-' || psz[0] == '+' || psz[0] == '.';
}

// Whether a value name of the table belongs to the parameter: its identifier extends the parameter's.
bool valueOf(uint32_t param, uint32_t value)
{
    return value != param && (value & 0xFFFFFF00u) == (param & 0xFFFFFF00u);
}

// The parameters of named values whose names are not their own (no value name's identifier extends
// the parameter's): those named by another parameter's values, the switches named by the generic
// ZNX_ENABLE and ZNX_DISABLE, and the destination alignment, whose two values have no name.
struct BorrowedValues {
    uint32_t param;
    uint32_t owner;                  // the parameter whose value names it takes; 0: `values` alone
    std::array<uint32_t, 2> values;  // with owner 0: the values it takes
};
constexpr uint32_t kOnOff = 0;
constexpr BorrowedValues kBorrowedValues[] = {
    {ZNX_ACQ_YSUB, ZNX_ACQ_XSUB, {}},
    {ZNX_CAMTRIG_DELAY_MODE_D1CAM, ZNX_CAMTRIG_DELAY_MODE, {}},
    {ZNX_CAMTRIG_DELAY_MODE_D2CAM, ZNX_CAMTRIG_DELAY_MODE, {}},
    {ZNX_ACQ_BLOCKING, kOnOff, {ZNX_ENABLE, ZNX_DISABLE}},
    {ZNX_ACQ_CONTINUOUS, kOnOff, {ZNX_ENABLE, ZNX_DISABLE}},
    {ZNX_ACQ_CHAIN, kOnOff, {ZNX_ENABLE, ZNX_DISABLE}},
    {ZNX_CAM_DATA_VALID, kOnOff, {ZNX_ENABLE, ZNX_DISABLE}},
    {ZNX_IO_CCIO_OUT, kOnOff, {ZNX_ENABLE, ZNX_DISABLE}},
    {ZNX_IO_TTL_OUT, kOnOff, {ZNX_ENABLE, ZNX_DISABLE}},
    {ZNX_LUT_CORRECT, kOnOff, {ZNX_ENABLE, ZNX_DISABLE}},
    {ZNX_LUT_BYPASS, kOnOff, {ZNX_ENABLE, ZNX_DISABLE}},
    {ZNX_DATARATE_TEST, kOnOff, {ZNX_ENABLE, ZNX_DISABLE}},
    {ZNX_IO_CCIO_A_OUT, kOnOff, {ZNX_ENABLE, ZNX_DISABLE}},
    {ZNX_IO_CCIO_B_OUT, kOnOff, {ZNX_ENABLE, ZNX_DISABLE}},
    {ZNX_IO_TTL_A_OUT, kOnOff, {ZNX_ENABLE, ZNX_DISABLE}},
    {ZNX_IO_TTL_B_OUT, kOnOff, {ZNX_ENABLE, ZNX_DISABLE}},
    {ZNX_IO_OPTO_A_OUT, kOnOff, {ZNX_ENABLE, ZNX_DISABLE}},
    {ZNX_IO_OPTO_B_OUT, kOnOff, {ZNX_ENABLE, ZNX_DISABLE}},
    {ZNX_DST_ALIGNMENT, kOnOff, {0xC0095801u, 0xC0095802u}},
};

const BorrowedValues* borrowedValues(uint32_t param)
{
    for (const BorrowedValues& b : kBorrowedValues)
        if (b.param == param)
            return &b;
    return nullptr;
}

// Whether the parameter's values are the names of the value table (a mode, a source, a format).
bool enumerated(uint32_t param)
{
    if (SXN_ConfigValueForm(param) != SxnValueForm::Named)
        return false;
    if (const BorrowedValues* b = borrowedValues(param))
        return b->owner == kOnOff || enumerated(b->owner);
    for (const ParamNameEntry* p = g_asSxnValueNames; p->ulId != 0; ++p)
        if (valueOf(param, p->ulId))
            return true;
    return false;
}

bool namesValue(uint32_t param, uint64_t value)
{
    if (const BorrowedValues* b = borrowedValues(param)) {
        if (b->owner != kOnOff)
            return namesValue(b->owner, value);
        return std::find(b->values.begin(), b->values.end(), value) != b->values.end();
    }
    for (const ParamNameEntry* p = g_asSxnValueNames; p->ulId != 0; ++p)
        if (valueOf(param, p->ulId) && p->ulId == value)
            return true;
    return false;
}

// Whether a parameter of named values takes the value of the line, by number or by name: one of its own
// entries (for the source colour also mono and RGB, whose numbers are shared), never another parameter's,
// which would set a value the parameter has no meaning for. False after reporting why.
bool takesValue(const SxnConfigLine& l, uint32_t param, uint64_t value, ErrInfo* psErrInfo)
{
    const bool colour = SXN_ConfigValueForm(param) == SxnValueForm::SrcCol;
    if (!colour && !enumerated(param))
        return true;
    if (namesValue(param, value) || (colour && (value == ZNX_CAM_SRC_MONO || value == ZNX_CAM_SRC_RGB)))
        return true;
    VHL_ErrInfoReport(psErrInfo, kValueRoutine, ZNX_STATUS_FILE_INVALID,
                      "Invalid Value (%s) for Parameter %s in Configuration File: No Such Entry", l.szValue,
                      l.szName);
    return false;
}

// Reads a number of a file's line whole: decimal digits with an optional leading '-' and nothing else,
// within the range of the parameter's value, and for a parameter of named values one of them. A number
// that is read only in part (4.8e2, 700abc, 0x10) would set another value than the file holds. False
// after reporting why.
bool readNumber(const SxnConfigLine& l, uint32_t param, uint64_t& value, ErrInfo* psErrInfo)
{
    static const char* const kRoutine = kValueRoutine;
    const char* text = l.szValue;
    const bool negative = text[0] == '-';
    const char* digits = negative ? text + 1 : text;
    if (digits[0] == '\0' || std::strspn(digits, "0123456789") != std::strlen(digits)) {
        VHL_ErrInfoReport(
            psErrInfo, kRoutine, ZNX_STATUS_FILE_INVALID,
            "Invalid Number (%s) for Parameter %s in Configuration File: Not a Whole Decimal Number", text,
            l.szName);
        return false;
    }
    errno = 0;
    char* end = nullptr;
    bool fits = true;
    if (negative) {
        const long long number = std::strtoll(text, &end, 10);
        fits = errno == 0;
        value = static_cast<uint64_t>(number);
        switch (SXN_ConfigValueForm(param)) {
        case SxnValueForm::U32:
        case SxnValueForm::U64:
            fits = false;
            break;
        case SxnValueForm::Signed:
            fits = fits && number >= INT32_MIN;
            break;
        default:
            break;
        }
    } else {
        const unsigned long long number = std::strtoull(text, &end, 10);
        fits = errno == 0;
        value = number;
        switch (SXN_ConfigValueForm(param)) {
        case SxnValueForm::U32:
            fits = fits && number <= UINT32_MAX;
            break;
        case SxnValueForm::Signed:
            fits = fits && number <= INT32_MAX;
            break;
        case SxnValueForm::U64:
            break;
        default:
            // Other parameters took any signed 64-bit number.
            fits = fits && number <= INT64_MAX;
            break;
        }
    }
    if (!fits) {
        VHL_ErrInfoReport(psErrInfo, kRoutine, ZNX_STATUS_FILE_INVALID,
                          "Number (%s) Out of Range for Parameter %s in Configuration File", text, l.szName);
        return false;
    }
    return takesValue(l, param, value, psErrInfo);
}

// The configuration save writes a name and its value, and for an IO method its mask, nothing after
// them: a further token (a note, a second number, a value split by a blank) would be passed over while
// the line counts as applied. False after reporting it.
bool endsAfter(const SxnConfigLine& l, const char* token, ErrInfo* psErrInfo)
{
    if (token[0] == '\0')
        return true;
    VHL_ErrInfoReport(psErrInfo, kValueRoutine, ZNX_STATUS_FILE_INVALID,
                      "Unexpected Text (%s) after the Value of Parameter %s in Configuration File", token,
                      l.szName);
    return false;
}

// Reads the mask of an IO method whole: the low byte of the setting, as the save writes it (decimal,
// 1 to 255). A larger or signed number would change the method it is joined to. False after reporting.
bool readMask(const SxnConfigLine& l, uint32_t& mask, ErrInfo* psErrInfo)
{
    const char* text = l.szExtra;
    const size_t length = std::strlen(text);
    if (length == 0 || length > 3 || std::strspn(text, "0123456789") != length ||
        (mask = static_cast<uint32_t>(std::strtoul(text, nullptr, 10))) > 0xFFu) {
        VHL_ErrInfoReport(
            psErrInfo, kValueRoutine, ZNX_STATUS_FILE_INVALID,
            "Invalid Mask (%s) for Parameter %s in Configuration File: Not a Decimal Number of 0 to 255",
            text, l.szName);
        return false;
    }
    return true;
}

} // namespace

namespace {

// Room for a line number per line; false when the memory cannot be had.
bool reserved(std::vector<uint32_t>* lineNumbers, uint64_t lines)
{
    try {
        if (lineNumbers != nullptr)
            lineNumbers->reserve(static_cast<size_t>(lines));
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
}

// The parser; with lineNumbers, also the file's line number of each accepted line (from 1).
ZnxStatus parseFile(SxnConfigLine** ppsLines, uint32_t* pulCount, const char* pszPath, ErrInfo* psErrInfo,
                    std::vector<uint32_t>* lineNumbers)
{
    static const char* const kRoutine = "ZNX_ConfigFileParse";
    if (ppsLines == nullptr || *ppsLines != nullptr || pulCount == nullptr || pszPath == nullptr)
        return ZNX_STATUS_BAD_PARAMETER;
    *pulCount = 0;
    FILE* f = std::fopen(pszPath, "r");
    if (f == nullptr) {
        VHL_ErrInfoReport(psErrInfo, kRoutine, ZNX_STATUS_FILE_OPEN_FAILED,
                          "Failed to Open Configuration File %s", pszPath);
        return ZNX_STATUS_FILE_OPEN_FAILED;
    }
    std::string line;
    uint64_t lines = 0;
    while (readLine(f, line))
        ++lines;
    ZnxStatus st = ZNX_STATUS_OK;
    void* block = nullptr;
    if (lines == 0) {
        VHL_ErrInfoReport(psErrInfo, kRoutine, ZNX_STATUS_FILE_INVALID, "Zero Lines in Configuration File %s",
                          pszPath);
        st = ZNX_STATUS_FILE_INVALID;
    } else if (lines >= UINT32_MAX || !reserved(lineNumbers, lines) ||
               VHL_Calloc(&block, (lines + 1) * sizeof(SxnConfigLine)) != ZNX_STATUS_OK) {
        VHL_ErrInfoReport(psErrInfo, kRoutine, ZNX_STATUS_NO_MEMORY,
                          "Failed to Allocate Memory for Parameter Strings");
        st = ZNX_STATUS_NO_MEMORY;
    } else {
        auto* records = static_cast<SxnConfigLine*>(block);
        std::rewind(f);
        uint32_t filled = 0;
        uint32_t number = 0;
        std::string tokens[4];
        bool cut = false;
        while (filled < lines && readLine(f, line, &cut)) {
            ++number;
            const int n = tokenize(line, tokens);
            // A line of one token lost its value (cut where it is kept, or by hand): the processing names
            // it and applies nothing of it (a comment stays a comment). The parse alone passes over such
            // lines unless they were cut.
            if (n == 0 || (n == 1 && lineNumbers == nullptr && !cut))
                continue;
            if (n < 2)
                tokens[1].clear();
            if (lineNumbers != nullptr)
                lineNumbers->push_back(number);
            SxnConfigLine& r = records[filled++];
            VHL_StrCopy(r.szName, 256, tokens[0].c_str());
            VHL_StrCopy(r.szValue, 256, tokens[1].c_str());
            if (n > 2)
                VHL_StrCopy(r.szExtra, 256, tokens[2].c_str());
            if (n > 3)
                VHL_StrCopy(r.szMore, 256, tokens[3].c_str());
        }
        *ppsLines = records;
        *pulCount = filled;
    }
    if (std::fclose(f) != 0) {
        VHL_ErrInfoReport(psErrInfo, kRoutine, ZNX_STATUS_FILE_CLOSE_FAILED,
                          "Failed to Close Configuration File %s", pszPath);
        st = ZNX_STATUS_FILE_CLOSE_FAILED;
    }
    return st;
}

} // namespace

ZnxStatus ZNX_ConfigFileParse(SxnConfigLine** ppsLines, uint32_t* pulCount, const char* pszPath,
                              ErrInfo* psErrInfo)
{
    return parseFile(ppsLines, pulCount, pszPath, psErrInfo, nullptr);
}

namespace {

// Parameters whose value is an address (callback, context, destination arrays): a file line
// may set only plain values.
bool holdsPointer(uint32_t param)
{
    switch (param & ~ZNX_PARAM_FLAGS) {
    case ZNX_ERROR_HANDLER:
    case ZNX_EVENT_CONTEXT:
    case ZNX_DST_PTRS_VIRT:
    case ZNX_DST_PTRS_PHYS:
    case ZNX_DST_PTRS_PHYS64:
        return true;
    default:
        return false;
    }
}

} // namespace

bool SXN_ConfigFileMaySet(uint32_t ulParam)
{
    switch (ulParam & ~ZNX_PARAM_FLAGS) {
    case ZNX_INTRPT_SET:
    case ZNX_INTRPT_CLR:
    case ZNX_MERGE_INTRPT_SET:
    case ZNX_MERGE_INTRPT_CLR:
    case ZNX_BUF_SET:
    case ZNX_BUF_SET_COLOUR:
    case ZNX_DUMMY_PARAM:
    case ZNX_REV_FW_FLASH:
    case ZNX_NUM_BOARDS:
    case ZNX_LUT_INFO:
        return false;
    default:
        return true;
    }
}

namespace {

constexpr const char* kProcessRoutine = "ZNX_WrapperConfigProcess";

// A parameter the file changed: the value it held before the file's first line of it, and the file's
// last value and line (an index of the lines). Each IO method of an output is a parameter of its own.
struct Change {
    uint32_t param = 0;
    uint32_t method = 0; // the IO method's code, 0 for other parameters
    uint64_t before = 0;
    uint64_t value = 0;
    uint32_t line = 0;
    bool found = false; // behind a refusal of the values together
};

// The changes of a file in the order of their first lines, and where each is.
struct Changes {
    std::vector<Change> list;
    std::map<std::pair<uint32_t, uint32_t>, size_t> index;
};

// Whether a parameter is a setting of the serial port: the commit's computing never refuses one, and a
// read of one takes the port's settings over those the file has set so far.
bool serialSetting(uint32_t param)
{
    const char* name = nullptr;
    return ZNX_ParamEnum2Desc(&name, param) == ZNX_STATUS_OK && name != nullptr &&
           std::strncmp(name, "ZNX_COMMS_", 10) == 0;
}

// A line's change, before its set: the parameter's value is read now, when the file has not changed it
// yet; a parameter whose value cannot be read is never put back (`readable` false). Only settings the
// configuration save writes are put back (a set of any other parameter may act, as the firmware update
// does, or change a mask bit by bit), and of them not the serial settings.
Change prepareChange(uint32_t h, uint32_t param, uint64_t value, uint32_t line, const Changes& changes,
                     bool& readable)
{
    Change c;
    c.param = param;
    const auto word = static_cast<uint32_t>(value);
    c.method = (word & 0xC0FFFF00u) == 0 && SXN_IoMethodValid(word >> 24) ? word >> 24 : 0;
    c.value = value;
    c.line = line;
    readable = false;
    if (!SXN_ConfigSaveWrites(param) || serialSetting(param) ||
        changes.index.count(std::make_pair(c.param, c.method)) != 0)
        return c;
    // An IO method is read with the method asked for in the value.
    c.before = c.method != 0 ? value & 0xFF000000u : 0;
    readable = ZNX_ParameterGet(h, param, &c.before) == ZNX_STATUS_OK;
    return c;
}

// Keeps the change of a line whose set succeeded: the parameter's first change, or its last value.
void keepChange(const Change& c, bool readable, Changes& changes)
{
    const auto key = std::make_pair(c.param, c.method);
    const auto at = changes.index.find(key);
    if (at != changes.index.end()) {
        changes.list[at->second].value = c.value;
        changes.list[at->second].line = c.line;
    } else if (readable) {
        changes.index.emplace(key, changes.list.size());
        changes.list.push_back(c);
    }
}

enum class LineOutcome {
    Applied,
    Skipped,  // the board type, which the file only records
    Refused,  // the parameter set failed (it reported why); the file goes on
    EndsFile, // a bad name or number (reported): the later lines are not applied
};

// Applies one line of the file (its index `line`), recording the change.
LineOutcome applyLine(uint32_t ulCoreHandle, const char* pszFile, const SxnConfigLine& l, uint32_t line,
                      Changes& changes, ErrInfo* psErrInfo, bool& xSet, bool& ySet)
{
    static const char* const kRoutine = kProcessRoutine;
    if (std::strncmp(l.szName, "ZNX_BOARD_TYPE", 14) == 0)
        return LineOutcome::Skipped;
    uint32_t param = 0;
    if (ZNX_ParamDesc2Enum(&param, l.szName, psErrInfo) != ZNX_STATUS_OK)
        return LineOutcome::EndsFile;
    // A number from a file never becomes an address: such names are refused as unknown ones.
    if (holdsPointer(param)) {
        VHL_ErrInfoReport(psErrInfo, "ZNX_ParamDesc2Enum", ZNX_STATUS_FILE_INVALID,
                          "Invalid Parameter (%s) in Configuration File", l.szName);
        return LineOutcome::EndsFile;
    }
    if (!SXN_ConfigFileMaySet(param)) {
        VHL_ErrInfoReport(psErrInfo, kValueRoutine, ZNX_STATUS_FILE_INVALID,
                          "Parameter %s is Not a Setting a Configuration File may Hold", l.szName);
        return LineOutcome::Refused;
    }
    uint64_t value = 0;
    if (l.szValue[0] == '\0') {
        // A line of a name alone (cut, or its value deleted) sets nothing the file could mean.
        VHL_ErrInfoReport(psErrInfo, kValueRoutine, ZNX_STATUS_FILE_INVALID,
                          "Missing Value for Parameter %s in Configuration File", l.szName);
        return LineOutcome::Refused;
    }
    if (startsNumber(l.szValue)) {
        // A refused number leaves the parameter alone; the file goes on, so every such line is named.
        if (!readNumber(l, param, value, psErrInfo) || !endsAfter(l, l.szExtra, psErrInfo))
            return LineOutcome::Refused;
    } else {
        int32_t named = 0;
        if (ZNX_ParamValueDesc2Enum(&named, l.szValue, psErrInfo) != ZNX_STATUS_OK)
            return LineOutcome::EndsFile;
        auto word = static_cast<uint32_t>(named);
        const char* after = l.szExtra;
        if ((word & 0xC0FFFFFFu) == 0 && SXN_IoMethodValid(word >> 24)) {
            if (!startsNumber(l.szExtra)) {
                VHL_ErrInfoReport(psErrInfo, kRoutine, ZNX_STATUS_FILE_INVALID,
                                  "Invalid Number of Parameter Values Detected in Configuration File \"%s\"\n"
                                  "Expected 2, Actual 1",
                                  pszFile);
                return LineOutcome::EndsFile;
            }
            uint32_t mask = 0;
            if (!readMask(l, mask, psErrInfo))
                return LineOutcome::Refused;
            word |= mask;
            after = l.szMore;
        }
        if (!endsAfter(l, after, psErrInfo))
            return LineOutcome::Refused;
        // A number's parameter takes no name: the save writes its number, and a name's word would set
        // a value of another meaning.
        const SxnValueForm form = SXN_ConfigValueForm(param);
        if (form == SxnValueForm::U32 || form == SxnValueForm::U64 || form == SxnValueForm::Signed) {
            VHL_ErrInfoReport(psErrInfo, kValueRoutine, ZNX_STATUS_FILE_INVALID,
                              "Invalid Value (%s) for Parameter %s in Configuration File: No Such Entry",
                              l.szValue, l.szName);
            return LineOutcome::Refused;
        }
        value = word; // widened with zeros, so 64-bit parameters read the same number
        if (!takesValue(l, param, value, psErrInfo))
            return LineOutcome::Refused;
    }
    bool readable = false;
    const Change change =
        prepareChange(ulCoreHandle, param & ~ZNX_PARAM_FLAGS, value, line, changes, readable);
    // A failing set has reported itself; the file goes on.
    if (ZNX_ParameterSet(ulCoreHandle, param & ~ZNX_PARAM_FLAGS, &value) != ZNX_STATUS_OK)
        return LineOutcome::Refused;
    keepChange(change, readable, changes);
    xSet = xSet || param == ZNX_ROI_XLENGTH;
    ySet = ySet || param == ZNX_ROI_YLENGTH;
    return LineOutcome::Applied;
}

// What the processing did with the lines of a file.
struct FileOutcome {
    uint32_t applied = 0;
    std::vector<uint32_t> refused;    // indices of the lines not applied, in file order
    std::vector<std::string> reasons; // of the first lines refused (kNamedLines), each its report's text
    bool ended = false;               // the last of them ended the file: the lines after it were not tried
};

// The lines of a file whose refusal is named in a report of their own; the rest are counted.
constexpr size_t kNamedLines = 32;

// The text of the channel's last report, read under the record's lock; line ends become blanks.
std::string lastReport(ErrInfo* psErrInfo)
{
    if (psErrInfo == nullptr || psErrInfo->psMutex == nullptr ||
        VHL_MutexAcquire(psErrInfo->psMutex, VHL_ERRINFO_WAIT_MS, nullptr) != ZNX_STATUS_OK)
        return std::string();
    std::string text(psErrInfo->szMessage, strnlen(psErrInfo->szMessage, sizeof psErrInfo->szMessage));
    VHL_MutexRelease(psErrInfo->psMutex, nullptr);
    std::replace(text.begin(), text.end(), '\n', ' ');
    return text;
}

// Applies the lines in file order, until a line ends the file.
FileOutcome applyLines(uint32_t ulCoreHandle, const char* pszFile, const SxnConfigLine* psLines,
                       uint32_t count, Changes& changes, ErrInfo* psErrInfo, bool& xSet, bool& ySet)
{
    FileOutcome outcome;
    outcome.refused.reserve(count);
    outcome.reasons.reserve(kNamedLines);
    for (uint32_t i = 0; i < count && !outcome.ended; ++i) {
        switch (applyLine(ulCoreHandle, pszFile, psLines[i], i, changes, psErrInfo, xSet, ySet)) {
        case LineOutcome::Applied:
            ++outcome.applied;
            break;
        case LineOutcome::Skipped:
            break;
        case LineOutcome::EndsFile:
            outcome.ended = true;
            [[fallthrough]];
        case LineOutcome::Refused:
            // Each refusal reported its reason just now, on this thread.
            if (outcome.refused.size() < kNamedLines)
                outcome.reasons.push_back(lastReport(psErrInfo));
            outcome.refused.push_back(i);
            break;
        }
    }
    return outcome;
}

// A line's tokens as a report shows them: blanks between them, and every byte that is no printable
// ASCII character as \xNN, so that a damaged or binary file leaves readable reports.
std::string shownLine(const SxnConfigLine& l)
{
    std::string shown;
    for (const char* token : {l.szName, l.szValue, l.szExtra, l.szMore}) {
        if (token[0] == '\0')
            continue;
        if (!shown.empty())
            shown += ' ';
        for (const char* c = token; *c != '\0'; ++c) {
            const auto byte = static_cast<unsigned char>(*c);
            if (byte >= 0x20 && byte < 0x7F) {
                shown += *c;
            } else {
                char escaped[5];
                std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
                shown += escaped;
            }
        }
    }
    return shown;
}

// The processing returns only its final commit's status: its reports say which lines of the file were
// not applied (after the report of each one's reason), that the lines after one that ended the file were
// not tried, and that no line took effect, so that a caller learns whether the file did. A file of many
// refused lines names the first of them and counts the rest.
void reportNotApplied(const char* pszFile, const SxnConfigLine* psLines, const std::vector<uint32_t>& numbers,
                      uint32_t count, const FileOutcome& outcome, ErrInfo* psErrInfo)
{
    const std::vector<uint32_t>& refused = outcome.refused;
    for (size_t k = 0; k < refused.size() && k < kNamedLines; ++k) {
        const uint32_t i = refused[k];
        VHL_ErrInfoReport(psErrInfo, kProcessRoutine, ZNX_STATUS_FILE_INVALID,
                          "Configuration File Line %u Not Applied: %s (%s)",
                          i < numbers.size() ? numbers[i] : 0, shownLine(psLines[i]).c_str(),
                          k < outcome.reasons.size() ? outcome.reasons[k].c_str() : "");
    }
    if (refused.size() > kNamedLines)
        VHL_ErrInfoReport(psErrInfo, kProcessRoutine, ZNX_STATUS_FILE_INVALID,
                          "%u More Lines of Configuration File %s Not Applied",
                          static_cast<uint32_t>(refused.size() - kNamedLines), pszFile);
    if (outcome.ended && refused.back() + 1 < count) {
        const uint32_t last = refused.back();
        VHL_ErrInfoReport(psErrInfo, kProcessRoutine, ZNX_STATUS_FILE_INVALID,
                          "%u Later Lines of Configuration File %s Not Applied: Processing Ended at Line %u",
                          count - last - 1, pszFile, last < numbers.size() ? numbers[last] : 0);
    }
    if (outcome.applied == 0)
        VHL_ErrInfoReport(psErrInfo, kProcessRoutine, ZNX_STATUS_FILE_INVALID,
                          "No Line of Configuration File %s Applied", pszFile);
}

// A line behind a refusal of the file's values together, and the reason it is behind.
struct Refusal {
    uint32_t line;
    std::string reason;
};

// At most this many trials of the values: each is a pass of the commit's computing.
constexpr size_t kMaxTrials = 4096;

bool setValue(uint32_t h, uint32_t param, uint64_t value)
{
    return ZNX_ParameterSet(h, param, &value) == ZNX_STATUS_OK;
}

// The lines behind a refusal of the file's values together, found by trials that reach nothing of the
// board: a line is behind the refusal when setting its parameter back to the value it held before the
// load (with the lines found before put back too) lets the values through or changes the reason. When
// the lines found leave another reason, the search goes on for it: every line behind a refusal is named,
// not only those of the first reason the commit meets. The file's values are set again at the end, so
// that the commit refuses what the file asks.
std::vector<Refusal> findRefused(uint32_t h, Changes& changes, std::string reason)
{
    std::vector<Refusal> found;
    std::vector<Change>& list = changes.list;
    size_t trials = 0;
    ZnxStatus st = ZNX_STATUS_FILE_INVALID;
    while (st != ZNX_STATUS_OK && trials < kMaxTrials) {
        std::vector<size_t> round;
        for (size_t k = 0; k < list.size() && trials < kMaxTrials; ++k) {
            Change& c = list[k];
            if (c.found || c.value == c.before || !setValue(h, c.param, c.before))
                continue;
            std::string other;
            const ZnxStatus tried = SXN_ParameterCommitTry(h, other);
            ++trials;
            (void)setValue(h, c.param, c.value);
            if (tried == ZNX_STATUS_OK || other != reason)
                round.push_back(k);
        }
        if (round.empty())
            break;
        for (size_t k : round) {
            list[k].found = true;
            found.push_back({list[k].line, reason});
            (void)setValue(h, list[k].param, list[k].before);
        }
        st = SXN_ParameterCommitTry(h, reason);
        ++trials;
    }
    for (const Change& c : list)
        if (c.found)
            (void)setValue(h, c.param, c.value);
    std::sort(found.begin(), found.end(), [](const Refusal& a, const Refusal& b) { return a.line < b.line; });
    return found;
}

// Names each line behind a refusal of the file's values together, with the reason.
void reportRefused(const char* pszFile, const SxnConfigLine* psLines, const std::vector<uint32_t>& numbers,
                   const std::vector<Refusal>& refused, ErrInfo* psErrInfo)
{
    for (size_t k = 0; k < refused.size() && k < kNamedLines; ++k) {
        const uint32_t i = refused[k].line;
        VHL_ErrInfoReport(psErrInfo, kProcessRoutine, ZNX_STATUS_FILE_INVALID,
                          "Configuration File Line %u Refused with the File's Other Values: %s (%s)",
                          i < numbers.size() ? numbers[i] : 0, shownLine(psLines[i]).c_str(),
                          refused[k].reason.c_str());
    }
    if (refused.size() > kNamedLines)
        VHL_ErrInfoReport(psErrInfo, kProcessRoutine, ZNX_STATUS_FILE_INVALID,
                          "%u More Lines of Configuration File %s Refused with the File's Other Values",
                          static_cast<uint32_t>(refused.size() - kNamedLines), pszFile);
}

// Fills a region length the file left out (or refused) from the camera's active length, unless that
// length cannot be applied where the length the channel holds now can: the commit's own trial judges
// both, and a fill behind a refusal leaves the channel's length as it is. (The save writes the active
// length a camera reports, which may be no image width; a refused width line must not become a ring
// of such images, refused with the file's good lines blamed.) False when a get or set fails.
bool fillLength(uint32_t h, uint32_t active, uint32_t roi)
{
    uint64_t filled = 0, held = 0;
    if (ZNX_ParameterGet(h, active, &filled) != ZNX_STATUS_OK ||
        ZNX_ParameterGet(h, roi, &held) != ZNX_STATUS_OK)
        return false;
    if (filled == held)
        return true;
    if (ZNX_ParameterSet(h, roi, &filled) != ZNX_STATUS_OK)
        return false;
    std::string withFill, without;
    if (SXN_ParameterCommitTry(h, withFill) == ZNX_STATUS_OK)
        return true;
    if (ZNX_ParameterSet(h, roi, &held) != ZNX_STATUS_OK)
        return false;
    const ZnxStatus kept = SXN_ParameterCommitTry(h, without);
    if (kept == ZNX_STATUS_OK || without != withFill)
        return true;
    // Refused alike either way: the refusal lies elsewhere, and the length is filled as ever.
    return ZNX_ParameterSet(h, roi, &filled) == ZNX_STATUS_OK;
}

// Fills in the ROI lengths and the colour destination format the file left out; the first
// failing get or set ends it silently.
void completeSettings(uint32_t h, bool xSet, bool ySet)
{
    if (!xSet && !fillLength(h, ZNX_CAM_ACTIVE_XLENGTH, ZNX_ROI_XLENGTH))
        return;
    if (!ySet && !fillLength(h, ZNX_CAM_ACTIVE_YLENGTH, ZNX_ROI_YLENGTH))
        return;
    uint64_t colour = 0;
    uint64_t format = 0;
    if (ZNX_ParameterGet(h, ZNX_CAM_SRC_COL, &colour) != ZNX_STATUS_OK ||
        ZNX_ParameterGet(h, ZNX_BUS_FORMAT, &format) != ZNX_STATUS_OK)
        return;
    const auto col = static_cast<uint32_t>(colour);
    const auto fmt = static_cast<uint32_t>(format);
    if (col == ZNX_CAM_SRC_RGB || col == ZNX_CAM_SRC_RGBM) {
        if (fmt != ZNX_BUS_FORMAT_MONO8)
            return;
        uint64_t rgb = ZNX_BUS_FORMAT_RGB8;
        if (ZNX_ParameterSet(h, ZNX_BUS_FORMAT, &rgb) != ZNX_STATUS_OK)
            return;
    }
    if (col == ZNX_CAM_SRC_RGBA && fmt == ZNX_BUS_FORMAT_MONO8) {
        uint64_t rgba = ZNX_BUS_FORMAT_RGBA8;
        (void)ZNX_ParameterSet(h, ZNX_BUS_FORMAT, &rgba);
    }
}

} // namespace

ZnxStatus ZNX_WrapperConfigProcess(uint32_t ulCoreHandle, const char* pszFile, uint32_t ulFlags,
                                   ErrInfo* psErrInfo)
{
    SxnConfigLine* lines = nullptr;
    uint32_t count = 0;
    uint32_t discovery = 0;
    ZnxStatus st = ZNX_STATUS_OK;
    if (pszFile != nullptr) {
        try {
            std::vector<uint32_t> numbers;
            FileOutcome outcome;
            Changes changes;
            if (parseFile(&lines, &count, pszFile, psErrInfo, &numbers) == ZNX_STATUS_OK) {
                bool xSet = false;
                bool ySet = false;
                outcome = applyLines(ulCoreHandle, pszFile, lines, count, changes, psErrInfo, xSet, ySet);
                if (!outcome.ended && (ulFlags & ZNX_CONFIG_NO_CHILDREN) != ZNX_CONFIG_COMMS_ONLY)
                    completeSettings(ulCoreHandle, xSet, ySet);
            }
            reportNotApplied(pszFile, lines, numbers, count, outcome, psErrInfo);
            // The commit names only the first reason it meets, and no line: the lines behind its refusal
            // are found first, on values that are put back, then the commit refuses the file's values.
            st = ZNX_ParameterGet(ulCoreHandle, ZNX_DISCOVERY, &discovery);
            std::string reason;
            if ((st != ZNX_STATUS_OK || discovery == 1) && !changes.list.empty() &&
                SXN_ParameterCommitTry(ulCoreHandle, reason) != ZNX_STATUS_OK)
                reportRefused(pszFile, lines, numbers, findRefused(ulCoreHandle, changes, reason), psErrInfo);
        } catch (const std::bad_alloc&) {
            // The records fit, their line numbers not: the lines applied so far stay applied.
            VHL_ErrInfoReport(psErrInfo, kProcessRoutine, ZNX_STATUS_NO_MEMORY,
                              "Failed to Allocate Memory for Parameter Strings");
        }
    }
    VHL_Free(reinterpret_cast<void**>(&lines));
    st = ZNX_ParameterGet(ulCoreHandle, ZNX_DISCOVERY, &discovery);
    if (st != ZNX_STATUS_OK || discovery == 1)
        return ZNX_ParameterSet(ulCoreHandle, ZNX_DUMMY_PARAM | ZNX_PARAM_FLAG_COMMIT, nullptr);
    return st;
}

ZnxStatus ZNX_FilePrintf(FILE* psFile, const char* pszFormat, ...)
{
    if (psFile == nullptr || pszFormat == nullptr)
        return ZNX_STATUS_SYSTEM_FAILURE;
    va_list args;
    va_start(args, pszFormat);
    const int n = std::vfprintf(psFile, pszFormat, args);
    va_end(args);
    if (n <= 0 || std::fflush(psFile) != 0)
        return ZNX_STATUS_SYSTEM_FAILURE;
    return ZNX_STATUS_OK;
}

ZnxStatus ZNX_FilePad(FILE* psFile, int n)
{
    for (int i = 0; i < n; ++i) {
        ZnxStatus st = ZNX_FilePrintf(psFile, " ");
        if (st != ZNX_STATUS_OK)
            return st;
    }
    return ZNX_STATUS_OK;
}
