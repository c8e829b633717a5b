/* Camera Link serial interface (version 1.1 of its serial API) of the Strixon boards: the twelve
 * functions that Camera Link configuration tools and GenICam CLProtocol load from libclservhl.so,
 * their status codes and baud-rate codes, and the exported debug flag word. */
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define CLSER_EXPORT __attribute__((visibility("default")))

/* The standard's types; guarded so that another declaration of them may come first. */
#ifndef _CL_INT8_DEFINED_
#define _CL_INT8_DEFINED_
typedef char CLINT8;
#endif
#ifndef _CL_INT32_DEFINED_
#define _CL_INT32_DEFINED_
typedef int32_t CLINT32;
#endif
#ifndef _CL_UINT32_DEFINED_
#define _CL_UINT32_DEFINED_
typedef uint32_t CLUINT32;
#endif
#ifndef _CL_hSerRef_DEFINED_
#define _CL_hSerRef_DEFINED_
typedef void* hSerRef;
#endif

/* Status codes. */
#ifndef CL_ERR_NO_ERR
#define CL_ERR_NO_ERR 0
#define CL_ERR_BUFFER_TOO_SMALL (-10001)
#define CL_ERR_MANU_DOES_NOT_EXIST (-10002)
#define CL_ERR_PORT_IN_USE (-10003)
#define CL_ERR_TIMEOUT (-10004)
#define CL_ERR_INVALID_INDEX (-10005)
#define CL_ERR_INVALID_REFERENCE (-10006)
#define CL_ERR_ERROR_NOT_FOUND (-10007)
#define CL_ERR_BAUD_RATE_NOT_SUPPORTED (-10008)
#define CL_ERR_OUT_OF_MEMORY (-10009)
#define CL_ERR_INVALID_PTR (-10011)
#endif

/* Baud-rate codes: one bit per rate. */
#ifndef CL_BAUDRATE_9600
#define CL_BAUDRATE_9600 0x01u
#define CL_BAUDRATE_19200 0x02u
#define CL_BAUDRATE_38400 0x04u
#define CL_BAUDRATE_57600 0x08u
#define CL_BAUDRATE_115200 0x10u
#define CL_BAUDRATE_230400 0x20u
#define CL_BAUDRATE_460800 0x40u
#define CL_BAUDRATE_921600 0x80u
#endif

/* Interface version answered by clGetManufacturerInfo (version 1.1 of the serial API). */
#ifndef CL_DLL_VERSION_1_1
#define CL_DLL_VERSION_1_1 3
#endif

/* Bits of gdwZnxClDebug: each turns on the debug lines of one function; any bit also turns on
 * the lines at library load and unload. The lines go to standard error. */
#define ZNXCL_DEBUG_FLUSH_PORT 0x001u
#define ZNXCL_DEBUG_GET_ERROR_TEXT 0x002u
#define ZNXCL_DEBUG_GET_MANUFACTURER_INFO 0x004u
#define ZNXCL_DEBUG_GET_NUM_BYTES_AVAIL 0x008u
#define ZNXCL_DEBUG_GET_NUM_SERIAL_PORTS 0x010u
#define ZNXCL_DEBUG_GET_SERIAL_PORT_IDENTIFIER 0x020u
#define ZNXCL_DEBUG_GET_SUPPORTED_BAUD_RATES 0x040u
#define ZNXCL_DEBUG_SERIAL_CLOSE 0x080u
#define ZNXCL_DEBUG_SERIAL_INIT 0x100u
#define ZNXCL_DEBUG_SERIAL_READ 0x200u
#define ZNXCL_DEBUG_SERIAL_WRITE 0x400u
#define ZNXCL_DEBUG_SET_BAUD_RATE 0x800u

CLSER_EXPORT extern uint32_t gdwZnxClDebug;

CLSER_EXPORT CLINT32 clSerialInit(CLUINT32 serialIndex, hSerRef* serialRefPtr);
CLSER_EXPORT CLINT32 clSerialRead(hSerRef serialRef, CLINT8* buffer, CLUINT32* bufferSize,
                                  CLUINT32 serialTimeout);
CLSER_EXPORT CLINT32 clSerialWrite(hSerRef serialRef, CLINT8* buffer, CLUINT32* bufferSize,
                                   CLUINT32 serialTimeout);
CLSER_EXPORT void clSerialClose(hSerRef serialRef);
CLSER_EXPORT CLINT32 clFlushPort(hSerRef serialRef);
CLSER_EXPORT CLINT32 clGetErrorText(CLINT32 errorCode, CLINT8* errorText, CLUINT32* errorTextSize);
CLSER_EXPORT CLINT32 clGetManufacturerInfo(CLINT8* manufacturerName, CLUINT32* bufferSize, CLUINT32* version);
CLSER_EXPORT CLINT32 clGetNumBytesAvail(hSerRef serialRef, CLUINT32* numBytes);
CLSER_EXPORT CLINT32 clGetNumSerialPorts(CLUINT32* numSerialPorts);
CLSER_EXPORT CLINT32 clGetSerialPortIdentifier(CLUINT32 serialIndex, CLINT8* portID, CLUINT32* bufferSize);
CLSER_EXPORT CLINT32 clGetSupportedBaudRates(hSerRef serialRef, CLUINT32* baudRates);
CLSER_EXPORT CLINT32 clSetBaudRate(hSerRef serialRef, CLUINT32 baudRate);

#ifdef __cplusplus
}
#endif
