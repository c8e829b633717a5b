// Typed answers of the information queries: data type, value and needed size, one routine per type.
#pragma once

#include "GenTLHeader.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace GenICam_GenTL {
namespace Client {

// Each writes the data type, copies the value when a buffer is given (the caller's size must hold
// it, or nothing is copied and "Invalid Buffer Size." is thrown) and always sets the needed size.
void SetReturnParam(void* pBuffer, size_t* piSize, INFO_DATATYPE* piType, const std::string& value);
void SetReturnParam(void* pBuffer, size_t* piSize, INFO_DATATYPE* piType, int32_t value);
void SetReturnParam(void* pBuffer, size_t* piSize, INFO_DATATYPE* piType, uint32_t value);
void SetReturnParam(void* pBuffer, size_t* piSize, INFO_DATATYPE* piType, uint64_t value);
void SetReturnParam(void* pBuffer, size_t* piSize, INFO_DATATYPE* piType, bool value);
void SetReturnParamSize_t(void* pBuffer, size_t* piSize, INFO_DATATYPE* piType, size_t value);
// Raw bytes under a type the caller names; exactly `count` bytes are copied.
void SetReturnParam(void* pBuffer, size_t* piSize, INFO_DATATYPE* piType, INFO_DATATYPE type,
                    const void* pSource, size_t count);

} // namespace Client
} // namespace GenICam_GenTL
