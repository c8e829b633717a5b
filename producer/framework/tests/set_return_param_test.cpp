// Typed answers: data type, needed size, and what a too-small buffer leaves behind.
#include "Helper.h"
#include "TLErrors.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

using namespace GenICam_GenTL::Client;

namespace {

using Answer = std::function<void(void*, size_t*, INFO_DATATYPE*)>;

// Runs the SetReturnParam overloads and SetReturnParamSize_t through one table, each row wrapped
// in a callable of the same shape. A row goes through a size query with a null buffer, a call with
// an exact buffer and, where possible, one with a buffer a byte short. The size is read as the
// room offered and written as the room needed, so it is set again before each call. The last test
// covers null pointers and an empty raw answer.
TEST(SetReturnParam, TypesSizesAndBuffersAsATable)
{
    struct Case {
        const char* what;
        Answer answer;
        INFO_DATATYPE type;
        size_t needed;
    } cases[] = {
        {"text", [](void* b, size_t* s, INFO_DATATYPE* t) { SetReturnParam(b, s, t, std::string("abc")); },
         INFO_DATATYPE_STRING, 4},
        {"int32", [](void* b, size_t* s, INFO_DATATYPE* t) { SetReturnParam(b, s, t, int32_t{-5}); },
         INFO_DATATYPE_INT32, 4},
        {"uint32", [](void* b, size_t* s, INFO_DATATYPE* t) { SetReturnParam(b, s, t, uint32_t{5}); },
         INFO_DATATYPE_UINT32, 4},
        {"uint64", [](void* b, size_t* s, INFO_DATATYPE* t) { SetReturnParam(b, s, t, uint64_t{5}); },
         INFO_DATATYPE_UINT64, 8},
        {"size_t", [](void* b, size_t* s, INFO_DATATYPE* t) { SetReturnParamSize_t(b, s, t, 5); },
         INFO_DATATYPE_SIZET, 8},
        {"bool", [](void* b, size_t* s, INFO_DATATYPE* t) { SetReturnParam(b, s, t, true); },
         INFO_DATATYPE_BOOL8, 1},
        {"raw",
         [](void* b, size_t* s, INFO_DATATYPE* t) {
             SetReturnParam(b, s, t, INFO_DATATYPE_BUFFER, "xyz", 3);
         },
         INFO_DATATYPE_BUFFER, 3},
    };
    for (const Case& c : cases) {
        // Not a type any row expects, so a match below proves that the call wrote it.
        INFO_DATATYPE type = -1;
        // With a null buffer the 100 is ignored and replaced by the needed size.
        size_t size = 100;
        c.answer(nullptr, &size, &type);
        EXPECT_EQ(type, c.type) << c.what;
        EXPECT_EQ(size, c.needed) << c.what << ": a size query";

        uint8_t buffer[16];
        std::memset(buffer, 0xEE, sizeof buffer);
        size = c.needed;
        c.answer(buffer, &size, &type);
        EXPECT_EQ(size, c.needed) << c.what << ": an exact buffer";
        if (c.type == INFO_DATATYPE_STRING) {
            EXPECT_EQ(buffer[c.needed - 1], 0) << "the NUL fills the last byte";
        }

        // The bool row is left out: one byte less than its single byte would offer a size of 0.
        if (c.needed > 1) {
            std::memset(buffer, 0xEE, sizeof buffer);
            size = c.needed - 1;
            try {
                c.answer(buffer, &size, &type);
                // Records the failure and goes on, so the remaining rows are still tried.
                ADD_FAILURE() << c.what;
            } catch (const invalidparameter_error& e) {
                EXPECT_STREQ(e.what(), "Invalid Buffer Size.");
            }
            EXPECT_EQ(size, c.needed - 1) << c.what << ": the size is unchanged";
            // The 0xEE fill shows that the size is checked before the first byte is written.
            EXPECT_EQ(buffer[0], 0xEE) << c.what << ": nothing is copied";
        }
    }
}

TEST(SetReturnParam, NullPointersAndEmptyRawAnswers)
{
    INFO_DATATYPE type = 0;
    size_t size = 4;
    // A null buffer alone is a size query, but the size and type pointers are required even then.
    EXPECT_THROW(SetReturnParam(nullptr, nullptr, &type, int32_t{1}), invalidparameter_error);
    EXPECT_THROW(SetReturnParam(nullptr, &size, nullptr, int32_t{1}), invalidparameter_error);
    uint8_t buffer[4];
    size = 4;
    // A null source is accepted here together with a length of 0.
    SetReturnParam(buffer, &size, &type, INFO_DATATYPE_BUFFER, nullptr, 0);
    EXPECT_EQ(size, 0u) << "a raw answer of 0 bytes reports 0 whatever was offered";
    EXPECT_EQ(type, INFO_DATATYPE_BUFFER);
}

} // namespace
