// The display library's form of the family: what() gives the composed full text.
#include "ExceptionSource.h"

#include <gtest/gtest.h>

namespace Varnholt {
namespace {

TEST(VHLExceptionComposed, WhatGivesTheFullText)
{
    try {
        throw NotSupportedException("M", "F", "C:\\src\\display", 12);
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "M (function 'F()', file 'display', line 12)");
    }
    const InvalidEnumException e("Unknown parameter", "KDL_ParameterGet", "/src/kdl/", 7);
    EXPECT_STREQ(e.GetDescription(), "Unknown parameter");
    EXPECT_STREQ(e.what(), "Unknown parameter (function 'KDL_ParameterGet()', file '', line 7)");
}

} // namespace
} // namespace Varnholt
