/* C interface between the CLProtocol stand-in and its camera drivers.
 *
 * A camera driver is a shared object named "libclpd<name>.so" in one of the folders of
 * CLPROTOCOLDRIVERPATH (':'-separated; default the folder of libCLProtocol.so). It knows one
 * family of cameras: it lists device-identifier templates, probes a camera over a serial port,
 * reads and writes its registers, and hands out its GenICam descriptions.
 *
 * Device identifiers handed across this interface are the short form: five '#'-separated
 * fields (manufacturer, family, model, version, serial number). The stand-in adds the driver's
 * file and name in front. A template leaves fields empty to match anything.
 *
 * Texts are returned into the caller's buffer: *size holds the buffer's size on entry and the
 * size needed (terminating zero included) on return; CLPD_ERR_BUFFER_TOO_SMALL when it did not
 * fit (nothing is copied then). Lists are texts whose entries are separated by '\n'. */
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define CLPD_INTERFACE_VERSION 1

#define CLPD_OK 0
#define CLPD_ERR_TIMEOUT (-1)   /* the camera did not answer in time */
#define CLPD_ERR_NO_DEVICE (-2) /* an answer that is not this driver's camera, or contradicts the template   \
                                 */
#define CLPD_ERR_IO (-3)        /* the serial port failed */
#define CLPD_ERR_BUFFER_TOO_SMALL (-4) /* *size says how much is needed */
#define CLPD_ERR_INVALID_PARAMETER (-5)
#define CLPD_ERR_REFUSED (-6) /* the camera refused the request (address, value, rate) */

/* The serial port the stand-in lends a driver. Every call waits at most `timeoutMs`. */
typedef struct CLPD_Serial {
    void* context;
    /* Writes all `size` bytes; CLPD_OK or an error. */
    int32_t (*write)(void* context, const char* data, uint32_t size, uint32_t timeoutMs);
    /* Reads up to *size bytes, returning once one is there; *size is the count read (0 on a time-out). */
    int32_t (*read)(void* context, char* data, uint32_t* size, uint32_t timeoutMs);
    /* Drops what waits to be read. */
    int32_t (*flush)(void* context);
    /* Sets the host end's line rate (a baud-rate code, 1 = 9600 ... 128 = 921600). */
    int32_t (*setBaudRate)(void* context, uint32_t code);
} CLPD_Serial;

typedef struct CLPD_Connection CLPD_Connection;

typedef int32_t (*CLPD_GetInterfaceVersion)(void);
/* The driver's name (the second field of a full device identifier). */
typedef int32_t (*CLPD_GetDriverName)(char* name, uint32_t* size);
typedef int32_t (*CLPD_GetDeviceIDTemplates)(char* templates, uint32_t* size);
/* Asks the camera for its identity within `timeoutMs` and answers its short device identifier
 * when it is this driver's camera and matches the template. */
typedef int32_t (*CLPD_ProbeDevice)(const CLPD_Serial* serial, const char* shortTemplate, char* deviceId,
                                    uint32_t* size, uint32_t timeoutMs);
/* A connection to the camera of that short identifier; the serial port stays lent until disconnect. */
typedef int32_t (*CLPD_Connect)(const CLPD_Serial* serial, const char* shortDeviceId,
                                CLPD_Connection** connection);
typedef void (*CLPD_Disconnect)(CLPD_Connection* connection);
typedef int32_t (*CLPD_ReadRegister)(CLPD_Connection* connection, int64_t address, void* buffer,
                                     int64_t length);
typedef int32_t (*CLPD_WriteRegister)(CLPD_Connection* connection, int64_t address, const void* buffer,
                                      int64_t length);
typedef int32_t (*CLPD_GetXMLIDs)(CLPD_Connection* connection, char* ids, uint32_t* size);
typedef int32_t (*CLPD_GetXMLDescription)(CLPD_Connection* connection, const char* xmlId, char* xml,
                                          uint32_t* size);
/* Baud rates as codes: the camera's current one, a new one, and the set of those it takes. */
typedef int32_t (*CLPD_GetDeviceBaudrate)(CLPD_Connection* connection, uint32_t* code);
typedef int32_t (*CLPD_SetDeviceBaudrate)(CLPD_Connection* connection, uint32_t code);
typedef int32_t (*CLPD_GetSupportedBaudrates)(CLPD_Connection* connection, uint32_t* codes);

#ifdef __cplusplus
}
#endif
