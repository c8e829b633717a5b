// GenTL status to exception class, as one table.
#include "GenTLStatus.h"

#include <gtest/gtest.h>

#include <typeinfo>

namespace Varnholt {
namespace {

// Runs a table of status codes through GenTLStatusClassName and ThrowGenTLStatus and checks that
// both settle on the same exception class. Codes -1002 to -1015 have a class of their own, while
// -1001 and the values outside that range, such as -1016, 0 and the int32_t limits, come out as
// RuntimeException. Each thrown object must also give back its message, function, file and line
// unchanged.
TEST(GenTLStatus, EachStatusThrowsItsClass)
{
    // The type is held by reference because std::type_info cannot be copied; the objects typeid
    // refers to live until the program ends.
    struct Case {
        int32_t status;
        const std::type_info& type;
        const char* name;
    };
    const Case cases[] = {
        {-1001, typeid(RuntimeException), "RuntimeException"},
        {-1002, typeid(NotInitialisedException), "NotInitialisedException"},
        {-1003, typeid(NotImplementedException), "NotImplementedException"},
        {-1004, typeid(ResourceInUseException), "ResourceInUseException"},
        {-1005, typeid(AccessDeniedException), "AccessDeniedException"},
        {-1006, typeid(InvalidHandleException), "InvalidHandleException"},
        {-1007, typeid(InvalidIdException), "InvalidIdException"},
        {-1008, typeid(NoDataException), "NoDataException"},
        {-1009, typeid(InvalidParameterException), "InvalidParameterException"},
        {-1010, typeid(IoException), "IoException"},
        {-1011, typeid(TimeoutException), "TimeoutException"},
        {-1012, typeid(AbortException), "AbortException"},
        {-1013, typeid(InvalidBufferException), "InvalidBufferException"},
        {-1014, typeid(NotAvailableException), "NotAvailableException"},
        {-1015, typeid(InvalidAddressException), "InvalidAddressException"},
        {-1016, typeid(RuntimeException), "RuntimeException"},
        {-1000, typeid(RuntimeException), "RuntimeException"},
        {-10000, typeid(RuntimeException), "RuntimeException"},
        {0, typeid(RuntimeException), "RuntimeException"},
        {1, typeid(RuntimeException), "RuntimeException"},
        {INT32_MIN, typeid(RuntimeException), "RuntimeException"},
        {INT32_MAX, typeid(RuntimeException), "RuntimeException"},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(GenTLStatusClassName(c.status), c.name) << c.status;
        try {
            // Brackets and a line break in the message show that the text is passed on as it
            // stands.
            ThrowGenTLStatus(c.status, "msg [p]\ntext", "CDevice::GetStreamCount", "/src/Device.cpp", 77);
        } catch (const CVHLException& e) {
            // Caught through the base class, typeid still gives the class actually thrown, so a
            // neighbouring or derived class fails here.
            EXPECT_EQ(typeid(e), c.type) << c.status;
            EXPECT_STREQ(e.what(), "msg [p]\ntext");
            EXPECT_STREQ(e.GetFunction(), "CDevice::GetStreamCount");
            EXPECT_STREQ(e.GetFile(), "/src/Device.cpp");
            EXPECT_EQ(e.GetLine(), 77);
            EXPECT_STREQ(e.GetTypeName(), c.name);
        }
    }
}

} // namespace
} // namespace Varnholt
