// Small GenICam descriptions of a module's events for the event managers' tests.
#pragma once

#include <string>

namespace capturetest {

struct EventDescription {
    bool selector = true;     // EventSelector present
    bool notification = true; // EventNotification present
    bool once = true;         // EventNotification has its "Once" entry
};

// Events FrameLost (with a selector entry and documentation) and Test (with an entry without
// one); EventNotification offers Off, On, Once and an entry "Maybe" that no manager knows.
inline std::string EventXml(const EventDescription& d)
{
    std::string xml = R"(<?xml version="1.0" encoding="utf-8"?>
<RegisterDescription ModelName="Events" VendorName="Varnholt" StandardNameSpace="None"
  SchemaMajorVersion="1" SchemaMinorVersion="1" SchemaSubMinorVersion="0"
  MajorVersion="1" MinorVersion="0" SubMinorVersion="0" ProductGuid="0" VersionGuid="0"
  xmlns="http://www.genicam.org/GenApi/Version_1_1">
  <Category Name="Root" NameSpace="Standard"><pFeature>EventControl</pFeature></Category>
  <Category Name="EventControl">
    <pFeature>EventFrameLostData</pFeature>
    <pFeature>EventTestData</pFeature>
  </Category>
  <Category Name="EventFrameLostData"><pFeature>EventFrameLost</pFeature></Category>
  <Category Name="EventTestData"><pFeature>EventTest</pFeature></Category>
  <Integer Name="EventFrameLost"><DisplayName>Frame Lost</DisplayName><Value>0</Value></Integer>
  <Integer Name="EventTest"><Value>0</Value></Integer>
)";
    if (d.selector)
        xml += R"(  <Enumeration Name="EventSelector">
    <EnumEntry Name="FrameLost"><Description>A frame was lost. Warning: check the &lt;buffers&gt; &amp; "%1". Then retry.</Description><Value>1</Value></EnumEntry>
    <EnumEntry Name="Test"><Value>2</Value></EnumEntry>
    <Value>1</Value>
  </Enumeration>
)";
    if (d.notification) {
        xml += R"(  <Enumeration Name="EventNotification">
    <EnumEntry Name="Off"><Value>0</Value></EnumEntry>
    <EnumEntry Name="On"><Value>1</Value></EnumEntry>
)";
        if (d.once)
            xml += R"(    <EnumEntry Name="Once"><Value>2</Value></EnumEntry>
)";
        xml += R"(    <EnumEntry Name="Maybe"><Value>3</Value></EnumEntry>
    <pValue>NotificationValue</pValue>
  </Enumeration>
)";
        xml +=
            d.selector
                ? R"(  <Integer Name="NotificationValue"><pIndex>EventSelector</pIndex><ValueIndexed Index="1">0</ValueIndexed><ValueIndexed Index="2">0</ValueIndexed><ValueDefault>0</ValueDefault></Integer>
)"
                : R"(  <Integer Name="NotificationValue"><Value>0</Value></Integer>
)";
    }
    xml += "</RegisterDescription>\n";
    return xml;
}

} // namespace capturetest
