// SetReturnParam family: the one place where information answers are written for the caller.
#include "Helper.h"

#include "TLErrors.h"

#include <cstring>

namespace GenICam_GenTL {
namespace Client {

namespace {

// `minimum` is the smallest buffer that takes the value (a truth value accepts any non-zero size).
void answer(const char* function, void* pBuffer, size_t* piSize, INFO_DATATYPE* piType, INFO_DATATYPE type,
            const void* pSource, size_t needed, size_t minimum)
{
    // The qualified name is made only for a failure: an answer given frame after frame allocates nothing.
    auto fail = [function](const char* text, int line) {
        throw invalidparameter_error(text, std::string("GenICam_GenTL::Client::") + function, __FILE__, line);
    };
    if (piSize == nullptr)
        fail("Invalid Size.", __LINE__);
    if (piType == nullptr)
        fail("Invalid Type.", __LINE__);
    *piType = type;
    if (pBuffer != nullptr) {
        if (*piSize < minimum)
            fail("Invalid Buffer Size.", __LINE__);
        if (needed > 0)
            std::memcpy(pBuffer, pSource, needed);
    }
    *piSize = needed;
}

template <typename T>
void answerValue(void* pBuffer, size_t* piSize, INFO_DATATYPE* piType, INFO_DATATYPE type, T value)
{
    answer("SetReturnParam", pBuffer, piSize, piType, type, &value, sizeof value, sizeof value);
}

} // namespace

void SetReturnParam(void* pBuffer, size_t* piSize, INFO_DATATYPE* piType, const std::string& value)
{
    answer("SetReturnParam", pBuffer, piSize, piType, INFO_DATATYPE_STRING, value.c_str(), value.size() + 1,
           value.size() + 1);
}

void SetReturnParam(void* pBuffer, size_t* piSize, INFO_DATATYPE* piType, int32_t value)
{
    answerValue(pBuffer, piSize, piType, INFO_DATATYPE_INT32, value);
}

void SetReturnParam(void* pBuffer, size_t* piSize, INFO_DATATYPE* piType, uint32_t value)
{
    answerValue(pBuffer, piSize, piType, INFO_DATATYPE_UINT32, value);
}

void SetReturnParam(void* pBuffer, size_t* piSize, INFO_DATATYPE* piType, uint64_t value)
{
    answerValue(pBuffer, piSize, piType, INFO_DATATYPE_UINT64, value);
}

void SetReturnParam(void* pBuffer, size_t* piSize, INFO_DATATYPE* piType, bool value)
{
    const uint8_t byte = value ? 1 : 0;
    answer("SetReturnParam", pBuffer, piSize, piType, INFO_DATATYPE_BOOL8, &byte, 1, 1);
}

void SetReturnParamSize_t(void* pBuffer, size_t* piSize, INFO_DATATYPE* piType, size_t value)
{
    const uint64_t wide = value;
    answer("SetReturnParamSize_t", pBuffer, piSize, piType, INFO_DATATYPE_SIZET, &wide, sizeof wide,
           sizeof wide);
}

void SetReturnParam(void* pBuffer, size_t* piSize, INFO_DATATYPE* piType, INFO_DATATYPE type,
                    const void* pSource, size_t count)
{
    answer("SetReturnParam", pBuffer, piSize, piType, type, pSource, count, count);
}

} // namespace Client
} // namespace GenICam_GenTL
