// Parameter get and set against the channel's parameter store, the I/O method words, and the
// control read, write and reset of the serial line, board registers and CoaXPress registers.
#include "sxn_param_getset.h"

#include <cinttypes>
#include <cstring>
#include <optional>

#include "sxn_board_codes.h"
#include "sxn_boardid.h"
#include "sxn_buffer.h"
#include "sxn_chan_ref.h"
#include "sxn_channel.h"
#include "sxn_dma.h"
#include "sxn_fail.h"
#include "sxn_family.h"
#include "sxn_logical.h"
#include "sxn_ring_lock.h"
#include "vhl_trace.h"

namespace {

constexpr const char* kGet = "SXN_ParameterGet";
constexpr const char* kSet = "SXN_ParameterSet";
constexpr const char* kReadOnly = "(Read Only Parameter)";
constexpr const char* kNotHandled = "(NOT Handled by this Library Module)";

// Copies four bytes with memcpy, so the caller's pointer needs no particular alignment or type.
// The buffer behind it must hold at least those four bytes.
uint32_t u32(const void* pv)
{
    uint32_t v;
    std::memcpy(&v, pv, sizeof v);
    return v;
}

// Same as u32 for the 64-bit parameters. It reads eight bytes, so using it for a 32-bit parameter
// would read past the caller's variable.
uint64_t u64(const void* pv)
{
    uint64_t v;
    std::memcpy(&v, pv, sizeof v);
    return v;
}

// Writes exactly four bytes. A caller that passes a 64-bit variable for a 32-bit parameter keeps
// the other four bytes as they were, so it should clear the variable first.
void put32(void* pv, uint32_t v)
{
    std::memcpy(pv, &v, sizeof v);
}

void put64(void* pv, uint64_t v)
{
    std::memcpy(pv, &v, sizeof v);
}

// Decides which refresh SXN_ParameterGet runs before it answers: SXN_GetSerialInfo for these
// identifiers, SXN_ReadBack for the others. A new serial parameter that is answered from the
// refreshed serial settings has to be listed here too.
bool isComms(uint32_t p)
{
    switch (p) {
    case ZNX_COMMS_DATA:
    case ZNX_COMMS_FLOW:
    case ZNX_COMMS_INCOMING:
    case ZNX_COMMS_OUTGOING:
    case ZNX_COMMS_PARITY:
    case ZNX_COMMS_SPEED:
    case ZNX_COMMS_STANDARD:
    case ZNX_COMMS_STOP:
    case ZNX_COMMS_PORT_NAME:
        return true;
    default:
        return false;
    }
}

// Numbered per-line parameters of group 09: base identifier of _CHX, then _CH1.._CH4.
int lineNumber(uint32_t p, uint32_t chx)
{
    // The line number sits in bits 8 and up of the distance from the _CHX base: chx + 0x300 gives
    // 3. The base itself and identifiers outside the four lines give 0, which callers take as "not
    // of this family".
    if (p >= chx + 0x100 && p <= chx + 0x400)
        return static_cast<int>((p - chx) >> 8);
    return 0;
}

// Channel's own line number for the _CHX forms (lines 1 to 4).
int ownLine(const SxnChan* c)
{
    return c->ulChannelIndex >= 1 && c->ulChannelIndex <= 4 ? static_cast<int>(c->ulChannelIndex) : 1;
}

// What outputLine finds for one output parameter. pulMethods points into the channel's requested
// values, so a store through it changes sRequested directly and the parameter lock must be held.
// ulLevels is what a query with value 0 answers, and the other fields mean nothing while bValid is
// false.
struct Line {
    uint32_t* pulMethods; // the method word(s)
    uint32_t ulCount;     // 1 or 4
    uint32_t ulLevels;
    bool bValid;
};

// Output-line parameters that go through the I/O method query and store.
Line outputLine(SxnChan* c, uint32_t p)
{
    SxnLogical& r = c->sParams.sRequested;
    const SxnReadBack& rb = c->sParams.sReadBack;
    switch (p) {
    // All four CC lines are handled together through one parameter, while the level word reported
    // is the one kept for this channel's own line.
    case ZNX_IO_CCIO: {
        const int own = ownLine(c);
        return {r.aulIoCcOut, 4, rb.aulCcLevel[own - 1], true};
    }
    case ZNX_IO_CCOUT_CHX:
        return {r.aulIoCcOut, 4, 0, true};
    case ZNX_IO_CCIO_A:
        return {r.aulIoCcioA, 4, rb.aulCcioLevel[0], true};
    case ZNX_IO_CCIO_B:
        return {r.aulIoCcioB, 4, rb.aulCcioLevel[1], true};
    case ZNX_IO_OPTO_A:
        return {&r.aulIoOptoOut[0], 1, rb.aulOptoIn[0], true};
    case ZNX_IO_OPTO_B:
        return {&r.aulIoOptoOut[1], 1, rb.aulOptoIn[1], true};
    case ZNX_IO_422OUT_CHX:
        // A _CHX form is turned into the numbered form of the channel's own line and looked up
        // again: on channel 2 it becomes the base plus 0x200, which the lineNumber tests below
        // resolve.
        return outputLine(c, ZNX_IO_422OUT_CHX + (static_cast<uint32_t>(ownLine(c)) << 8));
    case ZNX_IO_OPTO:
    case ZNX_IO_OPTOOUT_CHX:
        return outputLine(c, ZNX_IO_OPTOOUT_CHX + (static_cast<uint32_t>(ownLine(c)) << 8));
    case ZNX_IO_TTLOUT_CHX:
        return outputLine(c, ZNX_IO_TTLOUT_CHX + (static_cast<uint32_t>(ownLine(c)) << 8));
    default:
        break;
    }
    // A numbered line is handed out as a single method word with count 1, so bit 0 of the value
    // stands for that line whatever its number. For the third CC line this is &aulIoCcOut[2],
    // still selected by bit 0.
    if (int n = lineNumber(p, ZNX_IO_CCOUT_CHX))
        return {&r.aulIoCcOut[n - 1], 1, 0, true};
    if (int n = lineNumber(p, ZNX_IO_422OUT_CHX))
        return {&r.aulIo422Out[n - 1], 1, rb.aul422In[n - 1], true};
    if (int n = lineNumber(p, ZNX_IO_OPTOOUT_CHX))
        return {&r.aulIoOptoOut[n - 1], 1, rb.aulOptoIn[n - 1], true};
    if (int n = lineNumber(p, ZNX_IO_TTLOUT_CHX))
        return {&r.aulIoTtlOut[n - 1], 1, rb.aulTtlIn[n - 1], true};
    // Not an output line. getLocked and setLocked see bValid false and go on to their next
    // handler, so this is no error by itself.
    return {nullptr, 0, 0, false};
}

// Input words of the read-back block; 0 when the parameter is none of them.
const uint32_t* inputWord(SxnChan* c, uint32_t p)
{
    const SxnReadBack& rb = c->sParams.sReadBack;
    const uint32_t own = static_cast<uint32_t>(ownLine(c)) << 8;
    if (p == ZNX_IO_TTL)
        p = ZNX_IO_TTLIN_CHX;
    if (p == ZNX_IO_TTL_A)
        p = ZNX_IO_TTLIN_CH1;
    if (p == ZNX_IO_TTL_B)
        p = ZNX_IO_TTLIN_CH2;
    // Adds the channel's own line number to a _CHX base: channel 3 adds 0x300, and lineNumber then
    // gives 3 and array index 2.
    if (p == ZNX_IO_422IN_CHX || p == ZNX_IO_OPTOIN_CHX || p == ZNX_IO_TTLIN_CHX)
        p += own;
    if (int n = lineNumber(p, ZNX_IO_422IN_CHX))
        return &rb.aul422In[n - 1];
    if (int n = lineNumber(p, ZNX_IO_OPTOIN_CHX))
        return &rb.aulOptoIn[n - 1];
    if (int n = lineNumber(p, ZNX_IO_TTLIN_CHX))
        return &rb.aulTtlIn[n - 1];
    return nullptr;
}

// Outcome of one table action: status plus whether the routine reports "not handled".
ZnxStatus familyGet(SxnChan* c, uint32_t p, void* v)
{
    // Last stop for a get. Whatever failure the family routine returns, the caller sees the status
    // of SXN_ParameterErrMssg instead: NOT_SUPPORTED for an identifier that has a name,
    // BAD_PARAMETER for one that has none.
    if (SXN_Specific_ParameterGet(c, p, static_cast<uint32_t*>(v)) == ZNX_STATUS_OK)
        return ZNX_STATUS_OK;
    return SXN_ParameterErrMssg(p, kGet, kNotHandled, c->psErrInfo);
}

ZnxStatus familySet(SxnChan* c, uint32_t p, void* v)
{
    if (SXN_Specific_ParameterSet(c, p, static_cast<uint32_t*>(v)) == ZNX_STATUS_OK)
        return ZNX_STATUS_OK;
    return SXN_ParameterErrMssg(p, kSet, kNotHandled, c->psErrInfo);
}

ZnxStatus readOnly(SxnChan* c, uint32_t p)
{
    // Never returns ZNX_STATUS_OK, so a set that lands here always goes through the undo in
    // SXN_ParameterSet.
    return SXN_ParameterErrMssg(p, kSet, kReadOnly, c->psErrInfo);
}

// The firmware-design answers of the board table; false for any other parameter.
bool designGet(SxnChan* c, uint32_t p, void* v, ZnxStatus& st)
{
    // The return value says whether the parameter belongs here, and st says how the answer went.
    // The two must be kept apart: a design parameter that fails still returns true, so getLocked
    // stops with that failure instead of trying the other tables.
    uint32_t word = 0;
    const char* text = nullptr;
    switch (p) {
    case ZNX_DESIGN_COUNT:
        // The word is stored whatever the status, starting from 0, whereas the tag and name cases
        // leave the caller's buffer untouched when they fail.
        st = SXN_GetFpgaDesignCount(c, &word);
        put32(v, word);
        return true;
    case ZNX_DESIGN_SELECT:
        word = u32(v); // in: a design number, 0 for the running design; out: its tag
        st = SXN_GetFpgaDesignTag(c, &word);
        if (st == ZNX_STATUS_OK)
            put32(v, word);
        return true;
    case ZNX_DESIGN_FLASH_TAG:
        st = SXN_GetFlashDesignTag(c, &word);
        if (st == ZNX_STATUS_OK)
            put32(v, word);
        return true;
    case ZNX_DESIGN_NAME:
        // The caller receives the address of the text, not its characters, so its value must be an
        // eight-byte slot. The same holds for the flash design name below.
        st = SXN_GetFpgaDesignName(c, &text);
        if (st == ZNX_STATUS_OK)
            put64(v, reinterpret_cast<uint64_t>(text));
        return true;
    case ZNX_STR_DESIGN_FLASH:
        st = SXN_GetFlashDesignName(c, &text);
        if (st == ZNX_STATUS_OK)
            put64(v, reinterpret_cast<uint64_t>(text));
        return true;
    case ZNX_REV_FW_LIB:
        st = SXN_GetFpgaDesignRevision(c, &word);
        put32(v, word);
        return true;
    default:
        return false;
    }
}

// Answers one parameter with the parameter lock held and the read-back already refreshed by
// SXN_ParameterGet. The handlers are tried in a fixed order: design answers, the switch, output
// lines, input words, then the family's own routine, which also reports what nobody handles.
ZnxStatus getLocked(SxnChan* c, uint32_t p, void* v)
{
    ZnxStatus designStatus = ZNX_STATUS_OK;
    if (designGet(c, p, v, designStatus))
        return designStatus;
    SxnParamStore& s = c->sParams;
    SxnLogical& r = s.sRequested;
    const SxnReadBack& rb = s.sReadBack;
    switch (p) {
// The SXN_STORED_U32 list applies this macro to each field and identifier pair, making one case
// per stored parameter. setLocked expands the same list with its own macro, so a parameter added
// there becomes readable and writable at once. An identifier that also has a case of its own here
// will not compile, as case labels must differ.
#define SXN_GET_U32(field, id)                                                                               \
    case id:                                                                                                 \
        put32(v, r.field);                                                                                   \
        return ZNX_STATUS_OK;
#define SXN_GET_U64(field, id)                                                                               \
    case id:                                                                                                 \
        put64(v, r.field);                                                                                   \
        return ZNX_STATUS_OK;
        SXN_STORED_U32(SXN_GET_U32)
#undef SXN_GET_U32
    case ZNX_CAMTRIG_ENCODER_FILTER_NS:
        // Answers 2000 for whatever filter time other than 0 is stored, so a stored 500 reads back
        // as 2000. That is why this parameter is kept out of the 64-bit list expanded below.
        put64(v, r.ullCamtrigEncoderFilterNs != 0 ? 2000 : 0);
        return ZNX_STATUS_OK;
        SXN_STORED_U64_BUT_ENCODER(SXN_GET_U64)
#undef SXN_GET_U64
    case ZNX_IO_OPTO_OUT:
        put32(v, r.ulIoOptoOut);
        return ZNX_STATUS_OK;
    // One parameter stands for two stored fields. The get answers from the D1 field alone, which
    // agrees with the D2 field after a set through this identifier because setLocked writes both.
    case ZNX_CAMTRIG_DELAY_MODE:
        put32(v, r.ulCamtrigDelayModeD1cam);
        return ZNX_STATUS_OK;
    case ZNX_TIMERD2_VALUE_NS:
        put64(v, r.ullTimerd1camValueNs);
        return ZNX_STATUS_OK;
    // The older timer parameters without _NS count in units of 1000 ns, while the store holds
    // nanoseconds. The division drops the remainder: a stored 1999 ns reads as 1, and setting that
    // 1 again would store 1000.
    case ZNX_TIMERA1_PERIOD:
        put32(v, static_cast<uint32_t>(r.ullTimera1PeriodNs / 1000));
        return ZNX_STATUS_OK;
    case ZNX_TIMERM1_WIDTH:
        put32(v, static_cast<uint32_t>(r.ullTimerm1WidthNs / 1000));
        return ZNX_STATUS_OK;
    case ZNX_TIMERM2_WIDTH:
        put32(v, static_cast<uint32_t>(r.ullTimerm2WidthNs / 1000));
        return ZNX_STATUS_OK;
    case ZNX_TIMERD1_VALUE:
        put32(v, static_cast<uint32_t>(r.ullTimerd1fgValueNs / 1000));
        return ZNX_STATUS_OK;
    case ZNX_TIMERD2_VALUE:
        put32(v, static_cast<uint32_t>(r.ullTimerd1camValueNs / 1000));
        return ZNX_STATUS_OK;
    // SET answers the mask itself and CLR its complement: with a mask of 0x5 they give 0x5 and
    // 0xFFFFFFFA. Both look at the requested mask, which may not have been committed yet.
    case ZNX_INTRPT_SET:
        put32(v, r.ulIntrptMask);
        return ZNX_STATUS_OK;
    case ZNX_INTRPT_CLR:
        put32(v, ~r.ulIntrptMask);
        return ZNX_STATUS_OK;
    case ZNX_MERGE_INTRPT_SET:
        put32(v, r.ulMergeIntrptMask);
        return ZNX_STATUS_OK;
    case ZNX_MERGE_INTRPT_CLR:
        put32(v, ~r.ulMergeIntrptMask);
        return ZNX_STATUS_OK;
    case ZNX_EVENT_CONTEXT:
        put64(v, r.ullEventContext);
        return ZNX_STATUS_OK;
    case ZNX_REV_HW:
    case ZNX_REV_FW_FLASH:
        put32(v, s.ulFirmwareRevision);
        return ZNX_STATUS_OK;
    // The revision is packed with the major number in the upper 16 bits, then one byte of minor
    // and one of subminor: 0x00030201 is split into 3, 2 and 1. The software revision below is
    // split the same way.
    case ZNX_REV_HW_MAJOR:
        put32(v, s.ulFirmwareRevision >> 16);
        return ZNX_STATUS_OK;
    case ZNX_REV_HW_MINOR:
        put32(v, (s.ulFirmwareRevision >> 8) & 0xFF);
        return ZNX_STATUS_OK;
    case ZNX_REV_HW_SUBMINOR:
        put32(v, s.ulFirmwareRevision & 0xFF);
        return ZNX_STATUS_OK;
    case ZNX_REV_SW:
        put32(v, kSxnRevSw);
        return ZNX_STATUS_OK;
    case ZNX_REV_SW_MAJOR:
        put32(v, kSxnRevSw >> 16);
        return ZNX_STATUS_OK;
    case ZNX_REV_SW_MINOR:
        put32(v, (kSxnRevSw >> 8) & 0xFF);
        return ZNX_STATUS_OK;
    case ZNX_REV_SW_SUBMINOR:
        put32(v, kSxnRevSw & 0xFF);
        return ZNX_STATUS_OK;
    case ZNX_ACQ_STATUS:
        put32(v, rb.ulAcqStatus);
        return ZNX_STATUS_OK;
    case ZNX_BOARD_INFO:
        put32(v, rb.ulBoardInfo);
        return ZNX_STATUS_OK;
    case ZNX_BOARD_VARIANT:
        // The variant of the board the channel found, also when it was opened as "any board".
        put32(v, ZNX_PciIdToBoardVariant(&c->sHwInfo));
        return ZNX_STATUS_OK;
    case ZNX_ABSOLUTE_BOARD_NUMBER:
        put32(v, rb.ulAbsoluteBoardNumber);
        return ZNX_STATUS_OK;
    case ZNX_FPGA_CORE_TEMP:
        put32(v, rb.ulFpgaCoreTemp);
        return ZNX_STATUS_OK;
    case ZNX_ROI_XLENGTH_SCALED:
        put32(v, rb.ulRoiXLengthScaled);
        return ZNX_STATUS_OK;
    case ZNX_ROI_YLENGTH_SCALED:
        put32(v, rb.ulRoiYLengthScaled);
        return ZNX_STATUS_OK;
    case ZNX_BOARD_PROPERTIES:
        put64(v, reinterpret_cast<uint64_t>(s.pszBoardProperties));
        return ZNX_STATUS_OK;
    case ZNX_SERIAL_NUMBER:
        put64(v, reinterpret_cast<uint64_t>(s.pszSerialNumber));
        return ZNX_STATUS_OK;
    case ZNX_FIRMWARE_INFO:
        put64(v, reinterpret_cast<uint64_t>(s.pszFirmwareInfo));
        return ZNX_STATUS_OK;
    case ZNX_PCIE_INFO:
        return SXN_PcieInfoGet(c, static_cast<uint32_t*>(v));
    case ZNX_ERROR_HANDLER:
        return VHL_ErrInfoHandlerGet(c->psErrInfo, static_cast<void**>(v));
    // Answered as an empty string: just the terminator is written, so one byte of room is enough.
    case ZNX_ERROR_FIRST_ERRSTRING:
    case ZNX_ERROR_LAST_ERRSTRING:
        *static_cast<char*>(v) = '\0';
        return ZNX_STATUS_OK;
    // These succeed without writing to the caller's buffer, which keeps whatever it held before
    // the call.
    case ZNX_ERROR_FIRST_ERRNUM:
    case ZNX_ERROR_LAST_ERRNUM:
    case ZNX_CLSER_INDEX:
    case ZNX_DUMMY_PARAM:
    case ZNX_LUT_INFO:
    case ZNX_EXP_CTRLIO_1:
    case ZNX_EXP_CTRLIO_2:
        return ZNX_STATUS_OK;
    case ZNX_EVENTCOUNT:
    case ZNX_EVENTCOUNT_AT_GATE:
        put32(v, 0);
        return ZNX_STATUS_OK;
    case ZNX_COMMS_SPEED:
        put32(v, r.ulCommsSpeed);
        return ZNX_STATUS_OK;
    case ZNX_COMMS_DATA:
        put32(v, r.ulCommsData);
        return ZNX_STATUS_OK;
    case ZNX_COMMS_STOP:
        put32(v, r.ulCommsStop);
        return ZNX_STATUS_OK;
    case ZNX_COMMS_PARITY:
        put32(v, r.ulCommsParity);
        return ZNX_STATUS_OK;
    case ZNX_COMMS_FLOW:
        put32(v, r.ulCommsFlow);
        return ZNX_STATUS_OK;
    case ZNX_COMMS_STANDARD:
        put32(v, r.ulCommsStandard);
        return ZNX_STATUS_OK;
    case ZNX_COMMS_INCOMING:
        return SXN_GetCommsIncoming(c, static_cast<uint32_t*>(v));
    case ZNX_COMMS_OUTGOING:
        return SXN_GetCommsOutgoing(c, static_cast<uint32_t*>(v));
    // Gives out the address of the channel's own port name, not a copy, so the text must not be
    // used after the channel has gone.
    case ZNX_COMMS_PORT_NAME:
        put64(v, reinterpret_cast<uint64_t>(c->sComms.szPortName));
        return ZNX_STATUS_OK;
    // Known parameters that cannot be read: the get is refused with a report that carries the name
    // and no further text.
    case ZNX_DST_PTRS_VIRT:
    case ZNX_DST_PTRS_PHYS64:
    case ZNX_DST_PTRS_PHYS:
    case ZNX_ACQ_SKIP:
    case ZNX_NUM_BOARDS:
        return SXN_ParameterErrMssg(p, kGet, "", c->psErrInfo);
    default:
        break;
    }
    Line line = outputLine(c, p);
    if (line.bValid) {
        // For output lines the caller's value is a question as well as the place for the answer,
        // so it must be initialised before the get. Zero asks for the levels; see
        // SXN_IoMethodQuery for the other two questions. A refused question leaves it unchanged.
        uint32_t value = u32(v);
        ZnxStatus st = SXN_IoMethodQuery(line.pulMethods, &value, line.ulLevels, line.ulCount);
        if (st == ZNX_STATUS_OK)
            put32(v, value);
        return st;
    }
    if (const uint32_t* w = inputWord(c, p)) {
        put32(v, *w);
        return ZNX_STATUS_OK;
    }
    return familyGet(c, p, v);
}

// Applies one parameter to the requested values with the parameter lock held. For the stored
// parameters nothing is worked out or written to the board here; that waits for a commit. The
// order is merge master, the switch, output lines, then the family's own routine.
ZnxStatus setLocked(SxnChan* c, uint32_t p, void* v)
{
    SxnLogical& r = c->sParams.sRequested;
    // Taken before the switch so that this identifier never reaches the plain stores below: other
    // channels read this channel's master, so the change goes through a routine of its own.
    if (p == ZNX_MERGE_MASTER)
        return SXN_MergeMasterSet(c, u32(v));
    switch (p) {
#define SXN_SET_U32(field, id)                                                                               \
    case id:                                                                                                 \
        r.field = u32(v);                                                                                    \
        return ZNX_STATUS_OK;
#define SXN_SET_U64(field, id)                                                                               \
    case id:                                                                                                 \
        r.field = u64(v);                                                                                    \
        return ZNX_STATUS_OK;
        SXN_STORED_U32(SXN_SET_U32)
        SXN_STORED_U64(SXN_SET_U64)
#undef SXN_SET_U32
#undef SXN_SET_U64
    case ZNX_CAMTRIG_DELAY_MODE:
        // Both camera delay modes follow this one parameter, which keeps the D1 value that a get
        // answers in step with the D2 value.
        r.ulCamtrigDelayModeD1cam = r.ulCamtrigDelayModeD2cam = u32(v);
        return ZNX_STATUS_OK;
    case ZNX_TIMERD2_VALUE_NS:
        r.ullTimerd1camValueNs = r.ullTimerd2camValueNs = u64(v);
        return ZNX_STATUS_OK;
    case ZNX_TIMERA1_PERIOD:
        // The value is widened to 64 bits before the multiplication. For 5,000,000 units the
        // product is 5,000,000,000 ns, which would already wrap in 32 bits.
        r.ullTimera1PeriodNs = uint64_t{u32(v)} * 1000;
        return ZNX_STATUS_OK;
    case ZNX_TIMERM1_WIDTH:
        r.ullTimerm1WidthNs = uint64_t{u32(v)} * 1000;
        return ZNX_STATUS_OK;
    case ZNX_TIMERM2_WIDTH:
        r.ullTimerm2WidthNs = uint64_t{u32(v)} * 1000;
        return ZNX_STATUS_OK;
    case ZNX_TIMERD1_VALUE:
        r.ullTimerd1fgValueNs = uint64_t{u32(v)} * 1000;
        return ZNX_STATUS_OK;
    case ZNX_TIMERD2_VALUE:
        r.ullTimerd1camValueNs = r.ullTimerd2camValueNs = uint64_t{u32(v)} * 1000;
        return ZNX_STATUS_OK;
    // SET adds bits and CLR removes them, and neither replaces the mask. From 0x5, SET with 0x2
    // gives 0x7, and CLR with 0x4 then gives 0x3. To install an exact mask a caller has to use
    // both.
    case ZNX_INTRPT_SET:
        r.ulIntrptMask |= u32(v);
        return ZNX_STATUS_OK;
    case ZNX_INTRPT_CLR:
        r.ulIntrptMask &= ~u32(v);
        return ZNX_STATUS_OK;
    case ZNX_MERGE_INTRPT_SET:
        r.ulMergeIntrptMask |= u32(v);
        return ZNX_STATUS_OK;
    case ZNX_MERGE_INTRPT_CLR:
        r.ulMergeIntrptMask &= ~u32(v);
        return ZNX_STATUS_OK;
    case ZNX_EVENT_CONTEXT:
        // The pointer itself is the value and is never followed. That is why NULL is accepted for
        // this parameter, and why the trace prints the pointer rather than what it points at.
        r.ullEventContext = reinterpret_cast<uint64_t>(v);
        return ZNX_STATUS_OK;
    case ZNX_ERROR_HANDLER:
        return VHL_ErrInfoHandlerSet(c->psErrInfo, static_cast<void**>(v));
    // Calls the firmware update at once, whether or not the commit flag is given.
    case ZNX_REV_FW_FLASH:
        return SXN_UpdateFirmware(c); // the value is not used
    case ZNX_REV_HW:
    case ZNX_REV_HW_MAJOR:
    case ZNX_REV_HW_MINOR:
    case ZNX_REV_HW_SUBMINOR:
    case ZNX_REV_SW:
    case ZNX_REV_SW_MAJOR:
    case ZNX_REV_SW_MINOR:
    case ZNX_REV_SW_SUBMINOR:
    case ZNX_ACQ_STATUS:
    case ZNX_BOARD_INFO:
    case ZNX_FPGA_CORE_TEMP:
    case ZNX_ROI_XLENGTH_SCALED:
    case ZNX_ROI_YLENGTH_SCALED:
    case ZNX_BOARD_PROPERTIES:
    case ZNX_SERIAL_NUMBER:
    case ZNX_FIRMWARE_INFO:
    case ZNX_ERROR_FIRST_ERRSTRING:
    case ZNX_ERROR_LAST_ERRSTRING:
    case ZNX_ERROR_FIRST_ERRNUM:
    case ZNX_ERROR_LAST_ERRNUM:
    case ZNX_EVENTCOUNT:
    case ZNX_EVENTCOUNT_AT_GATE:
    case ZNX_IO_OPTO_OUT:
    case ZNX_IO_TTL:
    case ZNX_IO_TTL_A:
    case ZNX_IO_TTL_B:
        return readOnly(c, p);
    case ZNX_COMMS_DATA:
    case ZNX_COMMS_FLOW:
    case ZNX_COMMS_PARITY:
    case ZNX_COMMS_SPEED:
    case ZNX_COMMS_STANDARD:
    case ZNX_COMMS_STOP:
    case ZNX_COMMS_INCOMING:
    case ZNX_COMMS_OUTGOING:
    case ZNX_COMMS_PORT_NAME:
    case ZNX_CLSER_INDEX:
        // The serial settings are not stored here: the serial routine gets the identifier and the
        // value and decides for itself, also for the counts and the port name.
        return SXN_SetSerialInfoLog(c, p, static_cast<const uint32_t*>(v));
    case ZNX_DST_PTRS_VIRT:
        return SXN_DstPtrsVirtSet(c, v, c->psErrInfo);
    case ZNX_DST_PTRS_PHYS64:
        return SXN_DstPtrsPhysSet(c, v, c->psErrInfo);
    case ZNX_DST_PTRS_PHYS:
        return SXN_ParameterErrMssg(p, kSet, "(Not Supported in this Release)", c->psErrInfo);
    // Accepted and ignored: the caller gets OK, and the requested values stay as they are.
    case ZNX_ACQ_SKIP:
    case ZNX_NUM_BOARDS:
    case ZNX_BUF_SET:
    case ZNX_BUF_SET_COLOUR:
    case ZNX_DUMMY_PARAM:
    case ZNX_LUT_INFO:
    case ZNX_EXP_CTRLIO_1:
    case ZNX_EXP_CTRLIO_2:
        return ZNX_STATUS_OK;
    default:
        break;
    }
    Line line = outputLine(c, p);
    // Stores into the method words that outputLine found inside sRequested, so a commit is still
    // needed and the undo covers the change.
    if (line.bValid)
        return SXN_IoMethodStore(line.pulMethods, u32(v), line.ulCount);
    return familySet(c, p, v);
}

// Parameters served with a NULL value pointer.
bool takesNoValue(uint32_t p)
{
    // For the event context the pointer is the value, the error handler's pointer is passed on as
    // it is, and the dummy parameter is never read. The other parameters are refused on NULL
    // before setLocked could follow the pointer.
    return p == ZNX_DUMMY_PARAM || p == ZNX_ERROR_HANDLER || p == ZNX_EVENT_CONTEXT;
}

// Moves *pulCount bytes over the CoaXPress control channel in packets of at most 104 bytes,
// never leaving a tail under four; *pulCount answers the bytes moved before any failure.
ZnxStatus cxpTransfer(SxnChan* c, uint32_t ulOp, uint32_t ulAddress, uint8_t* pbData, uint32_t* pulCount,
                      uint32_t ulTimeoutMs)
{
    // The driver's time-out word is 4 bytes: an 8-byte word is refused, and no transfer would run.
    uint32_t timeout = ulTimeoutMs;
    uint64_t size = sizeof timeout;
    ZnxStatus st = DVA_CxpIoctl(c->psCxpDrv, DVA_CXP_OP_SET_TIMEOUT, 0, &timeout, &size, c->psErrInfo);
    // *pulCount is both the request and the answer, so the request is saved before the count is
    // cleared. If setting the time-out failed, the loop does not run and the caller reads 0 bytes
    // moved.
    uint32_t rest = *pulCount;
    *pulCount = 0;
    while (st == ZNX_STATUS_OK && rest > 0) {
        // A rest of 105 to 107 is cut so that four bytes remain: 106 goes as 102 and then 4, where
        // a full packet would leave 2. A rest of 108 goes as 104 and 4, and 250 goes as 104, 104
        // and 42. A whole transfer of under four bytes still goes as one packet.
        const uint32_t chunk = rest <= 104 ? rest : rest <= 107 ? rest - 4 : 104;
        uint64_t moved = chunk;
        st = DVA_CxpIoctl(c->psCxpDrv, ulOp, ulAddress, pbData + *pulCount, &moved, c->psErrInfo);
        if (st == ZNX_STATUS_OK) {
            *pulCount += static_cast<uint32_t>(moved);
            ulAddress += chunk;
            rest -= chunk;
        }
    }
    return st;
}

} // namespace

// Reports why a parameter was refused and returns the matching status, so callers can return its
// result directly. It never returns OK: an identifier without a name gives BAD_PARAMETER, a known
// one NOT_SUPPORTED.
ZnxStatus SXN_ParameterErrMssg(uint32_t ulParam, const char* pszRoutine, const char* pszText,
                               ErrInfo* psErrInfo)
{
    const char* name = nullptr;
    if (ZNX_ParamEnum2Desc(&name, ulParam) != ZNX_STATUS_OK) {
        VHL_ErrInfoReport(psErrInfo, "SXN_ParameterErrMssg", ZNX_STATUS_BAD_PARAMETER,
                          "Unknown Parameter : 0x%08x", ulParam);
        return ZNX_STATUS_BAD_PARAMETER;
    }
    VHL_ErrInfoReport(psErrInfo, pszRoutine, ZNX_STATUS_NOT_SUPPORTED, "Parameter : %s\n%s", name, pszText);
    return ZNX_STATUS_NOT_SUPPORTED;
}

// Formats a value for the trace. The parameter alone decides how pv is read, as a bare pointer,
// four bytes or eight bytes, because the caller passes no size. A parameter in none of the groups
// is taken as a 32-bit enumeration value and looked up by name.
ZnxStatus SXN_ParamValueToText(uint32_t p, const void* pv, char* pszText, size_t size)
{
    if (pszText == nullptr || size == 0)
        return ZNX_STATUS_BAD_PARAMETER;
    // Handled ahead of the NULL check because the pointer itself is printed here and not followed;
    // for the event context, NULL is a legitimate value.
    switch (p) {
    case ZNX_DST_PTRS_VIRT:
    case ZNX_EVENT_CONTEXT:
        VHL_Snprintf(pszText, size, "0x%p", pv);
        return ZNX_STATUS_OK;
    default:
        break;
    }
    if (pv == nullptr)
        return ZNX_STATUS_BAD_PARAMETER;
    // The grouping fixes the number of bytes read as well as the format. Moving a 32-bit parameter
    // into the 64-bit group would read beyond the caller's variable.
    switch (p) {
    case ZNX_ACQ_NUM_BUFFERS:
    case ZNX_ACQ_IMAGES_PER_BUFFER:
    case ZNX_ACQ_BUFFER_START:
    case ZNX_ACQ_HSCALE:
    case ZNX_ACQ_BUFFER_MEMSET_VALUE:
    case ZNX_CAM_ACTIVE_XOFFSET:
    case ZNX_CAM_ACTIVE_YOFFSET:
    case ZNX_CAM_ACTIVE_XLENGTH:
    case ZNX_CAM_ACTIVE_YLENGTH:
    case ZNX_CAM_SRC_DEPTH:
    case ZNX_CAM_HTAP_NUM:
    case ZNX_CAM_VTAP_NUM:
    case ZNX_CAM_VTAP_INTERLEAVE_NUM:
    case ZNX_CAM_XBINNING:
    case ZNX_CAM_YBINNING:
    case ZNX_COMMS_INCOMING:
    case ZNX_COMMS_OUTGOING:
    case ZNX_COMMS_SPEED:
    case ZNX_TIMEOUT_CAPTURE:
    case ZNX_TIMEOUT_DMA:
    case ZNX_TIMEOUT_TRIGGER:
    case ZNX_INTRPT_SET:
    case ZNX_INTRPT_CLR:
    case ZNX_MERGE_INTRPT_SET:
    case ZNX_MERGE_INTRPT_CLR:
    case ZNX_ROI_SRC_XOFFSET:
    case ZNX_ROI_SRC_YOFFSET:
    case ZNX_ROI_DST_XOFFSET:
    case ZNX_ROI_DST_YOFFSET:
    case ZNX_ROI_XLENGTH:
    case ZNX_ROI_YLENGTH:
    case ZNX_BUF_DST_XLENGTH:
    case ZNX_BUF_DST_YLENGTH:
    case ZNX_LUT_COUNT:
    case ZNX_TIMERA1_PERIOD:
    case ZNX_TIMERM1_WIDTH:
    case ZNX_TIMERM2_WIDTH:
    case ZNX_TIMERD1_VALUE:
    case ZNX_COUNT_BUFFER_READY:
    case ZNX_CAMTRIG_MULTIPLIER:
    case ZNX_CAMTRIG_DIVIDER:
    case ZNX_FPGA_CORE_TEMP:
    case ZNX_TIMERA1_PULSE_COUNT:
    case ZNX_IRIG_TRIG_COUNT:
    case ZNX_CL_LVAL_FILTER:
        VHL_Snprintf(pszText, size, "%u", u32(pv));
        return ZNX_STATUS_OK;
    case ZNX_FGTRIG_FILTER_NS:
    case ZNX_CAMTRIG_FILTER_NS:
    case ZNX_CAMTRIG_ENCODER_FILTER_NS:
    case ZNX_TIMERA1_PERIOD_NS:
    case ZNX_TIMERD1FG_VALUE_NS:
    case ZNX_TIMERM1_WIDTH_NS:
    case ZNX_TIMERM2_WIDTH_NS:
    case ZNX_TIMERD2_VALUE_NS:
    case ZNX_TIMERD1CAM_VALUE_NS:
    case ZNX_TIMERD2CAM_VALUE_NS:
    case ZNX_TIMERD1FG_COUNT:
        VHL_Snprintf(pszText, size, "%" PRIu64, u64(pv));
        return ZNX_STATUS_OK;
    // The one value printed as signed: a stored 0xFFFFFFFF shows as -1.
    case ZNX_BIT_SHIFT:
        VHL_Snprintf(pszText, size, "%d", static_cast<int32_t>(u32(pv)));
        return ZNX_STATUS_OK;
    // The slot holds the address of a string, as getLocked puts it there, so the trace shows that
    // address and not the text.
    case ZNX_BOARD_PROPERTIES:
    case ZNX_SERIAL_NUMBER:
        VHL_Snprintf(pszText, size, "0x%08" PRIx64, u64(pv));
        return ZNX_STATUS_OK;
    case ZNX_EVENTCOUNT:
    case ZNX_REV_HW:
    case ZNX_REV_SW:
    case ZNX_REV_FW_FLASH:
    case ZNX_REV_FW_LIB:
    case ZNX_BOARD_INFO:
    case ZNX_EVENTCOUNT_AT_GATE:
    case ZNX_BUF_SET_COLOUR:
    case ZNX_PCIE_INFO:
    case ZNX_CXP_INFO:
        VHL_Snprintf(pszText, size, "0x%08x", u32(pv));
        return ZNX_STATUS_OK;
    case ZNX_CAM_SRC_COL:
        if (u32(pv) == ZNX_CAM_SRC_MONO) {
            VHL_StrCopy(pszText, size, "ZNX_CAM_SRC_MONO");
            return ZNX_STATUS_OK;
        }
        if (u32(pv) == ZNX_CAM_SRC_RGB) {
            VHL_StrCopy(pszText, size, "ZNX_CAM_SRC_RGB");
            return ZNX_STATUS_OK;
        }
        // Another colour value is not an error yet: it goes on to the general name lookup at the
        // end.
        break;
    default:
        break;
    }
    // Per-channel inputs and outputs of group 09 (0xC0091500 .. 0xC0093700).
    if (p >= ZNX_IO_422IN_CHX && p <= ZNX_IO_CCOUT_CH4) {
        VHL_Snprintf(pszText, size, "0x%08x", u32(pv));
        return ZNX_STATUS_OK;
    }
    const char* name = nullptr;
    ZnxStatus st = ZNX_ParamValueEnum2Desc(&name, u32(pv));
    // A value without a name fails here, and SXN_ParameterTrace then prints the raw word instead.
    if (st != ZNX_STATUS_OK)
        return st;
    VHL_StrCopy(pszText, size, name);
    return ZNX_STATUS_OK;
}

// Writes one trace line for a get or a set and always returns OK, so tracing cannot change the
// outcome of a call. Its callers run it outside the parameter lock.
ZnxStatus SXN_ParameterTrace(SxnChan* psChan, const char* pszRoutine, const char* pszWord, uint32_t ulParam,
                             const void* pvValue)
{
    // Leaves before the lookups and the formatting, so a call costs little while tracing is off.
    if (!VHL_TRACE_ENTRY(VH_TraceIsEnabled)())
        return ZNX_STATUS_OK;
    const uint32_t h = psChan->ulHandle;
    const char* name = nullptr;
    if (ZNX_ParamEnum2Desc(&name, ulParam) != ZNX_STATUS_OK) {
        SXN_HandleTraceF(h, "%s 0x%08x", pszRoutine, ulParam);
        return ZNX_STATUS_OK;
    }
    // SXN_ParameterGet passes NULL after a failed read, so that the line shows the name and no
    // value. The event context is let through because its NULL is a real value.
    if (pvValue == nullptr && ulParam != ZNX_EVENT_CONTEXT) {
        SXN_HandleTraceF(h, "%s %s", pszRoutine, name);
        return ZNX_STATUS_OK;
    }
    char text[256];
    // The fallback reads four bytes through pvValue, which cannot be NULL there: a NULL gets past
    // the test above for the event context alone, and its conversion succeeds.
    if (SXN_ParamValueToText(ulParam, pvValue, text, sizeof text) == ZNX_STATUS_OK)
        SXN_HandleTraceF(h, "%s %s %s %s", pszRoutine, name, pszWord, text);
    else
        SXN_HandleTraceF(h, "%s %s %s 0x%08x", pszRoutine, name, pszWord, u32(pvValue));
    return ZNX_STATUS_OK;
}

ZnxStatus SXN_IoMethodQuery(const uint32_t* pulMethods, uint32_t* pulValue, uint32_t ulLevels,
                            uint32_t ulCount)
{
    if (pulMethods == nullptr || pulValue == nullptr)
        return ZNX_STATUS_BAD_PARAMETER;
    uint32_t v = *pulValue;
    const uint32_t method = v & 0x3F000000u;
    if (method != 0) {
        // A question names a method or a line, not both, so line bits or the top two bits next to
        // a method are refused.
        if (v & 0xC0FFFFFFu)
            return ZNX_STATUS_BAD_VALUE;
        for (uint32_t k = 0; k < ulCount; ++k)
            if (pulMethods[k] == method)
                v |= 1u << k;
    } else if (v != 0) {
        // Finds the single line bit. A second bit, or one at or above ulCount, is refused. Since v
        // is not zero here, the loop either returns or leaves a valid index, so the lookup below
        // never uses -1.
        int line = -1;
        for (uint32_t k = 0; k < 32; ++k) {
            if (v & (1u << k)) {
                if (line >= 0 || k >= ulCount)
                    return ZNX_STATUS_BAD_VALUE;
                line = static_cast<int>(k);
            }
        }
        v |= pulMethods[line] & 0x3F000000u;
    } else {
        // The method bits are masked out of the levels, so the answer cannot be mistaken for one
        // that names a method.
        v = ulLevels & 0xC0FFFFFFu;
    }
    *pulValue = v;
    return ZNX_STATUS_OK;
}

ZnxStatus SXN_IoMethodStore(uint32_t* pulMethods, uint32_t ulValue, uint32_t ulCount)
{
    if (pulMethods == nullptr)
        return ZNX_STATUS_BAD_PARAMETER;
    const uint32_t code = (ulValue & 0x3F000000u) >> 24;
    // Checked before the loop, so a refused code leaves all the method words as they were.
    if (!SXN_IoMethodValid(code))
        return ZNX_STATUS_BAD_VALUE;
    for (uint32_t i = 0; i < ulCount; ++i) {
        const bool selected = (ulValue & (1u << i)) != 0;
        if (code == 0)
            pulMethods[i] = selected ? ZNX_IO_METHOD_BIT_SET : ZNX_IO_METHOD_BIT_CLR;
        else if (selected)
            pulMethods[i] = code << 24;
    }
    return ZNX_STATUS_OK;
}

// Packs a speed and a width code from each of two PCI configuration words: the first word's in
// bits 0-1 and 2-4, the second's in bits 8-9 and 10-12. Words ending in 0x43 and 0x42 give speeds
// 3 and 2 and width code 3 twice, so the result is 0xE0F. The result stays 0 when the read fails.
ZnxStatus SXN_PcieInfoGet(SxnChan* psChan, uint32_t* pulInfo)
{
    if (pulInfo == nullptr)
        return ZNX_STATUS_BAD_PARAMETER;
    *pulInfo = 0;
    DvaRegOp ops[2] = {{DVA_REGOP_PCI_READ32, 0x6C, 0}, {DVA_REGOP_PCI_READ16, 0x72, 0}};
    ZnxStatus st = DVA_RegBatch(psChan->psEnumDrv, ops, 2);
    if (st != ZNX_STATUS_OK)
        return st;
    // A speed outside 1 to 3 becomes 0, which also keeps the code within its two bits of the
    // result.
    auto speed = [](uint32_t w) -> uint32_t {
        const uint32_t s = w & 0xF;
        return s >= 1 && s <= 3 ? s : 0;
    };
    auto width = [](uint32_t w) -> uint32_t {
        switch (w & 0x2F0) {
        case 0x10:
            return 1;
        case 0x20:
            return 2;
        case 0x40:
            return 3;
        case 0x80:
            return 4;
        case 0xC0:
            return 5;
        case 0x200:
            return 7;
        default:
            return 0;
        }
    };
    *pulInfo = speed(ops[0].ulValue) | (width(ops[0].ulValue) << 2) | (speed(ops[1].ulValue) << 8) |
               (width(ops[1].ulValue) << 10);
    return ZNX_STATUS_OK;
}

namespace {

// A set that fails (refused busy, a bad value, a failed commit) leaves no trace: the parameters
// (requested, to apply, applied) and the register shadow go back to what they were, so that no
// later commit writes or applies what it refused. Taken under the parameter lock (and, for a
// commit, the ring lock), before the set changes anything.
class SetUndo {
public:
    // `bCommit`: the set commits, and its caller holds the ring lock (the ring's generation is
    // read under it); a set without commit rebuilds nothing.
    SetUndo(SxnChan* psChan, bool bCommit)
        : chan_(psChan), kept_(psChan), params_(psChan->sParams), commit_(bCommit),
          epoch_(bCommit ? psChan->sAcq.ullRingEpoch : 0)
    {
        // The shadow is copied under its own lock. Without registers, or when the lock is refused,
        // regs_ stays false, and restore then leaves the shadow alone rather than copying the
        // zeroed arrays over it.
        if (psChan->psRegs != nullptr &&
            VHL_SpinLockAcquire(psChan->psRegs->psLock, nullptr) == ZNX_STATUS_OK) {
            std::memcpy(wanted_, psChan->psRegs->aulWanted, sizeof wanted_);
            std::memcpy(written_, psChan->psRegs->aulWritten, sizeof written_);
            VHL_SpinLockRelease(psChan->psRegs->psLock, nullptr);
            regs_ = true;
        }
    }
    SetUndo(const SetUndo&) = delete;
    SetUndo& operator=(const SetUndo&) = delete;
    // The registers are being written from here on: what they record as written is the board's.
    void committing() { keepWritten_ = true; }
    // Has to be called explicitly: the destructor puts nothing back, so a set that succeeds simply
    // lets the object go. It runs under the same locks as the constructor and restores the
    // parameters first, then deals with the ring, then the registers.
    void restore()
    {
        SxnParamStore& s = chan_->sParams;
        {
            // Under the global lock, as the pass writes them: other channels read this one's merge
            // master under it.
            const bool locked = g_psSxnGlobalLock != nullptr &&
                                VHL_SpinLockAcquire(g_psSxnGlobalLock, nullptr) == ZNX_STATUS_OK;
            s.sRequested = params_.sRequested;
            // The sets to apply and applied are read by the event thread under the ring lock, which
            // only a commit holds here; a set without commit changes neither, so leaves them alone.
            if (commit_) {
                // Put back together with the requested values, so that after a refused commit the
                // three sets agree again as they did before it.
                s.sToApply = params_.sToApply;
                s.sApplied = params_.sApplied;
            }
            if (locked)
                VHL_SpinLockRelease(g_psSxnGlobalLock, nullptr);
        }
        // A pass that rebuilt the buffers for the values it then refused: the next commit builds
        // them again for the values restored. The buffers go now (the caller holds the ring lock):
        // what they hold, and the reordering they were made for, are those of the refused values,
        // so a start without a commit finds nothing to run rather than run them.
        if (commit_ && chan_->sAcq.ullRingEpoch != epoch_) {
            // Has to come after sRequested is copied back, or the copy would wipe the flag. The
            // ring's generation differing from the one kept at construction is what shows that the
            // buffers were rebuilt.
            s.sRequested.ulForceApply = 1;
            SXN_ZhcBufferRingDestroy(chan_);
        }
        SxnSoftwareRegisters* r = chan_->psRegs;
        if (!regs_ || r == nullptr || VHL_SpinLockAcquire(r->psLock, nullptr) != ZNX_STATUS_OK)
            return;
        // The wanted words always go back. The written words go back unless committing() was
        // called: by then some words may have reached the board, and the old record would no
        // longer match it.
        std::memcpy(r->aulWanted, wanted_, sizeof wanted_);
        if (!keepWritten_)
            std::memcpy(r->aulWritten, written_, sizeof written_);
        VHL_SpinLockRelease(r->psLock, nullptr);
    }

private:
    SxnChan* chan_;
    // The masters the restore would put back stay named for other channels until the set is over.
    SxnMergeMastersKept kept_;
    // Copies just the three value sets rather than the whole store, whose lock and read-back must
    // not be rolled back. The copy is made as the object is constructed, so the object has to
    // exist before the first change.
    struct Params {
        explicit Params(const SxnParamStore& s)
            : sRequested(s.sRequested), sToApply(s.sToApply), sApplied(s.sApplied)
        {
        }
        SxnLogical sRequested, sToApply, sApplied;
    } params_;
    bool commit_;
    uint64_t epoch_;
    bool regs_ = false;
    bool keepWritten_ = false;
    // Both register images live inside the object, and thus on the stack. During a commit two of
    // these objects exist at once, one in SXN_ParameterSet and one in commitTrial.
    uint32_t wanted_[kSxnRegWords] = {};
    uint32_t written_[kSxnRegWords] = {};
};

} // namespace

namespace {

// The one judgement of a commit: the commit's own register pass run as a trial (the ring judged as
// its build judges it, not built; nothing reaches the board), then everything the pass changed put
// back. Under the parameter lock, the caller holding the ring lock (which the event thread reads
// the sets under, and which keeps the ring as judged). `reason`: where the refusal is kept, not
// reported (null: reported as the commit reports it).
ZnxStatus commitTrial(SxnChan* c, SxnPass pass, std::string* reason)
{
    SxnParamStore& s = c->sParams;
    // This undo keeps the state at the start of the trial, which already holds the new value. Its
    // restore therefore brings back the requested values with the change still in them, ready for
    // the real pass, while the caller's own undo keeps the state from before the set.
    SetUndo undo(c, true);
    // The pass works out the reordering, the scaled lengths and the frame-lost hand-over of the
    // values judged; those of the values in force stay.
    const uint32_t mode = s.ulHostProcessingMode;
    const SxnReadBack staging = s.sReadBackStaging;
    const uint32_t lostOff = __atomic_load_n(&c->sAcq.ulOwnLostOffPending, __ATOMIC_RELAXED);
    ZnxStatus st;
    if (reason != nullptr) {
        // The text has to be fetched while `kept` still exists, hence inside this block.
        SxnFailKept kept;
        st = SXN_L2R_Judge(c, pass);
        *reason = kept.text();
    } else {
        st = SXN_L2R_Judge(c, pass);
    }
    // Runs whether the judgement passed or not: a trial that succeeds must leave as little behind
    // as one that is refused.
    undo.restore();
    s.ulHostProcessingMode = mode;
    s.sReadBackStaging = staging;
    __atomic_store_n(&c->sAcq.ulOwnLostOffPending, lostOff, __ATOMIC_RELAXED);
    return st;
}

} // namespace

// Judges the requested values as a commit would find them once the run has ended, and reports a
// refusal in the usual way. It takes the parameter lock itself; the caller must already hold the
// ring lock and must not hold the parameter lock.
ZnxStatus SXN_ParameterCommitJudge(SxnChan* psChan)
{
    ZnxStatus st = VHL_SpinLockAcquire(psChan->sParams.psLock, nullptr);
    if (st != ZNX_STATUS_OK)
        return st;
    st = commitTrial(psChan, SxnPass::JudgeOnceStopped, nullptr);
    VHL_SpinLockRelease(psChan->sParams.psLock, psChan->psErrInfo);
    return st;
}

// Tries a commit for a channel named by its core handle and hands a refusal back as text in
// `reason` instead of reporting it. The text is cleared first, so it is empty when the call fails
// on the handle or on the lock.
ZnxStatus SXN_ParameterCommitTry(uint32_t ulCoreHandle, std::string& reason)
{
    reason.clear();
    SxnChan* found = nullptr;
    SxnChanRef ref;
    // The pointer found by core handle serves just to get the issued handle. The reference taken
    // through that handle is what the rest of the function works with.
    if (SXN_ChanFromCoreHandle(ulCoreHandle, &found) != ZNX_STATUS_OK ||
        ref.fromHandle(found->ulIssuedHandle) != ZNX_STATUS_OK)
        return ZNX_STATUS_BAD_HANDLE;
    SxnChan* c = ref.get();
    // As a commit: the running callbacks end first, then the ring lock before the parameter lock.
    SxnCallbackHold hold(c);
    // The guards unwind in reverse: the parameter lock is released by hand below, then the ring
    // lock goes, then the hold on the callbacks, and the channel reference last.
    SxnRingGuard ring(c);
    ZnxStatus st = VHL_SpinLockAcquire(c->sParams.psLock, nullptr);
    if (st != ZNX_STATUS_OK)
        return st;
    st = commitTrial(c, SxnPass::Judge, &reason);
    VHL_SpinLockRelease(c->sParams.psLock, c->psErrInfo);
    return st;
}

// Refreshes the serial settings or the read-back, answers from the store with getLocked, and
// traces the result once the lock is released. Values answered from the requested set show what
// was last set, committed or not.
ZnxStatus SXN_ParameterGet(uint32_t ulHandle, uint32_t ulParam, void* pvValue)
{
    SxnChanRef ref;
    if (ref.fromHandle(ulHandle) != ZNX_STATUS_OK)
        return ZNX_STATUS_BAD_HANDLE;
    SxnChan* c = ref.get();
    if (pvValue == nullptr) {
        VHL_ErrInfoReport(c->psErrInfo, kGet, ZNX_STATUS_BAD_PARAMETER, "NULL pParamValue pointer");
        return ZNX_STATUS_BAD_PARAMETER;
    }
    // A get on a thread that holds the parameter lock already is refused: the lock is released only
    // by whoever took it. (A report callback runs once its call has let the lock go.) No report.
    ZnxStatus st = VHL_SpinLockAcquire(c->sParams.psLock, nullptr);
    if (st != ZNX_STATUS_OK)
        return st;
    if (isComms(ulParam)) {
        // A failed serial refresh does not end the call: getLocked still answers from the stored
        // settings, and the failure is returned afterwards. A failed read-back, below, returns at
        // once and leaves the caller's buffer untouched.
        st = SXN_GetSerialInfo(c);
    } else {
        st = SXN_ReadBack(c);
        if (st != ZNX_STATUS_OK) {
            VHL_SpinLockRelease(c->sParams.psLock, c->psErrInfo);
            SXN_ParameterTrace(c, kGet, "=", ulParam, nullptr);
            return st;
        }
    }
    ZnxStatus st2 = getLocked(c, ulParam, pvValue);
    // The first failure wins, so an answer that went well does not hide a failed refresh.
    if (st == ZNX_STATUS_OK)
        st = st2;
    VHL_SpinLockRelease(c->sParams.psLock, c->psErrInfo);
    // After a failure the buffer may hold no answer, so NULL is passed and just the name is
    // traced.
    SXN_ParameterTrace(c, kGet, "=", ulParam, st == ZNX_STATUS_OK ? pvValue : nullptr);
    return st;
}

// Changes the requested values and, with the commit flag, carries them through to the board: a
// trial pass, the real pass, then the register writes. Without the flag the value waits in
// sRequested for a later commit. The flags travel in the same word as the parameter identifier.
ZnxStatus SXN_ParameterSet(uint32_t ulHandle, uint32_t ulParam, void* pvValue)
{
    SxnChanRef ref;
    if (ref.fromHandle(ulHandle) != ZNX_STATUS_OK)
        return ZNX_STATUS_BAD_HANDLE;
    SxnChan* c = ref.get();
    const uint32_t flags = ulParam & ZNX_PARAM_FLAGS;
    const uint32_t param = ulParam & ~ZNX_PARAM_FLAGS;
    SxnParamStore& s = c->sParams;
    // Traced before the NULL check and before any lock, so refused calls show up in the trace too.
    SXN_ParameterTrace(c, kSet, "to", param, pvValue);
    if (pvValue == nullptr && !takesNoValue(param)) {
        VHL_ErrInfoReport(c->psErrInfo, kSet, ZNX_STATUS_BAD_PARAMETER, "NULL pParamValue pointer");
        return ZNX_STATUS_BAD_PARAMETER;
    }
    // A commit may rebuild the capture buffers: outside the callbacks it waits for the channel's
    // running callbacks and holds new ones back (their buffers stay until they return), then the
    // ring lock comes before the parameter lock.
    std::optional<SxnCallbackHold> hold;
    std::optional<SxnRingGuard> ring;
    if (flags & ZNX_PARAM_FLAG_COMMIT) {
        hold.emplace(c);
        ring.emplace(c);
    }
    ZnxStatus st = VHL_SpinLockAcquire(s.psLock, nullptr);
    if (st != ZNX_STATUS_OK)
        return st;
    // Made before the force flag is touched, so a set that fails drops its force request together
    // with its value.
    SetUndo undo(c, (flags & ZNX_PARAM_FLAG_COMMIT) != 0);
    // Added with OR, so a force asked for by an earlier set without commit is not lost when a
    // later set comes without the flag.
    s.sRequested.ulForceApply |= (flags & ZNX_PARAM_FLAG_FORCE) ? 1u : 0u;
    st = setLocked(c, param, pvValue);
    if (st == ZNX_STATUS_OK && (flags & ZNX_PARAM_FLAG_COMMIT)) {
        // What the pass would refuse is found first by the same pass as a trial, before the ring
        // goes or a register changes: a refusal leaves the run, the ring and its held buffers alone.
        st = commitTrial(c, SxnPass::Judge, nullptr);
        if (st == ZNX_STATUS_OK)
            st = SXN_L2R_Apply(c);
        // Without a board driver the commit ends with the sets applied and the shadow filled.
        // committing() must come before the writes, so that a failure part way keeps the record of
        // the words already written.
        if (st == ZNX_STATUS_OK && c->psDmaDrv != nullptr) {
            undo.committing();
            st = SXN_RegistersCommit(c);
        }
    }
    // One exit for all failures: a refused value, a failed trial, a failed pass or a failed
    // register write. The undo has to run before the parameter lock is released, so that no other
    // call sees the half-made change.
    if (st != ZNX_STATUS_OK)
        undo.restore();
    VHL_SpinLockRelease(s.psLock, c->psErrInfo);
    return st;
}

// Reads from the serial line, a board register or the CoaXPress control channel. *pulCount is the
// number of bytes wanted on entry and, for registers and CoaXPress, the number obtained on return,
// also after a failure part way.
ZnxStatus SXN_ControlRead(uint32_t ulHandle, uint32_t ulSource, uint32_t* pulAddress, uint8_t* pbBuffer,
                          uint32_t* pulCount, uint32_t ulTimeoutMs)
{
    SxnChanRef ref;
    if (ref.fromHandle(ulHandle) != ZNX_STATUS_OK)
        return ZNX_STATUS_BAD_HANDLE;
    SxnChan* c = ref.get();
    // Handled before the pointer checks because the serial line needs no address. The remaining
    // arguments are left for SXN_CommsReceive to judge.
    if (ulSource == ZNX_CONTROL_SERIAL)
        return SXN_CommsReceive(ulHandle, pbBuffer, pulCount, ulTimeoutMs);
    if (pulAddress == nullptr || pbBuffer == nullptr || pulCount == nullptr)
        return ZNX_STATUS_BAD_PARAMETER;
    if (ulSource == ZNX_CONTROL_REGISTER) {
        if (c->psDmaDrv == nullptr)
            return ZNX_STATUS_BAD_PARAMETER;
        const uint32_t wanted = *pulCount;
        uint32_t done = 0;
        ZnxStatus st = ZNX_STATUS_OK;
        while (done < wanted) {
            uint32_t value = 0;
            st = DVA_RegRead(c->psDmaDrv, DVA_REGOP_READ32, *pulAddress, &value);
            if (st != ZNX_STATUS_OK)
                break;
            // Bytes come out highest first, and the last word may be used in part: a register
            // holding 0x11223344 read for two bytes gives 0x11 and 0x22.
            for (int k = 3; k >= 0 && done < wanted; --k)
                pbBuffer[done++] = static_cast<uint8_t>(value >> (8 * k));
        }
        *pulCount = done;
        return st;
    }
    if (ulSource == ZNX_CONTROL_CXP)
        return cxpTransfer(c, DVA_CXP_OP_READ, *pulAddress, pbBuffer, pulCount, ulTimeoutMs);
    VHL_ErrInfoReport(c->psErrInfo, "SXN_ControlRead", ZNX_STATUS_BAD_VALUE, "Unrecognised eSource value");
    return ZNX_STATUS_BAD_VALUE;
}

ZnxStatus SXN_ControlWrite(uint32_t ulHandle, uint32_t ulDestination, uint32_t* pulAddress, uint8_t* pbData,
                           uint32_t* pulCount, uint32_t ulTimeoutMs)
{
    SxnChanRef ref;
    if (ref.fromHandle(ulHandle) != ZNX_STATUS_OK)
        return ZNX_STATUS_BAD_HANDLE;
    SxnChan* c = ref.get();
    if (ulDestination == ZNX_CONTROL_SERIAL)
        return SXN_CommsTransmit(ulHandle, pbData, pulCount, ulTimeoutMs);
    // The data pointer may be NULL as long as no bytes are to be written.
    if (pulAddress == nullptr || pulCount == nullptr || (pbData == nullptr && *pulCount != 0))
        return ZNX_STATUS_BAD_PARAMETER;
    if (ulDestination == ZNX_CONTROL_REGISTER) {
        if (c->psDmaDrv == nullptr)
            return ZNX_STATUS_BAD_PARAMETER;
        // Bytes are taken highest first and end up in the low part of the word: 0x12 and 0x34
        // write 0x00001234. A count of 0 still writes the register, with 0.
        uint32_t word = 0;
        for (uint32_t i = 0; i < *pulCount; ++i)
            word = (word << 8) | pbData[i]; // more than four bytes: the last four count
        ZnxStatus st = DVA_RegWrite(c->psDmaDrv, DVA_REGOP_WRITE32, *pulAddress, word);
        // The flush follows a successful write, and its own failure is returned to the caller as
        // the outcome of the write.
        if (st == ZNX_STATUS_OK)
            st = DVA_RegFlush(c->psDmaDrv);
        return st;
    }
    if (ulDestination == ZNX_CONTROL_CXP)
        return cxpTransfer(c, DVA_CXP_OP_WRITE, *pulAddress, pbData, pulCount, ulTimeoutMs);
    VHL_ErrInfoReport(c->psErrInfo, "SXN_ControlWrite", ZNX_STATUS_BAD_VALUE,
                      "Unrecognised eDestination value");
    return ZNX_STATUS_BAD_VALUE;
}

// Resets the CoaXPress control channel. The serial line and the registers are valid sources
// without a reset, so they get a message of their own, though the status is the same as for an
// unknown source.
ZnxStatus SXN_ControlReset(uint32_t ulHandle, uint32_t ulSource)
{
    SxnChanRef ref;
    if (ref.fromHandle(ulHandle) != ZNX_STATUS_OK)
        return ZNX_STATUS_BAD_HANDLE;
    SxnChan* c = ref.get();
    if (ulSource == ZNX_CONTROL_SERIAL || ulSource == ZNX_CONTROL_REGISTER) {
        VHL_ErrInfoReport(c->psErrInfo, "SXN_ControlReset", ZNX_STATUS_BAD_VALUE,
                          "Reset not implemented for this eSource value");
        return ZNX_STATUS_BAD_VALUE;
    }
    if (ulSource == ZNX_CONTROL_CXP) {
        // The reset carries no data: a NULL buffer with a size of 0.
        uint64_t size = 0;
        return DVA_CxpIoctl(c->psCxpDrv, DVA_CXP_OP_RESET, 0, nullptr, &size, c->psErrInfo);
    }
    VHL_ErrInfoReport(c->psErrInfo, "SXN_ControlReset", ZNX_STATUS_BAD_VALUE, "Unrecognised eSource value");
    return ZNX_STATUS_BAD_VALUE;
}
