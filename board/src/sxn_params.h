// Parameter store of a channel (three copies of the logical parameters, read-back values) and
// the lookups over the name tables of parameters, values, acquire operations and interrupt bits.
#pragma once

#include <cstdint>

#include "vhl.h"
#include "znx_ids.h"

// One record of a name table; a table ends with a record whose identifier is 0.
struct ParamNameEntry {
    uint32_t ulId;
    char szName[260];
};

extern const ParamNameEntry* const g_asSxnParamNames;
extern const ParamNameEntry* const g_asSxnValueNames;
extern const ParamNameEntry* const g_asSxnAcquireNames;
extern const ParamNameEntry* const g_asSxnInterruptNames;

// Parameters kept as plain values: a get answers the requested copy, a set writes it.
// X(field, identifier); aliases of an identifier share the field.
#define SXN_STORED_U32(X)                                                                                    \
    X(ulAcqContinuous, ZNX_ACQ_CONTINUOUS)                                                                   \
    X(ulAcqNumBuffers, ZNX_ACQ_NUM_BUFFERS)                                                                  \
    X(ulAcqImagesPerBuffer, ZNX_ACQ_IMAGES_PER_BUFFER)                                                       \
    X(ulAcqBufferStart, ZNX_ACQ_BUFFER_START)                                                                \
    X(ulAcqBufferMemsetMode, ZNX_ACQ_BUFFER_MEMSET_MODE)                                                     \
    X(ulAcqBufferMemsetValue, ZNX_ACQ_BUFFER_MEMSET_VALUE)                                                   \
    X(ulAcqFieldMode, ZNX_ACQ_FIELD_MODE)                                                                    \
    X(ulAcqXsub, ZNX_ACQ_XSUB)                                                                               \
    X(ulAcqYsub, ZNX_ACQ_YSUB)                                                                               \
    X(ulAcqHscale, ZNX_ACQ_HSCALE)                                                                           \
    X(ulAcqChain, ZNX_ACQ_CHAIN)                                                                             \
    X(ulAcqBlocking, ZNX_ACQ_BLOCKING)                                                                       \
    X(ulAcqAutoRestart, ZNX_ACQ_AUTO_RESTART)                                                                \
    X(ulFifoBufferCount, ZNX_FIFO_BUFFER_COUNT)                                                              \
    X(ulCountBufferReady, ZNX_COUNT_BUFFER_READY)                                                            \
    X(ulCountBufferReadyNow, ZNX_COUNT_BUFFER_READY_NOW)                                                     \
    X(ulTimeoutCapture, ZNX_TIMEOUT_CAPTURE)                                                                 \
    X(ulTimeoutDma, ZNX_TIMEOUT_DMA)                                                                         \
    X(ulTimeoutTrigger, ZNX_TIMEOUT_TRIGGER)                                                                 \
    X(ulCamType, ZNX_CAM_TYPE)                                                                               \
    X(ulCamFormat, ZNX_CAM_FORMAT)                                                                           \
    X(ulCamSrcDepth, ZNX_CAM_SRC_DEPTH)                                                                      \
    X(ulCamSrcCol, ZNX_CAM_SRC_COL)                                                                          \
    X(ulCamActiveXoffset, ZNX_CAM_ACTIVE_XOFFSET)                                                            \
    X(ulCamActiveYoffset, ZNX_CAM_ACTIVE_YOFFSET)                                                            \
    X(ulCamActiveXlength, ZNX_CAM_ACTIVE_XLENGTH)                                                            \
    X(ulCamActiveYlength, ZNX_CAM_ACTIVE_YLENGTH)                                                            \
    X(ulCamClockPolarity, ZNX_CAM_CLOCK_POLARITY)                                                            \
    X(ulCamClockMax, ZNX_CAM_CLOCK_MAX)                                                                      \
    X(ulCamHtapNum, ZNX_CAM_HTAP_NUM)                                                                        \
    X(ulCamHtapDir, ZNX_CAM_HTAP_DIR)                                                                        \
    X(ulCamHtapType, ZNX_CAM_HTAP_TYPE)                                                                      \
    X(ulCamHtapOrder, ZNX_CAM_HTAP_ORDER)                                                                    \
    X(ulCamVtapNum, ZNX_CAM_VTAP_NUM)                                                                        \
    X(ulCamVtapDir, ZNX_CAM_VTAP_DIR)                                                                        \
    X(ulCamVtapType, ZNX_CAM_VTAP_TYPE)                                                                      \
    X(ulCamVtapOrder, ZNX_CAM_VTAP_ORDER)                                                                    \
    X(ulCamVtapInterleaveNum, ZNX_CAM_VTAP_INTERLEAVE_NUM)                                                   \
    X(ulCamXbinning, ZNX_CAM_XBINNING)                                                                       \
    X(ulCamYbinning, ZNX_CAM_YBINNING)                                                                       \
    X(ulCamDataValid, ZNX_CAM_DATA_VALID)                                                                    \
    X(ulDatasrc, ZNX_DATASRC)                                                                                \
    X(ulDatastreamValid, ZNX_DATASTREAM_VALID)                                                               \
    X(ulDatarateTest, ZNX_DATARATE_TEST)                                                                     \
    X(ulRoiSrcXoffset, ZNX_ROI_SRC_XOFFSET)                                                                  \
    X(ulRoiSrcYoffset, ZNX_ROI_SRC_YOFFSET)                                                                  \
    X(ulRoiDstXoffset, ZNX_ROI_DST_XOFFSET)                                                                  \
    X(ulRoiDstYoffset, ZNX_ROI_DST_YOFFSET)                                                                  \
    X(ulRoiXlength, ZNX_ROI_XLENGTH)                                                                         \
    X(ulRoiYlength, ZNX_ROI_YLENGTH)                                                                         \
    X(ulBufDstXlength, ZNX_BUF_DST_XLENGTH)                                                                  \
    X(ulBufDstYlength, ZNX_BUF_DST_YLENGTH)                                                                  \
    X(ulBusFormat, ZNX_BUS_FORMAT)                                                                           \
    X(ulUserFormat, ZNX_USER_FORMAT)                                                                         \
    X(ulDstPtrType, ZNX_DST_PTR_TYPE)                                                                        \
    X(ulDstEndian, ZNX_DST_ENDIAN)                                                                           \
    X(ulDstAlignment, ZNX_DST_ALIGNMENT)                                                                     \
    X(ulBitShift, ZNX_BIT_SHIFT)                                                                             \
    X(ulLutCount, ZNX_LUT_COUNT)                                                                             \
    X(ulLutCorrect, ZNX_LUT_CORRECT)                                                                         \
    X(ulLutBypass, ZNX_LUT_BYPASS)                                                                           \
    X(ulChanSyncMode, ZNX_CHAN_SYNC_MODE)                                                                    \
    X(ulImageTimestampMode, ZNX_IMAGE_TIMESTAMP_MODE)                                                        \
    X(ulFgtrigSrc, ZNX_FGTRIG_SRC)                                                                           \
    X(ulFgtrigMode, ZNX_FGTRIG_MODE)                                                                         \
    X(ulFgtrigAlign, ZNX_FGTRIG_ALIGN)                                                                       \
    X(ulFgtrigDelayMode, ZNX_FGTRIG_DELAY_MODE)                                                              \
    X(ulLinetrigSrc, ZNX_LINETRIG_SRC)                                                                       \
    X(ulLinetrigTimerCtrl, ZNX_LINETRIG_TIMER_CTRL)                                                          \
    X(ulCamtrigSrc, ZNX_CAMTRIG_SRC)                                                                         \
    X(ulCamtrigDelayModeD1cam, ZNX_CAMTRIG_DELAY_MODE_D1CAM)                                                 \
    X(ulCamtrigDelayModeD2cam, ZNX_CAMTRIG_DELAY_MODE_D2CAM)                                                 \
    X(ulCamtrigMultiplier, ZNX_CAMTRIG_MULTIPLIER)                                                           \
    X(ulCamtrigDivider, ZNX_CAMTRIG_DIVIDER)                                                                 \
    X(ulCamtrigEncoderMode, ZNX_CAMTRIG_ENCODER_MODE)                                                        \
    X(ulCamtrigEncoderSrc, ZNX_CAMTRIG_ENCODER_SRC)                                                          \
    X(ulCamtrigCxptrigSrc, ZNX_CAMTRIG_CXPTRIG_SRC)                                                          \
    X(ulCamtrigCxptrigMode, ZNX_CAMTRIG_CXPTRIG_MODE)                                                        \
    X(ulTimera1Mode, ZNX_TIMERA1_MODE)                                                                       \
    X(ulTimera1PulseCount, ZNX_TIMERA1_PULSE_COUNT)                                                          \
    X(ulTimera1Swtrig, ZNX_TIMERA1_SWTRIG)                                                                   \
    X(ulExpLinestart, ZNX_EXP_LINESTART)                                                                     \
    X(ulEventcountSrc, ZNX_EVENTCOUNT_SRC)                                                                   \
    X(ulEventgateSrc, ZNX_EVENTGATE_SRC)                                                                     \
    X(ulIoCcioOut, ZNX_IO_CCIO_OUT)                                                                          \
    X(ulIoTtlOut, ZNX_IO_TTL_OUT)                                                                            \
    X(ulIoCcioAOut, ZNX_IO_CCIO_A_OUT)                                                                       \
    X(ulIoCcioBOut, ZNX_IO_CCIO_B_OUT)                                                                       \
    X(ulIoTtlAOut, ZNX_IO_TTL_A_OUT)                                                                         \
    X(ulIoTtlBOut, ZNX_IO_TTL_B_OUT)                                                                         \
    X(ulIoOptoAOut, ZNX_IO_OPTO_A_OUT)                                                                       \
    X(ulIoOptoBOut, ZNX_IO_OPTO_B_OUT)                                                                       \
    X(ulMergeMaster, 0xC002A100u)                                                                            \
    X(ulDesignToProgram, 0xC0094200u)                                                                        \
    X(ulResetOnClose, 0xC0096B00u)                                                                           \
    X(ulDesignSelect, 0xC0094100u)

// Nanosecond parameters and counts kept as 64-bit values; the encoder filter apart, as it reads back
// as the one setting the board has.
#define SXN_STORED_U64_BUT_ENCODER(X)                                                                        \
    X(ullFgtrigFilterNs, ZNX_FGTRIG_FILTER_NS)                                                               \
    X(ullCamtrigFilterNs, ZNX_CAMTRIG_FILTER_NS)                                                             \
    X(ullTimera1PeriodNs, ZNX_TIMERA1_PERIOD_NS)                                                             \
    X(ullTimerd1fgValueNs, ZNX_TIMERD1FG_VALUE_NS)                                                           \
    X(ullTimerm1WidthNs, ZNX_TIMERM1_WIDTH_NS)                                                               \
    X(ullTimerm2WidthNs, ZNX_TIMERM2_WIDTH_NS)                                                               \
    X(ullTimerd1fgCount, ZNX_TIMERD1FG_COUNT)                                                                \
    X(ullTimerd1camValueNs, ZNX_TIMERD1CAM_VALUE_NS)                                                         \
    X(ullTimerd2camValueNs, ZNX_TIMERD2CAM_VALUE_NS)
#define SXN_STORED_U64(X)                                                                                    \
    SXN_STORED_U64_BUT_ENCODER(X)                                                                            \
    X(ullCamtrigEncoderFilterNs, ZNX_CAMTRIG_ENCODER_FILTER_NS)

// The logical parameter structure. The channel holds it three times (requested, to apply,
// applied); the logical-to-register steps read the copy to apply.
struct SxnLogical {
#define SXN_FIELD_U32(field, id) uint32_t field;
#define SXN_FIELD_U64(field, id) uint64_t field;
    SXN_STORED_U32(SXN_FIELD_U32)
    SXN_STORED_U64(SXN_FIELD_U64)
#undef SXN_FIELD_U32
#undef SXN_FIELD_U64

    // Serial line (served by the serial port, values of ZNX_COMMS_*).
    uint32_t ulCommsSpeed;
    uint32_t ulCommsData;
    uint32_t ulCommsStop;
    uint32_t ulCommsParity;
    uint32_t ulCommsFlow;
    uint32_t ulCommsStandard;

    // Served by the board family.
    uint32_t ulCxpBitrateMode;
    uint32_t ulCxpPocxpMode;
    uint32_t ulCxpDiscoveryMode;
    uint32_t ulClLvalFilter;
    uint32_t ulIoOptoOut; // ZNX_IO_OPTO_OUT: read-only, default 15

    uint32_t ulIntrptMask;      // ZNX_INTRPT_SET / ZNX_INTRPT_CLR
    uint32_t ulMergeIntrptMask; // ZNX_MERGE_INTRPT_SET / ZNX_MERGE_INTRPT_CLR
    uint64_t ullEventContext;   // ZNX_EVENT_CONTEXT: the pointer value itself

    // I/O method word per output line: method code in bits 29-24.
    uint32_t aulIoCcOut[4];   // ZNX_IO_CCOUT_CH1.._CH4
    uint32_t aulIo422Out[4];  // ZNX_IO_422OUT_CH1.._CH4
    uint32_t aulIoOptoOut[4]; // ZNX_IO_OPTOOUT_CH1.._CH4
    uint32_t aulIoTtlOut[4];  // ZNX_IO_TTLOUT_CH1.._CH4
    uint32_t aulIo24VOut[16]; // four groups of four 24 V outputs
    uint32_t aulIoCcioA[4];   // ZNX_IO_CCIO_A
    uint32_t aulIoCcioB[4];   // ZNX_IO_CCIO_B

    // The merge master named by ulMergeMaster (a core number), as the board library names handles
    // (slot and open), taken when it is set: a master closed since names nobody, and a channel given
    // its core number later is not it. 0: no master, or none open with that number then.
    uint32_t ulMergeMasterHandle;

    uint32_t ulForceApply;      // bit 1 of set identifiers; the next commit reprograms everything
    uint32_t ulDmaTransferSize; // bytes; line lengths are rounded to it
};

// Values that a get refreshes from the board; published whole from a staging copy.
struct SxnReadBack {
    uint32_t ulBoardInfo;
    uint32_t ulAbsoluteBoardNumber;
    uint32_t ulFpgaCoreTemp;
    uint32_t ulAcqStatus;
    uint32_t ulRevSw;
    uint32_t ulRoiXLengthScaled;
    uint32_t ulRoiYLengthScaled;
    uint32_t aul422In[4];
    uint32_t aulOptoIn[4];
    uint32_t aulTtlIn[4];
    uint32_t aulCcLevel[4];
    uint32_t aul24VIn[8];
    uint32_t aulCcioLevel[2]; // ZNX_IO_CCIO_A, ZNX_IO_CCIO_B
    uint32_t ulCxpInfo;
};

// The parameter store: part of the channel record.
struct SxnParamStore {
    SxnLogical sRequested; // A: written by set, read by get and the configuration save
    SxnLogical sToApply;   // B: A after tap mapping, adjusted by the logical-to-register steps
    SxnLogical sApplied;   // C: B at the end of the last successful pass
    VhlSpinLock* psLock;   // "Logical Structure Access": taken before the register lock

    SxnReadBack sReadBack;
    SxnReadBack sReadBackStaging;
    // Heap texts owned by the store (freed at close).
    char* pszBoardProperties;
    char* pszSerialNumber;
    char* pszFirmwareInfo;
    char* pszFlashDesign;

    uint32_t ulFirmwareRevision; // ZNX_REV_HW: major bits 31-16, minor 15-8, patch 7-0
    uint32_t ulClockPeriodNs;
    uint32_t ulCamTrigFilterKind;
    uint32_t ulFgTrigFilterKind;
    // The mode the tap mapping chose for the values to apply (0: no host-side tap reordering);
    // the mode in force is the one the last successful pass committed (sxn_tap).
    uint32_t ulHostProcessingMode;
    // The merge masters (library handles, 0 for none) a set or a start's judgement in progress puts
    // back if it is refused: other channels' merge sets count them as named (SxnMergeMastersKept).
    // Under the global lock.
    uint32_t aulMergeMasterKept[2];
};

// The library's own software revision.
constexpr uint32_t kSxnRevSw = 0x00083902u;

// ---- name-table lookups (no lock) --------------------------------------------------------

ZnxStatus ZNX_ParamDesc2Enum(uint32_t* pulParam, const char* pszName, ErrInfo* psErrInfo);
ZnxStatus ZNX_ParamValueDesc2Enum(int32_t* plValue, const char* pszName, ErrInfo* psErrInfo);
ZnxStatus ZNX_ParamEnum2Desc(const char** ppszName, uint32_t ulParam);
ZnxStatus ZNX_ParamValueEnum2Desc(const char** ppszName, uint32_t ulValue);
ZnxStatus ZNX_IntrptEnum2Desc(const char** ppszName, uint32_t ulBit);
ZnxStatus SXN_AcquireOpName(const char** ppszName, uint32_t ulOp);
ZnxStatus ZNX_DescCompare(const char* pszA, const char* pszB, int32_t* plResult);

// True for an I/O method code (top byte of a value) that a set may store.
bool SXN_IoMethodValid(uint32_t ulMethod);
