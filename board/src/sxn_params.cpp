// Lookups over the name tables: names to identifiers and back, without regard to case.
#include <cctype>
#include <cstring>

#include "sxn_params.h"

namespace {

// Names are compared by their first 255 characters, lower-cased.
void lowerCopy(char (&out)[256], const char* psz)
{
    VHL_StrCopy(out, sizeof out, psz);
    VHL_StrToLower(out);
}

bool sameName(const char* pszA, const char* pszB)
{
    char a[256];
    char b[256];
    lowerCopy(a, pszA);
    lowerCopy(b, pszB);
    return std::strcmp(a, b) == 0;
}

// First record with the name; the walk includes records up to the end record (whose name is
// empty in the value table, so an empty name never matches a real entry by accident).
const ParamNameEntry* findByName(const ParamNameEntry* psTable, const char* pszName, bool includeEnd)
{
    for (const ParamNameEntry* p = psTable;; ++p) {
        if (p->ulId == 0 && p->szName[0] == '\0')
            return nullptr;
        if (p->ulId == 0 && !includeEnd)
            return nullptr;
        if (sameName(p->szName, pszName))
            return p;
    }
}

const ParamNameEntry* findById(const ParamNameEntry* psTable, uint32_t ulId)
{
    for (const ParamNameEntry* p = psTable; p->ulId != 0; ++p) {
        if (p->ulId == ulId)
            return p;
    }
    return nullptr;
}

// The name of an id in a table, or null and the miss status when the table lacks it.
ZnxStatus nameOf(const char** ppszName, const ParamNameEntry* psTable, uint32_t ulId, ZnxStatus missing)
{
    if (ppszName == nullptr)
        return ZNX_STATUS_BAD_PARAMETER;
    const ParamNameEntry* p = findById(psTable, ulId);
    *ppszName = p ? p->szName : nullptr;
    return p ? ZNX_STATUS_OK : missing;
}

} // namespace

ZnxStatus ZNX_ParamDesc2Enum(uint32_t* pulParam, const char* pszName, ErrInfo* psErrInfo)
{
    if (pulParam == nullptr) {
        VHL_ErrInfoReport(psErrInfo, "ZNX_ParamDesc2Enum", ZNX_STATUS_BAD_PARAMETER,
                          "NULL ParamEnum Pointer");
        return ZNX_STATUS_BAD_PARAMETER;
    }
    const ParamNameEntry* p = pszName ? findByName(g_asSxnParamNames, pszName, false) : nullptr;
    if (p == nullptr) {
        VHL_ErrInfoReport(psErrInfo, "ZNX_ParamDesc2Enum", ZNX_STATUS_FILE_INVALID,
                          "Invalid Parameter (%s) in Configuration File", pszName ? pszName : "");
        return ZNX_STATUS_FILE_INVALID;
    }
    *pulParam = p->ulId;
    return ZNX_STATUS_OK;
}

ZnxStatus ZNX_ParamValueDesc2Enum(int32_t* plValue, const char* pszName, ErrInfo* psErrInfo)
{
    if (plValue == nullptr) {
        VHL_ErrInfoReport(psErrInfo, "ZNX_ParamValueDesc2Enum", ZNX_STATUS_BAD_PARAMETER,
                          "NULL peParamValueEnum Pointer");
        return ZNX_STATUS_BAD_PARAMETER;
    }
    // The value table's last named record is ZNX_IO_METHOD_WRITE with the value 0: a match is
    // decided by finding the record, not by its value.
    const ParamNameEntry* p =
        (pszName && pszName[0] != '\0') ? findByName(g_asSxnValueNames, pszName, true) : nullptr;
    if (p == nullptr) {
        VHL_ErrInfoReport(psErrInfo, "ZNX_ParamValueDesc2Enum", ZNX_STATUS_FILE_INVALID,
                          "Invalid Parameter Value (%s) in Configuration File", pszName ? pszName : "");
        return ZNX_STATUS_FILE_INVALID;
    }
    *plValue = static_cast<int32_t>(p->ulId);
    return ZNX_STATUS_OK;
}

ZnxStatus ZNX_ParamEnum2Desc(const char** ppszName, uint32_t ulParam)
{
    return nameOf(ppszName, g_asSxnParamNames, ulParam, ZNX_STATUS_BAD_ARGUMENT);
}

ZnxStatus ZNX_ParamValueEnum2Desc(const char** ppszName, uint32_t ulValue)
{
    return nameOf(ppszName, g_asSxnValueNames, ulValue, ZNX_STATUS_BAD_VALUE);
}

ZnxStatus ZNX_IntrptEnum2Desc(const char** ppszName, uint32_t ulBit)
{
    return nameOf(ppszName, g_asSxnInterruptNames, ulBit, ZNX_STATUS_BAD_ARGUMENT);
}

ZnxStatus SXN_AcquireOpName(const char** ppszName, uint32_t ulOp)
{
    return nameOf(ppszName, g_asSxnAcquireNames, ulOp, ZNX_STATUS_BAD_ARGUMENT);
}

ZnxStatus ZNX_DescCompare(const char* pszA, const char* pszB, int32_t* plResult)
{
    if (pszA == nullptr || pszB == nullptr || plResult == nullptr)
        return ZNX_STATUS_BAD_PARAMETER;
    *plResult = sameName(pszA, pszB) ? 0 : -1;
    return ZNX_STATUS_OK;
}

bool SXN_IoMethodValid(uint32_t ulMethod)
{
    switch (ulMethod) {
    case 0x00:
    case 0x01:
    case 0x02:
    case 0x04:
    case 0x05:
    case 0x06:
    case 0x08:
    case 0x09:
    case 0x0A:
        return true;
    default:
        return ulMethod >= 0x10 && ulMethod <= 0x2D;
    }
}
