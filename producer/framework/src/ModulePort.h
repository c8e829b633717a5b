// What the four module ports answer alike: the Local: URL of their description and its URL info.
#pragma once

#include "GenTLHeader.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace GenICam_GenTL {
namespace Client {

class CRegisterMap;

// "Local:<file>;<address>;<length>" in lower-case hexadecimal: the standard's local form, which
// consumers split at ';' into exactly three fields (no final ';').
std::string LocalURL(const char* fileName, uint64_t address, uint32_t length);

// Copies the URL out: a size query without a buffer, "Invalid Buffer Size" when it does not fit.
// The size answered is always the text's length and its terminating zero.
void AnswerURL(const std::string& url, char* pBuffer, size_t* piSize);

// URL_INFO answers of URL index 0; an unsupported command throws `badCommandFormat` with it.
void AnswerPortURLInfo(const std::string& url, uint32_t index, int32_t cmd, INFO_DATATYPE* piType,
                       void* pBuffer, size_t* piSize, const char* badCommandFormat);

// The PORT_INFO answers that the system and interface ports share: vendor and model of the
// producer, the six flags (little endian, readable and writable) and the file version. False
// when `cmd` is none of them.
bool AnswerSharedPortInfo(int32_t cmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize);

// The PORT_INFO answers that name the module: its id, TL type, module kind and port name. False when
// `cmd` is none of them.
bool AnswerModulePortInfo(int32_t cmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize,
                          const std::string& id, const std::string& tlType, const char* module,
                          const char* portName);

// Modules without events refuse every event type: "Event ID %ld not implemented".
[[noreturn]] void ThrowNoEvents(const char* function, int32_t eventType);

// Loads a description into a map: pads it, presizes the map and returns the padded length; the
// caller registers its own registers and then the XML block through AddDescription.
struct Description {
    const uint8_t* data = nullptr;
    size_t size = 0;
    uint32_t paddedLength = 0;
};
Description LoadDescription(const char* typeName, int id);
void AddDescription(CRegisterMap& map, uint64_t address, const Description& description);

} // namespace Client
} // namespace GenICam_GenTL
