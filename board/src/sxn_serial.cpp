// Camera serial port of a channel over termios: exclusive open of the serial child named by the
// enumeration driver, transfers with time-outs, and the line settings of the ZNX_COMMS_ values.
#include "sxn_serial.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "sxn_chan_ref.h"
#include "sxn_channel.h"
#include "sxn_fail.h"

// The open line of one channel, held in sComms.psOsDrv from a successful open to the close; a null
// pointer there means the channel has no port. The struct has no destructor, so deleting it does
// not close fd.
struct SxnSerialPort {
    int fd = -1;
    char szDeviceName[129] = {};
    char szObjectName[16] = "vhlser";
    uint32_t ulVersion = 0; // a pseudo-terminal has no firmware version
};

namespace {

using Clock = std::chrono::steady_clock;

// The text reported when a call needs a port and the channel has none.
constexpr const char* kNoPort = "NULL == psSxnWinComms";

// A rate in baud beside the termios code for it. The two are different numbers on Linux, so a rate
// has to go through the table and cannot be passed to cfsetospeed as it is.
struct Baud {
    uint32_t rate;
    speed_t code;
};

// Searched both ways: from rate to code when settings are applied, from code to rate when they are
// read back. A rate without an entry, 14400 for example, is refused by lineSettings.
constexpr Baud kBauds[] = {
    {50, B50},         {75, B75},         {110, B110},         {134, B134},       {150, B150},
    {200, B200},       {300, B300},       {600, B600},         {1200, B1200},     {1800, B1800},
    {2400, B2400},     {4800, B4800},     {9600, B9600},       {19200, B19200},   {38400, B38400},
    {57600, B57600},   {115200, B115200}, {230400, B230400},   {460800, B460800}, {500000, B500000},
    {576000, B576000}, {921600, B921600}, {1000000, B1000000},
};

// Call this straight after the failing system call, before a close or other call can change errno.
// The format must take the error number first, as %x, and then its text, as %s.
void reportErrno(ErrInfo* e, const char* pszRoutine, const char* pszFormat)
{
    char text[VHL_LAST_ERROR_TEXT_SIZE];
    const int err = VHL_DRV_LastErrorText(text);
    VHL_ErrInfoReport(e, pszRoutine, ZNX_STATUS_SYSTEM_FAILURE, pszFormat, static_cast<unsigned>(err), text);
}

// Raw bytes, no echo, no line editing: the camera sees exactly what the library sends.
void makeRaw(termios& t)
{
    cfmakeraw(&t);
    // CLOCAL ignores the modem control lines, so a camera that drives no carrier detect can still
    // be talked to; CREAD turns the receiver on.
    t.c_cflag |= CLOCAL | CREAD;
    // With VMIN and VTIME both zero a read returns at once with whatever has come, even nothing.
    // The waiting is done by poll in the transfer loops, which keeps it under the caller's
    // time-out.
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
}

// The channel and port of a receive or transmit; a missing port is reported under `routine`.
ZnxStatus channelPort(const char* routine, uint32_t ulHandle, uint8_t* pbBuffer, uint32_t* pulCount,
                      SxnChanRef& ref, SxnChan** ppsChan, SxnSerialPort** ppsPort)
{
    // The outputs are written only once the arguments and the handle have passed. The count is
    // both input and output, so it must point to the number of bytes wanted.
    if (ulHandle == 0 || pbBuffer == nullptr || pulCount == nullptr)
        return ZNX_STATUS_BAD_PARAMETER;
    // The reference belongs to the caller, so it is still in scope while the caller uses the
    // channel and port taken through it.
    if (ref.fromHandle(ulHandle) != ZNX_STATUS_OK)
        return ZNX_STATUS_BAD_HANDLE;
    *ppsChan = ref.get();
    *ppsPort = (*ppsChan)->sComms.psOsDrv;
    if (*ppsPort == nullptr) {
        VHL_ErrInfoReport((*ppsChan)->psErrInfo, routine, ZNX_STATUS_BAD_PARAMETER, "%s", kNoPort);
        return ZNX_STATUS_BAD_PARAMETER;
    }
    return ZNX_STATUS_OK;
}

// Milliseconds left until the deadline, rounded down and not below zero: 0.9 ms left gives 0,
// which the transfer loops take as time up.
int remainingMs(Clock::time_point deadline)
{
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Finds the port's device name, opens it, locks it, makes it raw, and only then hands it to the
// channel. A channel that already has a port is refused, as overwriting the pointer would lose the
// open descriptor.
ZnxStatus SXN_DRV_OpenSerial(SxnChan* psChan)
{
    static const char* const kRoutine = "SXN_DRV_OpenSerial";
    ErrInfo* e = psChan->psErrInfo;
    if (psChan->sComms.psOsDrv != nullptr) {
        VHL_ErrInfoReport(e, kRoutine, ZNX_STATUS_BAD_PARAMETER, "NULL != psSxnChan->sSxnChanComms.psOsDrv");
        return ZNX_STATUS_BAD_PARAMETER;
    }
    // Until the release at the end the struct is owned here, so an early return frees it. The
    // descriptor is not covered by that: after the open, each failure path has to close it itself.
    auto port = std::make_unique<SxnSerialPort>();
    // Channel indexes count from one and the request's from zero: channel 1 asks for serial child
    // 0.
    DvaChildRequest req{psChan->ulChannelIndex - 1, 0, DVA_CHILD_SERIAL};
    if (psChan->psEnumDrv == nullptr ||
        DVA_GetEnumChildName(psChan->psEnumDrv, port->szDeviceName, sizeof port->szDeviceName, &req, e) !=
            ZNX_STATUS_OK) {
        VHL_ErrInfoReport(e, kRoutine, ZNX_STATUS_PORT_NOT_FOUND, "Failed to Find Serial Port");
        return ZNX_STATUS_PORT_NOT_FOUND;
    }
    // Copied before the open, so the channel shows the name of its port even when the open then
    // fails.
    VHL_StrCopy(psChan->sComms.szPortName, sizeof psChan->sComms.szPortName, port->szDeviceName);
    // O_NOCTTY keeps the line from becoming the process's controlling terminal, O_NONBLOCK lets
    // the transfers keep their own time-outs, and O_CLOEXEC keeps the descriptor out of programs
    // the process starts.
    port->fd = ::open(port->szDeviceName, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (port->fd < 0) {
        reportErrno(e, kRoutine, "Failed to Open Serial Port\n[0x%08x] - %s");
        return errno == EBUSY ? ZNX_STATUS_IN_USE : ZNX_STATUS_OPEN_FAILED;
    }
    // TIOCEXCL keeps other openers out, except privileged ones; the lock keeps out everyone
    // who asks for the line through this library.
    if (::flock(port->fd, LOCK_EX | LOCK_NB) != 0) {
        // The lock comes before any change to the line, so an opener that loses leaves the
        // holder's settings alone. The report comes before the close, which could overwrite errno.
        reportErrno(e, kRoutine, "Failed to Open Serial Port\n[0x%08x] - %s");
        ::close(port->fd);
        return ZNX_STATUS_IN_USE;
    }
    termios t{};
    // The current settings are read so that makeRaw changes the mode while speed and stop bits
    // stay as the port had them until a commit sets them.
    if (::ioctl(port->fd, TIOCEXCL) != 0 || ::tcgetattr(port->fd, &t) != 0) {
        reportErrno(e, kRoutine, "Failed to Set Com Timeouts\n[0x%08x] - %s");
        ::close(port->fd);
        return ZNX_STATUS_SYSTEM_FAILURE;
    }
    makeRaw(t);
    if (::tcsetattr(port->fd, TCSANOW, &t) != 0) {
        reportErrno(e, kRoutine, "Failed to Set Com Port Info\n[0x%08x] - %s");
        ::close(port->fd);
        return ZNX_STATUS_SYSTEM_FAILURE;
    }
    // The channel owns the port from here on. Since this is the last step, a non-null psOsDrv
    // means a line that is open, locked and raw.
    psChan->sComms.psOsDrv = port.release();
    return ZNX_STATUS_OK;
}

// Needs a channel that has a port: the pointer is used without a test, and SXN_CloseSerial makes
// that test first.
ZnxStatus SXN_DRV_CloseSerial(SxnChan* psChan)
{
    std::unique_ptr<SxnSerialPort> port(psChan->sComms.psOsDrv);
    // Cleared before the close is tried, so the channel has no port afterwards even when the close
    // fails, and a second SXN_CloseSerial finds nothing to do. Closing the descriptor also gives
    // up its lock.
    psChan->sComms.psOsDrv = nullptr;
    if (port->fd >= 0 && ::close(port->fd) != 0) {
        reportErrno(psChan->psErrInfo, "SXN_DRV_CloseSerial", "Failed to Close Serial Port\n[0x%08x] - %s");
        return ZNX_STATUS_SYSTEM_FAILURE;
    }
    return ZNX_STATUS_OK;
}

// Reads until the wanted count is reached or the time is up. A time-out is a success with a short
// count: 10 bytes wanted and 4 received in time gives OK and a count of 4, so callers must look at
// the count.
ZnxStatus SXN_DRV_CommsReceive(uint32_t ulHandle, uint8_t* pbBuffer, uint32_t* pulCount, uint32_t ulTimeoutMs)
{
    SxnChanRef ref;
    SxnChan* c = nullptr;
    SxnSerialPort* port = nullptr;
    ZnxStatus st = channelPort("SXN_DRV_CommsReceive", ulHandle, pbBuffer, pulCount, ref, &c, &port);
    if (st != ZNX_STATUS_OK)
        return st;
    const uint32_t wanted = *pulCount;
    uint32_t done = 0;
    // One deadline for the whole transfer on the steady clock: bytes that trickle in do not extend
    // it, and a change of the system time does not move it.
    const auto deadline = Clock::now() + std::chrono::milliseconds(ulTimeoutMs);
    while (done < wanted) {
        ssize_t n = ::read(port->fd, pbBuffer + done, wanted - done);
        if (n > 0) {
            done += static_cast<uint32_t>(n);
            continue;
        }
        // A result of zero, EAGAIN and EINTR all mean nothing to read just now and go on to the
        // wait. Other errors end the transfer, with the bytes received so far in the count.
        if (n < 0 && errno != EAGAIN && errno != EINTR) {
            *pulCount = done;
            reportErrno(c->psErrInfo, "SXN_DRV_CommsReceive",
                        "Failed to Receive from Serial Port\n[0x%08x] - %s");
            return ZNX_STATUS_SYSTEM_FAILURE;
        }
        // The time is looked at after a read that brought nothing, so a time-out of 0 still
        // collects the bytes already waiting.
        const int left = remainingMs(deadline);
        if (left == 0)
            break; // the time-out ends the read with what came
        // The result of poll is not needed: the next read and the deadline decide what happens.
        pollfd p{port->fd, POLLIN, 0};
        ::poll(&p, 1, left);
    }
    *pulCount = done;
    return ZNX_STATUS_OK;
}

// Unlike a receive, a transmit that runs out of time is a failure; the count then tells how many
// bytes the system took.
ZnxStatus SXN_DRV_CommsTransmit(uint32_t ulHandle, uint8_t* pbBuffer, uint32_t* pulCount,
                                uint32_t ulTimeoutMs)
{
    SxnChanRef ref;
    SxnChan* c = nullptr;
    SxnSerialPort* port = nullptr;
    ZnxStatus st = channelPort("SXN_DRV_CommsTransmit", ulHandle, pbBuffer, pulCount, ref, &c, &port);
    if (st != ZNX_STATUS_OK)
        return st;
    const uint32_t wanted = *pulCount;
    uint32_t done = 0;
    const auto deadline = Clock::now() + std::chrono::milliseconds(ulTimeoutMs);
    while (done < wanted) {
        // The system may take part of the data: if 60 of 100 bytes fit in its queue, the next
        // write starts at offset 60 with 40 to go.
        ssize_t n = ::write(port->fd, pbBuffer + done, wanted - done);
        if (n > 0) {
            done += static_cast<uint32_t>(n);
            continue;
        }
        const bool wouldBlock = n < 0 && (errno == EAGAIN || errno == EINTR);
        const int left = remainingMs(deadline);
        // A write that takes nothing is retried only when the queue was full or a signal
        // interrupted it, and only while time is left.
        if (!wouldBlock || left == 0) {
            // errno still says EAGAIN or EINTR here; replacing it makes the report name a time-out
            // as the cause.
            if (wouldBlock)
                errno = ETIMEDOUT;
            char text[VHL_LAST_ERROR_TEXT_SIZE];
            const int err = VHL_DRV_LastErrorText(text);
            VHL_ErrInfoReport(c->psErrInfo, "SXN_DRV_CommsTransmit", ZNX_STATUS_SYSTEM_FAILURE,
                              "Failed to Send to Serial Port\nnRet = 0x%08x, hComms = 0x%08x, pbBuffer = %p, "
                              "NumBytes = %d\n%s",
                              static_cast<unsigned>(err), static_cast<unsigned>(port->fd),
                              static_cast<void*>(pbBuffer), static_cast<int>(wanted), text);
            *pulCount = done;
            return ZNX_STATUS_SYSTEM_FAILURE;
        }
        pollfd p{port->fd, POLLOUT, 0};
        ::poll(&p, 1, left);
    }
    *pulCount = done;
    // The loop ends when the system has queued the bytes; the drain waits until they have gone out
    // on the line. The time-out governs the loop, not this wait.
    if (::tcdrain(port->fd) != 0) {
        reportErrno(c->psErrInfo, "SXN_DRV_CommsTransmit", "Failed to Flush Serial Stream\n[0x%08x] - %s");
        return ZNX_STATUS_SYSTEM_FAILURE;
    }
    return ZNX_STATUS_OK;
}

// Asks the system for the bytes waiting in one direction: TIOCOUTQ for those not yet sent,
// FIONREAD for those received and not yet read. On failure the output is left as it was.
ZnxStatus queueCount(SxnChan* psChan, uint32_t* pulOut, unsigned long request)
{
    const char* routine = request == TIOCOUTQ ? "SXN_DRV_GetCommsOutgoing" : "SXN_DRV_GetCommsIncoming";
    SxnSerialPort* port = psChan->sComms.psOsDrv;
    if (port == nullptr) {
        VHL_ErrInfoReport(psChan->psErrInfo, routine, ZNX_STATUS_BAD_PARAMETER, "%s", kNoPort);
        return ZNX_STATUS_BAD_PARAMETER;
    }
    int count = 0;
    if (::ioctl(port->fd, request, &count) != 0) {
        reportErrno(psChan->psErrInfo, routine, "Failed to get Com Port State\n[0x%08x] - %s");
        return ZNX_STATUS_SYSTEM_FAILURE;
    }
    *pulOut = static_cast<uint32_t>(count);
    return ZNX_STATUS_OK;
}

// Reads the line's actual settings back into the requested values, the reverse of lineSettings.
ZnxStatus SXN_DRV_GetSerialInfo(SxnChan* psChan)
{
    SxnSerialPort* port = psChan->sComms.psOsDrv;
    if (port == nullptr) {
        VHL_ErrInfoReport(psChan->psErrInfo, "SXN_DRV_GetSerialInfo", ZNX_STATUS_BAD_PARAMETER, "%s",
                          kNoPort);
        return ZNX_STATUS_BAD_PARAMETER;
    }
    termios t{};
    if (::tcgetattr(port->fd, &t) != 0) {
        reportErrno(psChan->psErrInfo, "SXN_DRV_GetSerialInfo", "Failed to Get Com Port Info\n[0x%08x] - %s");
        return ZNX_STATUS_SYSTEM_FAILURE;
    }
    SxnLogical& r = psChan->sParams.sRequested;
    // The output speed stands for both directions, as lineSettings sets them alike. A speed
    // without an entry in the table leaves the requested speed unchanged.
    const speed_t speed = cfgetospeed(&t);
    for (const Baud& b : kBauds)
        if (b.code == speed)
            r.ulCommsSpeed = b.rate;
    // PARODD has a meaning only with PARENB set, so PARENB is tested first.
    if (!(t.c_cflag & PARENB))
        r.ulCommsParity = ZNX_COMMS_PARITY_NONE;
    else
        r.ulCommsParity = (t.c_cflag & PARODD) ? ZNX_COMMS_PARITY_ODD : ZNX_COMMS_PARITY_EVEN;
    switch (t.c_cflag & CSIZE) {
    case CS5:
        r.ulCommsData = ZNX_COMMS_DATA_5;
        break;
    case CS6:
        r.ulCommsData = ZNX_COMMS_DATA_6;
        break;
    case CS7:
        r.ulCommsData = ZNX_COMMS_DATA_7;
        break;
    default:
        r.ulCommsData = ZNX_COMMS_DATA_8;
        break;
    }
    r.ulCommsStop = (t.c_cflag & CSTOPB) ? ZNX_COMMS_STOP_2 : ZNX_COMMS_STOP_1;
    r.ulCommsFlow = ZNX_COMMS_FLOW_NONE;
    if (t.c_cflag & CRTSCTS)
        r.ulCommsFlow = ZNX_COMMS_FLOW_HW;
    // Counts as software flow control only with both directions on, the pair lineSettings sets.
    // Tested last, it wins over hardware flow control when a port has both.
    if ((t.c_iflag & IXON) && (t.c_iflag & IXOFF))
        r.ulCommsFlow = ZNX_COMMS_FLOW_SW;
    // A port without modem status (a pseudo-terminal) reads as RS232.
    int modem = 0;
    const bool haveModem = ::ioctl(port->fd, TIOCMGET, &modem) == 0;
    r.ulCommsStandard =
        (haveModem && (modem & TIOCM_CD)) ? ZNX_COMMS_STANDARD_LVDS : ZNX_COMMS_STANDARD_RS232;
    return ZNX_STATUS_OK;
}

namespace {

// The port's line settings for the values to apply, or the refusal of a value the port has no
// setting for. The one judgement of them: the commit's trial asks it before anything changes, and
// the commit sets what it makes.
ZnxStatus lineSettings(const SxnLogical& b, termios& t, ErrInfo* e)
{
    static const char* const kRoutine = "SXN_DRV_SetSerialInfo";
    // What follows mostly adds bits, so the caller must pass a zeroed termios: a CSTOPB or CRTSCTS
    // left over from earlier settings would stay on with one stop bit or no flow control.
    makeRaw(t);
    bool rateFound = false;
    for (const Baud& rate : kBauds) {
        if (rate.rate == b.ulCommsSpeed) {
            cfsetispeed(&t, rate.code);
            cfsetospeed(&t, rate.code);
            rateFound = true;
        }
    }
    if (!rateFound) {
        return SXN_Fail(e, kRoutine, ZNX_STATUS_BAD_ARGUMENT, "Baud rate setting not recognised");
    }
    switch (b.ulCommsParity) {
    case ZNX_COMMS_PARITY_NONE:
        break;
    case ZNX_COMMS_PARITY_ODD:
        t.c_cflag |= PARENB | PARODD;
        // PARENB makes and expects the parity bit; INPCK turns on the check of it for received
        // characters.
        t.c_iflag |= INPCK;
        break;
    case ZNX_COMMS_PARITY_EVEN:
        t.c_cflag |= PARENB;
        t.c_iflag |= INPCK;
        break;
    default:
        return SXN_Fail(e, kRoutine, ZNX_STATUS_BAD_ARGUMENT, "Parity setting not recognised");
    }
    switch (b.ulCommsFlow) {
    case ZNX_COMMS_FLOW_NONE:
        break;
    case ZNX_COMMS_FLOW_HW:
        t.c_cflag |= CRTSCTS;
        break;
    case ZNX_COMMS_FLOW_SW:
        t.c_iflag |= IXON | IXOFF;
        // The XON and XOFF characters. They have to be set here because the zeroed termios has
        // none.
        t.c_cc[VSTART] = 0x11;
        t.c_cc[VSTOP] = 0x13;
        break;
    default:
        return SXN_Fail(e, kRoutine, ZNX_STATUS_BAD_ARGUMENT, "Flow control setting not recognised");
    }
    // makeRaw has set CS8, and the sizes share one bit field, so it is cleared first. On Linux CS8
    // is 0x30 and CS7 0x20: adding CS7 without clearing gives 0x30, still 8 bits.
    t.c_cflag &= ~CSIZE;
    switch (b.ulCommsData) {
    case ZNX_COMMS_DATA_5:
        t.c_cflag |= CS5;
        break;
    case ZNX_COMMS_DATA_6:
        t.c_cflag |= CS6;
        break;
    case ZNX_COMMS_DATA_7:
        t.c_cflag |= CS7;
        break;
    case ZNX_COMMS_DATA_8:
        t.c_cflag |= CS8;
        break;
    default:
        return SXN_Fail(e, kRoutine, ZNX_STATUS_BAD_ARGUMENT, "Data bits setting not recognised");
    }
    switch (b.ulCommsStop) {
    case ZNX_COMMS_STOP_1:
        break;
    case ZNX_COMMS_STOP_2:
        t.c_cflag |= CSTOPB;
        break;
    default: // one and a half stop bits included: termios has no such setting
        return SXN_Fail(e, kRoutine, ZNX_STATUS_BAD_ARGUMENT, "Stop bits setting not recognised");
    }
    return ZNX_STATUS_OK;
}

} // namespace

// Builds the settings from sToApply in full and does not merge them with the port's present ones.
ZnxStatus SXN_DRV_SetSerialInfo(SxnChan* psChan)
{
    static const char* const kRoutine = "SXN_DRV_SetSerialInfo";
    ErrInfo* e = psChan->psErrInfo;
    SxnSerialPort* port = psChan->sComms.psOsDrv;
    if (port == nullptr) {
        VHL_ErrInfoReport(e, kRoutine, ZNX_STATUS_BAD_PARAMETER, "%s", kNoPort);
        return ZNX_STATUS_BAD_PARAMETER;
    }
    termios t{};
    // A refused value returns before the port is touched, so the line keeps its old settings as a
    // whole.
    if (ZnxStatus refused = lineSettings(psChan->sParams.sToApply, t, e); refused != ZNX_STATUS_OK)
        return refused;
    // TCSANOW makes the change at once, without waiting for queued output to be sent.
    if (::tcsetattr(port->fd, TCSANOW, &t) != 0) {
        reportErrno(e, kRoutine, "Failed to Set Com Port Info\n[0x%08x] - %s");
        return ZNX_STATUS_SYSTEM_FAILURE;
    }
    return ZNX_STATUS_OK;
}

// The public receive and transmit: check the arguments and the handle, move the characters, and
// report a driver failure under the public routine's name.
using CharMover = ZnxStatus (*)(uint32_t, uint8_t*, uint32_t*, uint32_t);
// The driver routine reports the detailed cause and this one adds a report under the public name;
// the caller gets ZNX_STATUS_OPEN_FAILED whatever the driver's status was.
ZnxStatus moveChars(CharMover move, const char* routine, const char* failure, uint32_t ulHandle,
                    uint8_t* pbBuffer, uint32_t* pulCount, uint32_t ulTimeoutMs)
{
    if (pbBuffer == nullptr || pulCount == nullptr)
        return ZNX_STATUS_BAD_ARGUMENT;
    // The driver routine looks the handle up again for itself; the reference here gives the
    // channel whose error record takes the second report.
    SxnChanRef ref;
    if (ref.fromHandle(ulHandle) != ZNX_STATUS_OK)
        return ZNX_STATUS_BAD_HANDLE;
    SxnChan* c = ref.get();
    if (move(ulHandle, pbBuffer, pulCount, ulTimeoutMs) != ZNX_STATUS_OK) {
        VHL_ErrInfoReport(c->psErrInfo, routine, ZNX_STATUS_OPEN_FAILED, "%s", failure);
        return ZNX_STATUS_OPEN_FAILED;
    }
    return ZNX_STATUS_OK;
}

// A queue count for the public routines, its failure reported under the routine's name.
ZnxStatus queueReport(SxnChan* psChan, uint32_t* pulCount, unsigned long request, const char* routine,
                      const char* failure)
{
    // queueCount has already reported the cause under its driver name, so a failure leaves two
    // reports.
    if (queueCount(psChan, pulCount, request) != ZNX_STATUS_OK) {
        VHL_ErrInfoReport(psChan->psErrInfo, routine, ZNX_STATUS_OPEN_FAILED, "%s", failure);
        return ZNX_STATUS_OPEN_FAILED;
    }
    return ZNX_STATUS_OK;
}

} // namespace

// The driver's reasons, such as a port in use or not found, go to the reports; the caller sees
// ZNX_STATUS_OPEN_FAILED for each of them.
ZnxStatus SXN_OpenSerial(SxnChan* psChan)
{
    ZnxStatus st = SXN_DRV_OpenSerial(psChan);
    if (st != ZNX_STATUS_OK) {
        VHL_ErrInfoReport(psChan->psErrInfo, "SXN_OpenSerial", ZNX_STATUS_OPEN_FAILED,
                          "Failed to Open Serial Port");
        return ZNX_STATUS_OPEN_FAILED;
    }
    return ZNX_STATUS_OK;
}

ZnxStatus SXN_CloseSerial(SxnChan* psChan)
{
    // Closing a channel without a port is a success, so the call can be repeated.
    if (psChan->sComms.psOsDrv == nullptr)
        return ZNX_STATUS_OK;
    if (SXN_DRV_CloseSerial(psChan) != ZNX_STATUS_OK) {
        VHL_ErrInfoReport(psChan->psErrInfo, "SXN_CloseSerial", ZNX_STATUS_BAD_PARAMETER,
                          "Failed to close serial port");
        return ZNX_STATUS_BAD_PARAMETER;
    }
    return ZNX_STATUS_OK;
}

ZnxStatus SXN_CommsReceive(uint32_t ulHandle, uint8_t* pbBuffer, uint32_t* pulCount, uint32_t ulTimeoutMs)
{
    return moveChars(SXN_DRV_CommsReceive, "SXN_CommsReceive", "Failed to get incoming serial characters",
                     ulHandle, pbBuffer, pulCount, ulTimeoutMs);
}

ZnxStatus SXN_CommsTransmit(uint32_t ulHandle, uint8_t* pbBuffer, uint32_t* pulCount, uint32_t ulTimeoutMs)
{
    return moveChars(SXN_DRV_CommsTransmit, "SXN_CommsTransmit", "Failed to transmit serial characters",
                     ulHandle, pbBuffer, pulCount, ulTimeoutMs);
}

ZnxStatus SXN_GetCommsIncoming(SxnChan* psChan, uint32_t* pulCount)
{
    if (pulCount == nullptr)
        return ZNX_STATUS_BAD_ARGUMENT;
    return queueReport(psChan, pulCount, FIONREAD, "SXN_GetCommsIncoming",
                       "Failed to get number of incoming serial characters");
}

ZnxStatus SXN_GetCommsOutgoing(SxnChan* psChan, uint32_t* pulCount)
{
    if (pulCount == nullptr)
        return ZNX_STATUS_BAD_ARGUMENT;
    return queueReport(psChan, pulCount, TIOCOUTQ, "SXN_GetCommsOutgoing",
                       "Failed to get number of outgoing serial characters");
}

// Without a port this succeeds and leaves the requested values as they were.
ZnxStatus SXN_GetSerialInfo(SxnChan* psChan)
{
    if (psChan->sComms.psOsDrv == nullptr)
        return ZNX_STATUS_OK;
    if (SXN_DRV_GetSerialInfo(psChan) != ZNX_STATUS_OK) {
        VHL_ErrInfoReport(psChan->psErrInfo, "SXN_GetSerialInfo", ZNX_STATUS_OPEN_FAILED,
                          "Failed to Get Serial Info");
        return ZNX_STATUS_OPEN_FAILED;
    }
    return ZNX_STATUS_OK;
}

namespace {

// Whether the commit leaves the port's settings as they are (none changed, none forced).
bool serialUnchanged(const SxnChan* psChan)
{
    // ulForceApply makes equal values count as a change, so that the port is set again even when
    // nothing differs.
    const SxnLogical& b = psChan->sParams.sToApply;
    const SxnLogical& c = psChan->sParams.sApplied;
    return b.ulCommsSpeed == c.ulCommsSpeed && b.ulCommsData == c.ulCommsData &&
           b.ulCommsStop == c.ulCommsStop && b.ulCommsParity == c.ulCommsParity &&
           b.ulCommsFlow == c.ulCommsFlow && b.ulCommsStandard == c.ulCommsStandard && b.ulForceApply == 0;
}

} // namespace

// The commit of the serial values. Without a port it succeeds but leaves sApplied alone, so values
// still differing from it are set by a later commit once a port is open.
ZnxStatus SXN_SetSerialInfo(SxnChan* psChan)
{
    if (psChan->sComms.psOsDrv == nullptr)
        return ZNX_STATUS_OK;
    SxnLogical& b = psChan->sParams.sToApply;
    SxnLogical& c = psChan->sParams.sApplied;
    if (serialUnchanged(psChan))
        return ZNX_STATUS_OK;
    if (SXN_DRV_SetSerialInfo(psChan) != ZNX_STATUS_OK) {
        VHL_ErrInfoReport(psChan->psErrInfo, "SXN_SetSerialInfo", ZNX_STATUS_OPEN_FAILED,
                          "Failed to Set Serial Info");
        return ZNX_STATUS_OPEN_FAILED;
    }
    // Recorded only after the port took them: after a failed commit the values still differ from
    // sApplied, and the next one tries again.
    c.ulCommsSpeed = b.ulCommsSpeed;
    c.ulCommsData = b.ulCommsData;
    c.ulCommsStop = b.ulCommsStop;
    c.ulCommsParity = b.ulCommsParity;
    c.ulCommsFlow = b.ulCommsFlow;
    c.ulCommsStandard = b.ulCommsStandard;
    return ZNX_STATUS_OK;
}

// The trial of a commit: it leaves early in the same cases as SXN_SetSerialInfo and builds the
// settings in a scratch termios that is then dropped. A refusal is reported and returned; the port
// and sApplied do not change.
ZnxStatus SXN_SerialInfoJudge(SxnChan* psChan)
{
    if (psChan->sComms.psOsDrv == nullptr || serialUnchanged(psChan))
        return ZNX_STATUS_OK;
    termios t{};
    return lineSettings(psChan->sParams.sToApply, t, psChan->psErrInfo);
}

// Stores one requested value without checking it or touching the port. A value the port has no
// setting for is accepted here and refused by lineSettings when it is to be applied. pulValue must
// not be null for the writable parameters.
ZnxStatus SXN_SetSerialInfoLog(SxnChan* psChan, uint32_t ulParam, const uint32_t* pulValue)
{
    SxnLogical& r = psChan->sParams.sRequested;
    switch (ulParam) {
    case ZNX_COMMS_SPEED:
        r.ulCommsSpeed = *pulValue;
        return ZNX_STATUS_OK;
    case ZNX_COMMS_DATA:
        r.ulCommsData = *pulValue;
        return ZNX_STATUS_OK;
    case ZNX_COMMS_STOP:
        r.ulCommsStop = *pulValue;
        return ZNX_STATUS_OK;
    case ZNX_COMMS_PARITY:
        r.ulCommsParity = *pulValue;
        return ZNX_STATUS_OK;
    case ZNX_COMMS_FLOW:
        r.ulCommsFlow = *pulValue;
        return ZNX_STATUS_OK;
    // These describe the port or its state and cannot be chosen by a client, so a write is refused
    // with a status of its own, apart from that for an unknown parameter.
    case ZNX_COMMS_INCOMING:
    case ZNX_COMMS_OUTGOING:
    case ZNX_COMMS_STANDARD:
    case ZNX_COMMS_PORT_NAME:
    case ZNX_CLSER_INDEX:
        VHL_ErrInfoReport(psChan->psErrInfo, "SXN_SetSerialInfoLog", ZNX_STATUS_READ_ONLY,
                          "Cannot Write a Read Only Parameter");
        return ZNX_STATUS_READ_ONLY;
    default:
        VHL_ErrInfoReport(psChan->psErrInfo, "SXN_SetSerialInfoLog", ZNX_STATUS_BAD_PARAMETER,
                          "Bad parameter");
        return ZNX_STATUS_BAD_PARAMETER;
    }
}

// 0 is returned for a channel without a port and also for a port whose version is 0, so it does
// not tell whether a port is open.
uint32_t SXN_SerialVersion(const SxnChan* psChan)
{
    return psChan->sComms.psOsDrv ? psChan->sComms.psOsDrv->ulVersion : 0;
}
