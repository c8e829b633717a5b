// The texts the fuzz target's camera driver answers with (name, device-identifier templates, XML-ID list).
#pragma once

#include <string>

struct DriverTexts {
    std::string name, templates, xmlIds;
};
DriverTexts& driverTexts();
