// GenTL's answer protocol as the fixture producers give it: a null buffer asks for the size, a
// buffer too small is refused, otherwise the value is copied and its size reported.
#pragma once

#include "GenTL.h"

#include <cstring>
#include <string>

namespace fixture {

inline GenTL::GC_ERROR Answer(const void* value, size_t size, GenTL::INFO_DATATYPE type,
                              GenTL::INFO_DATATYPE* piType, void* pBuffer, size_t* piSize)
{
    if (!piSize)
        return GenTL::GC_ERR_INVALID_PARAMETER;
    if (piType)
        *piType = type;
    if (!pBuffer) {
        *piSize = size;
        return GenTL::GC_ERR_SUCCESS;
    }
    if (*piSize < size)
        return GenTL::GC_ERR_BUFFER_TOO_SMALL;
    std::memcpy(pBuffer, value, size);
    *piSize = size;
    return GenTL::GC_ERR_SUCCESS;
}

inline GenTL::GC_ERROR AnswerText(const std::string& text, GenTL::INFO_DATATYPE* piType, void* pBuffer,
                                  size_t* piSize)
{
    return Answer(text.c_str(), text.size() + 1, GenTL::INFO_DATATYPE_STRING, piType, pBuffer, piSize);
}

inline GenTL::GC_ERROR AnswerFlag(bool flag, GenTL::INFO_DATATYPE* piType, void* pBuffer, size_t* piSize)
{
    const GenTL::bool8_t value = flag ? 1 : 0;
    return Answer(&value, 1, GenTL::INFO_DATATYPE_BOOL8, piType, pBuffer, piSize);
}

template <class T>
GenTL::GC_ERROR AnswerValue(const T& value, GenTL::INFO_DATATYPE type, GenTL::INFO_DATATYPE* piType,
                            void* pBuffer, size_t* piSize)
{
    return Answer(&value, sizeof value, type, piType, pBuffer, piSize);
}

} // namespace fixture
