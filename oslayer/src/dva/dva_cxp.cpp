// CoaXPress control requests: framing of the operations and decoding of their failures.
#include "dva_internal.h"

#include <cstring>
#include <iterator>

namespace {

// Sends CoaXPress control operations to the device driver and turns their failures into specific
// statuses and readable messages. DVA_LIB_CxpIoctl checks the arguments, builds an 8-byte header
// plus payload and issues one driver request. DVA_CxpIoctl wraps it: after a protocol error or
// time-out it fetches the last-error word with a second request, has a decoder turn that word into
// a Decoded, and builds the reported message from it. This code keeps no state between calls.
struct Decoded {
    ZnxStatus status;
    char detail[64];
};

// Decodes the last-error word of a protocol error (status 33).
Decoded decodeProtocol(uint32_t word)
{
    // One code means different things by origin, so each origin has its own rows: 0x80 is a packet
    // CRC error in received, a status mismatch in host and a failed CRC in device.
    struct Row {
        uint32_t code;
        ZnxStatus status;
        const char* text;
    };
    static const Row received[] = {
        {0x41, ZNX_STATUS_CXP_RECEIVED_PACKET_INVALID, "Received Packet Invalid"},
        {0x80, ZNX_STATUS_CXP_RECEIVED_PACKET_CRC, "Received Packet CRC Error"},
    };
    static const Row host[] = {
        {0x42, ZNX_STATUS_CXP_COMMAND_MISMATCH, "Command Mismatch"},
        {0x45, ZNX_STATUS_CXP_WAIT_ACK_DATA, "Wait Ack Data"},
        {0x46, ZNX_STATUS_CXP_SIZE_MISMATCH, "Size Mismatch"},
        {0x80, ZNX_STATUS_CXP_STATUS_MISMATCH, "Status Mismatch"},
    };
    static const Row device[] = {
        {0x00, ZNX_STATUS_CXP_UNEXPECTED_READ_ACK, "Unexpected Read Ack"},
        {0x01, ZNX_STATUS_CXP_UNEXPECTED_WRITE_ACK, "Unexpected Write Ack"},
        {0x02, ZNX_STATUS_CXP_INVALID_TENTATIVE_ACK, "Invalid Tentative Ack"},
        {0x03, ZNX_STATUS_CXP_UNEXPECTED_RESET_ACK, "Unexpected Reset Ack"},
        {0x04, ZNX_STATUS_CXP_INVALID_WAIT_ACK, "Invalid Wait Ack"},
        {0x40, ZNX_STATUS_CXP_INVALID_ADDRESS, "Invalid Address"},
        {0x41, ZNX_STATUS_CXP_INVALID_DATA, "Invalid Data"},
        {0x42, ZNX_STATUS_CXP_INVALID_CONTROL, "Invalid Control"},
        {0x43, ZNX_STATUS_CXP_INVALID_WRITE, "Invalid Write"},
        {0x44, ZNX_STATUS_CXP_INVALID_READ, "Invalid Read"},
        {0x45, ZNX_STATUS_CXP_SIZE_TOO_LARGE, "Size Too Large"},
        {0x46, ZNX_STATUS_CXP_INCORRECT_SIZE, "Incorrect Size"},
        {0x47, ZNX_STATUS_CXP_MALFORMED_PACKET, "Malformed Packet"},
        {0x80, ZNX_STATUS_CXP_FAILED_CRC, "Failed CRC"},
    };
    const uint32_t code = word & 0xFF;
    const Row* begin;
    const Row* end;
    // Bits 31 and 28 together select received, bit 31 alone selects host, and a clear bit 31
    // selects device. So 0x90000041 reads as Received Packet Invalid, while 0x00000041 reads as
    // Invalid Data. The two-bit test has to come first, since the second test accepts those words
    // too.
    if ((word & 0x80000000u) && (word & 0x10000000u)) {
        begin = std::begin(received);
        end = std::end(received);
    } else if (word & 0x80000000u) {
        begin = std::begin(host);
        end = std::end(host);
    } else {
        begin = std::begin(device);
        end = std::end(device);
    }
    // Starts from the general status, so a code without a row still returns
    // ZNX_STATUS_PROTOCOL_ERROR, with the code kept in the text.
    Decoded d{ZNX_STATUS_PROTOCOL_ERROR, {}};
    for (const Row* r = begin; r != end; ++r) {
        if (r->code == code) {
            d.status = r->status;
            VHL_Snprintf(d.detail, sizeof d.detail, "%s (0x%02x)", r->text, code);
            return d;
        }
    }
    VHL_Snprintf(d.detail, sizeof d.detail, "Unrecognised (0x%02x)", code);
    return d;
}

// Decodes the last-error word of a time-out whose word has bit 31 set.
Decoded decodeTimeout(uint32_t word)
{
    // The fallback is the protocol error, not a time-out status: 0x80000300 matches no case, keeps
    // this status and reads Unrecognised Timeout (0x300).
    Decoded d{ZNX_STATUS_PROTOCOL_ERROR, {}};
    // Keeps bits 8 to 12; the rest, bit 31 included, play no part in the choice. 0x80000600 gives
    // 0x600 and so Wait Ack Timeout.
    const uint32_t kind = word & 0x1F00;
    const char* text = nullptr;
    switch (kind) {
    case 0x100:
        d.status = ZNX_STATUS_CXP_TRANSACTION_TIMEOUT;
        text = "Transaction Timeout";
        break;
    case 0x200:
    case 0x600:
        d.status = ZNX_STATUS_CXP_WAIT_ACK_TIMEOUT;
        text = "Wait Ack Timeout";
        break;
    // 0x400 has a meaning of its own when it is the one kept bit set. Added to 0x200, 0x800 or
    // 0x1000 it leaves their meaning unchanged, hence the paired cases.
    case 0x400:
        d.status = ZNX_STATUS_CXP_USER_TIMEOUT_EXTENDED;
        text = "User Timeout Extended";
        break;
    case 0x800:
    case 0xC00:
        d.status = ZNX_STATUS_CXP_INITIAL_ACK_TIMEOUT;
        text = "Initial Ack Timeout";
        break;
    case 0x1000:
    case 0x1400:
        d.status = ZNX_STATUS_CXP_TENTATIVE_ACKS_EXCEEDED;
        text = "Tentative Acks Exceeded User Timeout";
        break;
    default:
        break;
    }
    if (text)
        VHL_Snprintf(d.detail, sizeof d.detail, "%s", text);
    else
        VHL_Snprintf(d.detail, sizeof d.detail, "Unrecognised Timeout (0x%03x)", kind);
    return d;
}

} // namespace

extern "C" {

// Renders up to the first 8 bytes as hex for an error message: the bytes 0a ff give ",
// Data=0a,ff", and a ninth byte adds " ...". The full text is at most 34 characters; VHL_StrCat
// cuts it to fit a smaller buffer.
void DVA_CxpDataText(char* pszText, size_t textSize, const void* pvData, uint64_t ullSize)
{
    if (pszText == nullptr || textSize == 0)
        return;
    // Terminated before the data check, so the caller can print the buffer even when there is no
    // data, and the appends below have a text to start from.
    pszText[0] = '\0';
    if (pvData == nullptr || ullSize == 0)
        return;
    const auto* bytes = static_cast<const uint8_t*>(pvData);
    const uint64_t shown = ullSize < 8 ? ullSize : 8;
    VHL_StrCat(pszText, textSize, ", Data=");
    for (uint64_t i = 0; i < shown; ++i) {
        // Room for a comma, two hex digits and the terminator; the first byte goes without the
        // comma.
        char item[4];
        VHL_Snprintf(item, sizeof item, i ? ",%02x" : "%02x", bytes[i]);
        VHL_StrCat(pszText, textSize, item);
    }
    if (ullSize > 8)
        VHL_StrCat(pszText, textSize, " ...");
}

// Performs one operation and returns the plain library status, with no decoding. On entry
// *pullSize is the payload size; once a request has been sent, for operations other than a write,
// it becomes the number of bytes moved, also when the request failed.
ZnxStatus DVA_LIB_CxpIoctl(DVA_Drv* psDvaDrv, uint32_t ulOp, uint32_t ulAddress, void* pvData,
                           uint64_t* pullSize, ErrInfo* psErrInfo)
{
    if (psDvaDrv == nullptr || pullSize == nullptr) {
        VHL_ErrInfoReport(psErrInfo, "DVA_LIB_CxpIoctl", ZNX_STATUS_BAD_PARAMETER,
                          psDvaDrv ? "pullSize is NULL" : "psDvaDrv is NULL");
        return ZNX_STATUS_BAD_PARAMETER;
    }
    const uint64_t size = *pullSize;
    // A reset needs no payload, so it may come with a zero size or a NULL buffer; pullSize itself
    // is still required.
    if (ulOp != DVA_CXP_OP_RESET && (size == 0 || pvData == nullptr)) {
        VHL_ErrInfoReport(psErrInfo, "DVA_LIB_CxpIoctl", ZNX_STATUS_BAD_PARAMETER,
                          "Invalid Data Buffer or Size [0x%08x]", static_cast<uint32_t>(size));
        return ZNX_STATUS_BAD_PARAMETER;
    }
    if (ulOp < DVA_CXP_OP_WRITE || ulOp > DVA_CXP_OP_SET_TIMEOUT) {
        VHL_ErrInfoReport(psErrInfo, "DVA_LIB_CxpIoctl", ZNX_STATUS_BAD_PARAMETER, "Unknown IOCTL [0x%08x]",
                          ulOp);
        return ZNX_STATUS_BAD_PARAMETER;
    }
    // The total below is a 32-bit number. 0xFFFFFFF7 is the largest size that passes and gives
    // 0xFFFFFFFF; one more would wrap to 0 and allocate far too little.
    if (size > 0xFFFFFFFFull - 8) {
        VHL_ErrInfoReport(psErrInfo, "DVA_LIB_CxpIoctl", ZNX_STATUS_BAD_PARAMETER,
                          "Invalid Data Buffer or Size");
        return ZNX_STATUS_BAD_PARAMETER;
    }
    const uint32_t total = static_cast<uint32_t>(8 + size);
    void* block = nullptr;
    // Zeroed memory, so a read sends zero bytes behind the header and not leftover heap contents.
    if (VHL_Calloc(&block, total) != ZNX_STATUS_OK) {
        VHL_ErrInfoReport(psErrInfo, "DVA_LIB_CxpIoctl", ZNX_STATUS_NO_MEMORY,
                          "Failed to Allocate Memory for psCxpOperation");
        return ZNX_STATUS_NO_MEMORY;
    }
    auto* op = static_cast<uint8_t*>(block);
    // Address and size fill bytes 0 to 7 of the block; the payload starts at byte 8.
    const uint32_t header[2] = {ulAddress, static_cast<uint32_t>(size)};
    std::memcpy(op, header, sizeof header);
    if (ulOp == DVA_CXP_OP_WRITE)
        std::memcpy(op + 8, pvData, size);

    uint64_t bytes = 0;
    ZnxStatus st;
    switch (ulOp) {
    case DVA_CXP_OP_WRITE:
        st = DVA_DeviceIoControl(psDvaDrv, DVACXP_IOCTL_CXP_WRITE, op, total, nullptr, 0, &bytes);
        break;
    case DVA_CXP_OP_READ:
        // The block is both input and output. The answer carries the 8-byte header in front of the
        // data, which is why the copy to the caller starts at op + 8.
        st = DVA_DeviceIoControl(psDvaDrv, DVACXP_IOCTL_CXP_READ, op, total, op, total, &bytes);
        break;
    case DVA_CXP_OP_RESET:
        // Sends the header alone, even if the caller gave a size and the block is longer.
        st = DVA_DeviceIoControl(psDvaDrv, DVACXP_IOCTL_RESET_DEVICE, op, 8, nullptr, 0, &bytes);
        break;
    case DVA_CXP_OP_LAST_ERROR:
        st = DVA_DeviceIoControl(psDvaDrv, DVACXP_IOCTL_CXP_GET_LAST_ERROR, op, 8, pvData,
                                 static_cast<uint32_t>(size), &bytes);
        break;
    default: // the time-out word is 4 bytes
        // The block is already allocated at this point, so this exit has to free it.
        if (size != 4) {
            VHL_Free(&block);
            VHL_ErrInfoReport(psErrInfo, "DVA_LIB_CxpIoctl", ZNX_STATUS_BAD_PARAMETER,
                              "Invalid Timeout Size [0x%08x]", static_cast<uint32_t>(size));
            return ZNX_STATUS_BAD_PARAMETER;
        }
        st = DVA_DeviceIoControl(psDvaDrv, DVACXP_IOCTL_SET_TIMEOUT, pvData, 4, nullptr, 0, &bytes);
        break;
    }
    if (ulOp != DVA_CXP_OP_WRITE) {
        // Takes the header off the count: a read that answers 24 bytes moved 16. A count below 8
        // cannot include a header and is passed on as it is, as with the 4-byte last-error word.
        const uint64_t transferred = bytes >= 8 ? bytes - 8 : bytes;
        *pullSize = transferred;
        // The copy is limited to the size the caller gave, so a larger count cannot overrun
        // pvData. A failed read leaves the caller's buffer untouched.
        if (ulOp == DVA_CXP_OP_READ && st == ZNX_STATUS_OK)
            std::memcpy(pvData, op + 8, transferred < size ? transferred : size);
    }
    VHL_Free(&block);
    return st;
}

// Front end with decoded errors: the caller can get ZNX_STATUS_CXP_FAILED_CRC, for instance, in
// place of ZNX_STATUS_PROTOCOL_ERROR. A NULL pullSize counts as size 0, which works for a reset
// but is rejected for the other operations.
ZnxStatus DVA_CxpIoctl(DVA_Drv* psDvaDrv, uint32_t ulOp, uint32_t ulAddress, void* pvData, uint64_t* pullSize,
                       ErrInfo* psErrInfo)
{
    if (psDvaDrv == nullptr)
        return ZNX_STATUS_BAD_PARAMETER;
    // Kept apart from the working copy, because the call overwrites size with the bytes moved and
    // the messages for reads print both.
    const uint64_t asked = pullSize ? *pullSize : 0;
    uint64_t size = asked;
    ZnxStatus st = DVA_LIB_CxpIoctl(psDvaDrv, ulOp, ulAddress, pvData, &size, psErrInfo);
    if (st == ZNX_STATUS_OK) {
        if (pullSize)
            *pullSize = size;
        return ZNX_STATUS_OK;
    }
    const bool isWrite = ulOp == DVA_CXP_OP_WRITE;
    const uint64_t moved = isWrite ? 0 : size;
    char data[DVA_CXP_DATA_TEXT_SIZE] = "";
    if (isWrite)
        DVA_CxpDataText(data, sizeof data, pvData, asked);
    const uint32_t addr = ulAddress;
    const uint32_t n = static_cast<uint32_t>(asked);
    const uint32_t got = static_cast<uint32_t>(moved);
    char message[VHL_ERRINFO_TEXT_SIZE];

    // The last-error word of the channel; false when the query itself failed.
    auto lastError = [&](uint32_t& word) {
        // Goes through DVA_LIB_CxpIoctl, since a failing query through DVA_CxpIoctl could start
        // another query. It passes no error record, so a failure of the query does not mix with
        // the report being built.
        uint64_t four = 4;
        word = 0;
        return DVA_LIB_CxpIoctl(psDvaDrv, DVA_CXP_OP_LAST_ERROR, 0, &word, &four, nullptr) == ZNX_STATUS_OK;
    };

    switch (st) {
    case ZNX_STATUS_ABORTED:
        if (isWrite)
            VHL_Snprintf(
                message, sizeof message,
                "Operation Aborted Writing CXP Device Addr=0x%08x, NumBytesToWrite=0x%08x, with Library "
                "Error=0x%08x %s",
                addr, n, st, data);
        else
            VHL_Snprintf(
                message, sizeof message,
                "Operation Aborted Reading CXP Device Addr=0x%08x, NumBytesToRead=0x%08x, BytesRead=0x%08x, "
                "with Library Error=0x%08x",
                addr, n, got, st);
        break;
    case ZNX_STATUS_DEVICE_NOT_READY:
        if (isWrite)
            VHL_Snprintf(
                message, sizeof message,
                "Device Not Ready, Writing CXP Device Addr=0x%08x, NumBytesToWrite=0x%08x, with Library "
                "Error=0x%08x %s",
                addr, n, st, data);
        else
            VHL_Snprintf(
                message, sizeof message,
                "Device Not Ready, Reading CXP Device Addr=0x%08x, NumBytesToRead=0x%08x, BytesRead=0x%08x, "
                "with Library Error=0x%08x",
                addr, n, got, st);
        break;
    case ZNX_STATUS_PROTOCOL_ERROR: {
        uint32_t word = 0;
        // Stands as it is when the query fails, so the general status is still returned.
        Decoded d{ZNX_STATUS_PROTOCOL_ERROR, "Unrecognised"};
        if (lastError(word))
            d = decodeProtocol(word);
        st = d.status;
        if (isWrite)
            VHL_Snprintf(
                message, sizeof message,
                "%s Device Protocol Error during Write CXP Device Addr=0x%08x, NumBytesToWrite=0x%08x, %s",
                d.detail, addr, n, data);
        else
            VHL_Snprintf(
                message, sizeof message,
                "%s Device Protocol Error during Read CXP Device Addr=0x%08x, NumBytesToRead=0x%08x, "
                "BytesRead=0x%08x",
                d.detail, addr, n, got);
        break;
    }
    case ZNX_STATUS_TIMEOUT: {
        // A reset that times out counts as success: nothing is reported and the last-error word is
        // not fetched.
        if (ulOp == DVA_CXP_OP_RESET) {
            if (pullSize)
                *pullSize = size;
            return ZNX_STATUS_OK;
        }
        uint32_t word = 0;
        // A failed query gives the text Unrecognised, a word with bit 31 clear stays a plain
        // Operation Timeout, and one with bit 31 set goes to decodeTimeout. The first two keep
        // ZNX_STATUS_TIMEOUT.
        Decoded d{ZNX_STATUS_TIMEOUT, "Operation Timeout"};
        if (!lastError(word))
            VHL_Snprintf(d.detail, sizeof d.detail, "Unrecognised");
        else if (word & 0x80000000u)
            d = decodeTimeout(word);
        // The message prints the status of the library call, which st loses on the next line.
        const ZnxStatus libraryError = st;
        st = d.status;
        if (isWrite)
            VHL_Snprintf(
                message, sizeof message,
                "%s Writing CXP Device Addr=0x%08x, NumBytesToWrite=0x%08x, with Library Error=0x%08x %s",
                d.detail, addr, n, libraryError, data);
        else
            VHL_Snprintf(
                message, sizeof message,
                "%s Reading CXP Device Addr=0x%08x, NumBytesToRead=0x%08x, BytesRead=0x%08x, with Library "
                "Error=0x%08x",
                d.detail, addr, n, got, libraryError);
        break;
    }
    // Also reached by argument failures that DVA_LIB_CxpIoctl has already reported under its own
    // name. Failed resets and last-error queries share the wording for reads.
    default:
        if (isWrite)
            VHL_Snprintf(message, sizeof message,
                         "Failed to Write CXP Device Addr=0x%08x, NumBytesToWrite=0x%08x, with Library "
                         "Error=0x%08x %s",
                         addr, n, st, data);
        else if (ulOp == DVA_CXP_OP_SET_TIMEOUT)
            VHL_Snprintf(message, sizeof message,
                         "Failed to Set CXP Device Timeout, with Library Error=0x%08x", st);
        else
            VHL_Snprintf(message, sizeof message,
                         "Failed to Read CXP Device Addr=0x%08x, NumBytesToRead=0x%08x, BytesRead=0x%08x, "
                         "with Library "
                         "Error 0x%08x",
                         addr, n, got, st);
        break;
    }
    // The finished text goes in as an argument, not as the format, so nothing in it is taken for a
    // conversion.
    VHL_ErrInfoReport(psErrInfo, "DVA_CxpIoctl", st, "%s", message);
    // Written back on failure as well, so the caller learns how much a failed read moved; after a
    // write it still holds the requested size.
    if (pullSize)
        *pullSize = size;
    return st;
}

} // extern "C"
