// GenICam descriptions that the consumer tests serve through the fixture's ports.
#pragma once

namespace consumer_test {

// Port "Device": 0x00 Value64 (signed, 8 bytes), 0x10 Name (16 bytes), 0x20 command, 0x24 Enable,
// 0x28 Mode; Hidden is not available; EventFrameLost reads the data of module event 0x8003.
inline const char* kDescription = R"(<?xml version="1.0" encoding="utf-8"?>
<RegisterDescription ModelName="Fixture" VendorName="Varnholt" StandardNameSpace="None"
  SchemaMajorVersion="1" SchemaMinorVersion="1" SchemaSubMinorVersion="0"
  MajorVersion="1" MinorVersion="0" SubMinorVersion="0" ProductGuid="0" VersionGuid="0"
  xmlns="http://www.genicam.org/GenApi/Version_1_1">
  <Category Name="Root" NameSpace="Standard">
    <pFeature>Value64</pFeature>
    <pFeature>Name</pFeature>
    <pFeature>Start</pFeature>
    <pFeature>Enable</pFeature>
    <pFeature>Mode</pFeature>
    <pFeature>EventControl</pFeature>
  </Category>
  <Integer Name="Value64"><pValue>Value64Reg</pValue></Integer>
  <IntReg Name="Value64Reg"><Address>0x0</Address><Length>8</Length><AccessMode>RW</AccessMode><pPort>Device</pPort><Sign>Signed</Sign><Endianess>LittleEndian</Endianess></IntReg>
  <StringReg Name="Name"><Address>0x10</Address><Length>16</Length><AccessMode>RW</AccessMode><pPort>Device</pPort></StringReg>
  <Command Name="Start"><pValue>StartReg</pValue><CommandValue>1</CommandValue></Command>
  <IntReg Name="StartReg"><Address>0x20</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort><Cachable>NoCache</Cachable><Endianess>LittleEndian</Endianess></IntReg>
  <Boolean Name="Enable"><pValue>EnableReg</pValue></Boolean>
  <IntReg Name="EnableReg"><Address>0x24</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort><Endianess>LittleEndian</Endianess></IntReg>
  <Enumeration Name="Mode">
    <EnumEntry Name="Off"><Value>0</Value></EnumEntry>
    <EnumEntry Name="On"><Value>1</Value></EnumEntry>
    <pValue>ModeReg</pValue>
  </Enumeration>
  <IntReg Name="ModeReg"><Address>0x28</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort><Endianess>LittleEndian</Endianess></IntReg>
  <Integer Name="Hidden"><Value>1</Value><pIsAvailable>Zero</pIsAvailable></Integer>
  <Integer Name="Zero"><Value>0</Value></Integer>
  <Category Name="EventControl">
    <pFeature>EventFrameLostData</pFeature>
    <pFeature>EventData</pFeature>
    <pFeature>EventSyncLostDataX</pFeature>
    <pFeature>EventTest</pFeature>
  </Category>
  <Category Name="EventFrameLostData"><pFeature>EventFrameLost</pFeature></Category>
  <Integer Name="EventData"><Value>0</Value></Integer>
  <Integer Name="EventSyncLostDataX"><Value>0</Value></Integer>
  <Integer Name="EventTest"><Value>0</Value></Integer>
  <Integer Name="EventFrameLost"><pValue>EventFrameLostReg</pValue><ImposedAccessMode>RO</ImposedAccessMode></Integer>
  <IntReg Name="EventFrameLostReg"><Address>0</Address><Length>4</Length><AccessMode>RO</AccessMode><pPort>EventFrameLostPort</pPort><Endianess>LittleEndian</Endianess></IntReg>
  <Port Name="EventFrameLostPort"><EventID>8003</EventID></Port>
  <Port Name="Device"/>
</RegisterDescription>
)";

// The smallest description: one integer, no EventControl.
inline const char* kPlainDescription = R"(<?xml version="1.0" encoding="utf-8"?>
<RegisterDescription ModelName="Plain" VendorName="Varnholt" StandardNameSpace="None"
  SchemaMajorVersion="1" SchemaMinorVersion="1" SchemaSubMinorVersion="0"
  MajorVersion="1" MinorVersion="0" SubMinorVersion="0" ProductGuid="0" VersionGuid="0"
  xmlns="http://www.genicam.org/GenApi/Version_1_1">
  <Category Name="Root" NameSpace="Standard"><pFeature>Value64</pFeature></Category>
  <Integer Name="Value64"><pValue>Value64Reg</pValue></Integer>
  <IntReg Name="Value64Reg"><Address>0x0</Address><Length>8</Length><AccessMode>RW</AccessMode><pPort>Device</pPort><Sign>Signed</Sign><Endianess>LittleEndian</Endianess></IntReg>
  <Port Name="Device"/>
</RegisterDescription>
)";

} // namespace consumer_test
