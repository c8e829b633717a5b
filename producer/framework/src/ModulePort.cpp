// Module port helpers shared by the system, interface, device and data-stream ports.
#include "ModulePort.h"

#include "FormatString.h"
#include "Helper.h"
#include "ModuleFile.h"
#include "ProductIdentity.h"
#include "RegisterMap.h"
#include "TLErrors.h"

#include <cstring>
#include <vector>

namespace GenICam_GenTL {
namespace Client {

// Builds the answers a module port gives about itself and puts its GenICam description into its
// register map. The text from LocalURL is what AnswerURL copies out and AnswerPortURLInfo reports.
// The two PORT_INFO functions return false for a command they do not know, so a port can try one
// after the other and then its own cases. LoadDescription has to come before AddDescription, which
// relies on the padded length computed there. No state is kept between calls.
std::string LocalURL(const char* fileName, uint64_t address, uint32_t length)
{
    char text[512];
    // For example, file "a.xml", address 0x700 and length 0x1234 give "Local:a.xml;700;1234".
    std::snprintf(text, sizeof text, "Local:%s;%llx;%x", fileName, static_cast<unsigned long long>(address),
                  length);
    return text;
}

void AnswerURL(const std::string& url, char* pBuffer, size_t* piSize)
{
    if (piSize == nullptr)
        TL_THROW(invalidparameter_error, "GetURL", "Invalid Buffer Size");
    // The terminating zero counts: a text of 3 characters needs 4 bytes.
    const size_t needed = url.size() + 1;
    if (pBuffer != nullptr) {
        // The needed size is stored before the throw, so the caller can retry with a large enough
        // buffer.
        if (*piSize < needed) {
            *piSize = needed;
            TL_THROW(invalidparameter_error, "GetURL", "Invalid Buffer Size");
        }
        std::memcpy(pBuffer, url.c_str(), needed);
    }
    *piSize = needed;
}

void AnswerPortURLInfo(const std::string& url, uint32_t index, int32_t cmd, INFO_DATATYPE* piType,
                       void* pBuffer, size_t* piSize, const char* badCommandFormat)
{
    // Each port has one URL, so index 0 is the only valid one.
    if (index != 0)
        TL_THROW(invalidparameter_error, "GetPortURLInfo",
                 FormatString("URL Index %ld is out of range", static_cast<long>(index)));
    switch (cmd) {
    case URL_INFO_URL:
        SetReturnParam(pBuffer, piSize, piType, url);
        return;
    case URL_INFO_SCHEMA_VER_MAJOR:
    // Major and minor share one answer because the schema version is 1.1.
    case URL_INFO_SCHEMA_VER_MINOR:
        SetReturnParam(pBuffer, piSize, piType, int32_t{1});
        return;
    case URL_INFO_FILE_VER_MAJOR:
        SetReturnParam(pBuffer, piSize, piType, static_cast<int32_t>(GetXmlVersionMajor()));
        return;
    case URL_INFO_FILE_VER_MINOR:
        SetReturnParam(pBuffer, piSize, piType, static_cast<int32_t>(GetXmlVersionMinor()));
        return;
    case URL_INFO_FILE_VER_SUBMINOR:
        SetReturnParam(pBuffer, piSize, piType, static_cast<int32_t>(GetXmlVersionSubMinor()));
        return;
    default:
        // The caller's text is used as a printf format with one unsigned argument, so it must hold
        // exactly one matching conversion.
        TL_THROW(invalidparameter_error, "GetPortURLInfo",
                 FormatString(badCommandFormat, static_cast<unsigned>(cmd)));
    }
}

bool AnswerSharedPortInfo(int32_t cmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize)
{
    switch (cmd) {
    case PORT_INFO_VENDOR:
        SetReturnParam(pBuffer, piSize, piType, GetTLVendorName());
        return true;
    case PORT_INFO_MODEL:
        SetReturnParam(pBuffer, piSize, piType, GetTLID());
        return true;
    case PORT_INFO_LITTLE_ENDIAN:
    case PORT_INFO_ACCESS_READ:
    case PORT_INFO_ACCESS_WRITE:
        SetReturnParam(pBuffer, piSize, piType, true);
        return true;
    case PORT_INFO_BIG_ENDIAN:
    case PORT_INFO_ACCESS_NA:
    case PORT_INFO_ACCESS_NI:
        SetReturnParam(pBuffer, piSize, piType, false);
        return true;
    case PORT_INFO_VERSION:
        SetReturnParam(pBuffer, piSize, piType, GetFileVersionString());
        return true;
    default:
        // Nothing has been written to the output parameters at this point, so the caller can go on
        // to other commands.
        return false;
    }
}

bool AnswerModulePortInfo(int32_t cmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize,
                          const std::string& id, const std::string& tlType, const char* module,
                          const char* portName)
{
    switch (cmd) {
    case PORT_INFO_ID:
        SetReturnParam(pBuffer, piSize, piType, id);
        return true;
    case PORT_INFO_TLTYPE:
        SetReturnParam(pBuffer, piSize, piType, tlType);
        return true;
    case PORT_INFO_MODULE:
        // Building the string requires a non-null pointer; the same holds for portName below.
        SetReturnParam(pBuffer, piSize, piType, std::string(module));
        return true;
    case PORT_INFO_PORTNAME:
        SetReturnParam(pBuffer, piSize, piType, std::string(portName));
        return true;
    default:
        return false;
    }
}

void ThrowNoEvents(const char* function, int32_t eventType)
{
    // The error carries the calling method's name, while file and line are those of this helper.
    throw notimplemented_error(FormatString("Event ID %ld not implemented", static_cast<long>(eventType)),
                               std::string("GenICam_GenTL::Client::") + function, __FILE__, __LINE__);
}

Description LoadDescription(const char* typeName, int id)
{
    // The result points at the embedded bytes and copies nothing. Sizes 9 to 11 pad to 12, and
    // size 8 also becomes 12 because a full word of zeros is added.
    const Resource r = LoadModuleResource(typeName, id);
    Description d{r.data, r.size, 0};
    // At least one zero byte always follows the text.
    d.paddedLength = static_cast<uint32_t>(r.size % 4 == 0 ? r.size + 4 : (r.size + 3) / 4 * 4);
    return d;
}

void AddDescription(CRegisterMap& map, uint64_t address, const Description& description)
{
    // The zero fill supplies the padding. The map stores the words by value, so this buffer may go
    // when the function returns.
    std::vector<uint8_t> padded(description.paddedLength, 0);
    std::memcpy(padded.data(), description.data, description.size);
    map.AddRegisterBlock(address, RO, padded.data(), padded.size());
}

} // namespace Client
} // namespace GenICam_GenTL
