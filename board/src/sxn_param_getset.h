// Parameter get and set helpers shared with the configuration save and the tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "vhl.h"

struct SxnChan;

// Reports "Parameter : <name>\n<text>" under the routine and returns 10; an identifier without
// a name reports "Unknown Parameter : 0x%08x" and returns 8.
ZnxStatus SXN_ParameterErrMssg(uint32_t ulParam, const char* pszRoutine, const char* pszText,
                               ErrInfo* psErrInfo);
// One trace line for a get or set; always 0.
ZnxStatus SXN_ParameterTrace(SxnChan* psChan, const char* pszRoutine, const char* pszWord, uint32_t ulParam,
                             const void* pvValue);
// Renders a parameter's value into the caller's buffer; 3 when an enumerated value has no name.
ZnxStatus SXN_ParamValueToText(uint32_t ulParam, const void* pvValue, char* pszText, size_t size);
ZnxStatus SXN_PcieInfoGet(SxnChan* psChan, uint32_t* pulInfo);
// Whether a commit of the channel's pending values would be refused, found by the commit's own
// register pass run as a trial that changes nothing (the ring judged as its build judges it, not
// built; nothing reaches the board); asked before a start ends the running run. 0, or the refusal
// reported. Takes the parameter lock; callers hold the ring lock, which comes first.
ZnxStatus SXN_ParameterCommitJudge(SxnChan* psChan);
// The same trial for the configuration-file processing, on the thread of the open that runs it (the
// channel named by its core handle): nothing is reported, and the reason of a refusal is left in
// `reason`. Waits as a commit waits (the running callbacks, then the ring lock).
ZnxStatus SXN_ParameterCommitTry(uint32_t ulCoreHandle, std::string& reason);
