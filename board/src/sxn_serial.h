// Camera serial port of a channel: the port record, the line settings and the byte transfers.
#pragma once

#include <cstdint>

#include "vhl.h"

struct SxnChan;
struct SxnSerialPort; // the open port (termios back end)

struct SxnComms {
    SxnSerialPort* psOsDrv; // NULL while no port is open
    char szPortName[129];   // served as ZNX_COMMS_PORT_NAME
};

ZnxStatus SXN_OpenSerial(SxnChan* psChan);
ZnxStatus SXN_CloseSerial(SxnChan* psChan);
ZnxStatus SXN_CommsReceive(uint32_t ulHandle, uint8_t* pbBuffer, uint32_t* pulCount, uint32_t ulTimeoutMs);
ZnxStatus SXN_CommsTransmit(uint32_t ulHandle, uint8_t* pbBuffer, uint32_t* pulCount, uint32_t ulTimeoutMs);
ZnxStatus SXN_GetCommsIncoming(SxnChan* psChan, uint32_t* pulCount);
ZnxStatus SXN_GetCommsOutgoing(SxnChan* psChan, uint32_t* pulCount);
ZnxStatus SXN_GetSerialInfo(SxnChan* psChan);
// Called at every commit, inside the logical-to-register pass: applies the serial values to
// apply when they changed (or force-apply is set).
ZnxStatus SXN_SetSerialInfo(SxnChan* psChan);
// What SXN_SetSerialInfo would refuse of the values to apply (a setting the port has none for),
// judged by the code it sets the port with; the port is left alone. The commit's trial asks it.
ZnxStatus SXN_SerialInfoJudge(SxnChan* psChan);
ZnxStatus SXN_SetSerialInfoLog(SxnChan* psChan, uint32_t ulParam, const uint32_t* pulValue);
// Port version for the firmware-information text (0 for the pseudo-terminal).
uint32_t SXN_SerialVersion(const SxnChan* psChan);
