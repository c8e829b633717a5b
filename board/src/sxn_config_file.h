// Camera configuration files: the parser, their application to a channel through the core
// library, and the formatted writes of the configuration save.
#pragma once

#include <cstdint>
#include <cstdio>

#include "vhl.h"

// One accepted line: name, value and extra value, each at most 255 characters, and the first token
// after them (which no line of the configuration save has: the processing refuses it).
struct SxnConfigLine {
    char szName[257];
    char szValue[257];
    char szExtra[257];
    char szMore[257];
};

// How the configuration save writes a parameter's value: a number of 32 or 64 bits, a signed 32-bit
// number, a value name, or the source colour (a name for mono and RGB, else a number). A file's number
// must fit the same form.
enum class SxnValueForm { U32, U64, Signed, Named, SrcCol };
SxnValueForm SXN_ConfigValueForm(uint32_t ulParam);
// Whether the configuration save writes the parameter: a setting whose set stores the value its get
// answers, with no other effect (an action, such as the firmware update, or a mask changed bit by bit,
// is none).
bool SXN_ConfigSaveWrites(uint32_t ulParam);
// Whether a line of a configuration file may set the parameter: not an action (the interrupt masks'
// bit sets and clears, a buffer fill, the commit's own vehicle, the firmware update) nor a value the
// board reports. A line of any other is refused by name and the file goes on; the save writes none.
bool SXN_ConfigFileMaySet(uint32_t ulParam);

// *ppsLines must be NULL; on success it receives (lines + 1) records that the caller frees
// with VHL_Free, and *pulCount the number of accepted lines.
ZnxStatus ZNX_ConfigFileParse(SxnConfigLine** ppsLines, uint32_t* pulCount, const char* pszPath,
                              ErrInfo* psErrInfo);

// Formatted write followed by a flush: 15 when nothing was written or the flush failed.
ZnxStatus ZNX_FilePrintf(FILE* psFile, const char* pszFormat, ...) __attribute__((format(printf, 2, 3)));
// n blanks (nothing for n <= 0); the first failing write's status.
ZnxStatus ZNX_FilePad(FILE* psFile, int n);
