/* Trace settings store: the per-user values under HKEY_CURRENT_USER\SOFTWARE\Varnholt\VHTrace.
 *
 * Compiled into every program that reads or writes the trace settings (static library
 * vhtrace_settings). Each getter writes the default back when the value is missing, so
 * that after the first use every value is present. Getters and setters answer
 * VH_TraceError codes (vh_trace.h); the VH_TraceReg* routines answer store statuses
 * (VH_TRACE_REG_*). Texts handed out are allocated with malloc: the caller frees them
 * with free().
 */
#pragma once

#include <stdint.h>
#include <time.h>

#include "vh_trace.h"

#ifdef __cplusplus
extern "C" {
#endif

#define VH_TRACE_SETTINGS_KEY "SOFTWARE\\Varnholt\\VHTrace"

/* Store statuses of the registry routines. */
enum {
    VH_TRACE_REG_OK = 0,
    VH_TRACE_REG_BAD_ARGUMENT = 8,
    VH_TRACE_REG_NO_MEMORY = 14,
    VH_TRACE_REG_NULL_OUTPUT = 23,
    VH_TRACE_REG_FAILURE = 32
};

/* Defaults written back by the getters. */
#define VH_TRACE_DEFAULT_LOG_ENABLED 0u
#define VH_TRACE_DEFAULT_MAX_MESSAGE_COUNT 65536u
#define VH_TRACE_DEFAULT_MAX_MESSAGE_LENGTH 256u
#define VH_TRACE_DEFAULT_LOG_FILE_NAME "."
#define VH_TRACE_DEFAULT_REGISTRATION_ADDRESS "127.0.0.1"
#define VH_TRACE_DEFAULT_REGISTRATION_PORT 8005u

/* Registry routines (store statuses). */
uint32_t VH_TraceRegOpenKey(void); /* opens the key, creating it when missing */
uint32_t VH_TraceRegReadDword(const char* pszValue, uint32_t* pulOut);
uint32_t VH_TraceRegReadString(const char* pszValue, char** ppszOut);
uint32_t VH_TraceRegWriteDword(const char* pszValue, uint32_t ulValue);
uint32_t VH_TraceRegWriteString(const char* pszValue, const char* pszText);
/* Maps a store status to a trace error code. */
VH_TraceError VH_TraceSettingStatus(uint32_t ulStoreStatus);

/* Getters (write the default back when the value is missing) and setters. */
VH_TraceError VH_TraceSettingGetLogEnabled(uint32_t* pulOut);
VH_TraceError VH_TraceSettingGetLogMaxMessageCount(uint32_t* pulOut);
VH_TraceError VH_TraceSettingGetLogMaxMessageLength(uint32_t* pulOut);
VH_TraceError VH_TraceSettingGetLogFileName(char** ppszOut);
VH_TraceError VH_TraceSettingGetLogRegistrationServerAddress(char** ppszOut);
VH_TraceError VH_TraceSettingGetLogRegistrationServerPort(uint16_t* pusOut);
/* Reads "GlobalZCF" (no default); answers the store status unmapped, *ppszOut NULL on failure. */
uint32_t VH_TraceSettingGetGlobalZCF(char** ppszOut);

VH_TraceError VH_TraceSettingSetLogEnabled(uint32_t ulValue);
VH_TraceError VH_TraceSettingSetLogMaxMessageCount(uint32_t ulValue);
VH_TraceError VH_TraceSettingSetLogMaxMessageLength(uint32_t ulValue);
VH_TraceError VH_TraceSettingSetLogRegistrationServerPort(uint32_t ulValue);
VH_TraceError VH_TraceSettingSetLogFileName(const char* pszText);
VH_TraceError VH_TraceSettingSetLogRegistrationServerAddress(const char* pszText);

/* Builds the save-file name "<YYYY_MM_DD-hh_mm_ss>-<name>-<pid>.log" from the local time
 * of tTime into a new buffer (free with free()). */
VH_TraceError VH_TraceMakeLogFileName(uint32_t ulPid, time_t tTime, const char* pszName, char** ppszOut);

#ifdef __cplusplus
}
#endif
