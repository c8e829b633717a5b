// The probe values a configuration load writes through a feature's text interface read the same in
// every locale, also where the program made a comma-decimal locale its streams' global one.
#include "config/ProbeValues.h"

#include <GenApi/GenApi.h>

#include <gtest/gtest.h>

#include <clocale>
#include <locale>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

const char* kProbeDescription = R"(<?xml version="1.0" encoding="utf-8"?>
<RegisterDescription ModelName="ProbeTest" VendorName="Varnholt" StandardNameSpace="None"
  SchemaMajorVersion="1" SchemaMinorVersion="1" SchemaSubMinorVersion="0"
  MajorVersion="1" MinorVersion="0" SubMinorVersion="0" ProductGuid="0" VersionGuid="0"
  xmlns="http://www.genicam.org/GenApi/Version_1_1">
  <Category Name="Root" NameSpace="Standard"><pFeature>Gain</pFeature><pFeature>Width</pFeature></Category>
  <Float Name="Gain"><Value>1.25</Value><Min>0</Min><Max>12.5</Max></Float>
  <Integer Name="Width"><Value>1000</Value><Min>0</Min><Max>40000</Max></Integer>
  <Port Name="Port"/>
</RegisterDescription>
)";

// Makes a locale the global one of the program's streams (and with it, of the C library) for its life,
// and restores both as they were.
class GlobalLocale {
public:
    explicit GlobalLocale(const std::locale& locale)
        : c_(std::setlocale(LC_ALL, nullptr)), cpp_(std::locale::global(locale))
    {
    }
    ~GlobalLocale()
    {
        std::locale::global(cpp_);
        std::setlocale(LC_ALL, c_.c_str());
    }
    GlobalLocale(const GlobalLocale&) = delete;
    GlobalLocale& operator=(const GlobalLocale&) = delete;

private:
    std::string c_;
    std::locale cpp_;
};

TEST(ProbeValues, NumbersKeepThePointAndNoGroupsUnderACommaLocale)
{
    GenApi::CNodeMapRef map;
    {
        // The description is read as the program reads it in the C locale: what differs is the probe only.
        const GlobalLocale c(std::locale::classic());
        map._LoadXMLFromString(kProbeDescription);
    }
    std::locale comma;
    // scripts/deps generates the locale; without it this row would prove nothing.
    ASSERT_NO_THROW(comma = std::locale("de_DE.UTF-8")) << "the locale de_DE.UTF-8 is not installed";
    const GlobalLocale global(comma);

    EXPECT_EQ(configprobe::ProbeValue(map._GetNode("Gain")), std::optional<std::string>("2.5"));
    EXPECT_EQ(configprobe::AlternativeValues(map._GetNode("Gain")),
              (std::vector<std::string>{"2.5", "0.625", "12.5", "0"}));
    EXPECT_EQ(configprobe::ProbeValue(map._GetNode("Width")), std::optional<std::string>("2000"));
}

} // namespace
