// The tree fixture's register-access service, as a CoaXPress device of the maker's producer offers
// it: address, length, command and data-array registers in the device module's register space, and
// behind them a camera and a frame-grabber register space that tests fill and read back directly.
// Writing the command register carries out the access the other three describe. Shared by the
// fixture and the tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace fixture {

// Where the service's registers sit in the device module's register space (the description is at
// 0x1000, after them).
constexpr uint64_t kRegisterAddressReg = 0x100;
constexpr uint64_t kRegisterLengthReg = 0x104;
constexpr uint64_t kRegisterCommandReg = 0x108;
constexpr uint64_t kRegisterDataArray = 0x200;
constexpr uint32_t kRegisterDataMax = 1024;

// One command the service carried out (or refused: an unknown letter moves nothing).
struct RegisterCommand {
    uint32_t letter = 0;
    uint32_t address = 0;
    uint32_t length = 0;
};

// The two register spaces behind the service. Bytes never written read as zero; addresses run over
// the whole 32-bit range.
struct RegisterSpaces {
    std::mutex mutex;
    std::map<uint64_t, uint8_t> camera;
    std::map<uint64_t, uint8_t> grabber;
    std::vector<RegisterCommand> commands;

    void Put(std::map<uint64_t, uint8_t>& space, uint64_t address, const std::vector<uint8_t>& bytes)
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (size_t i = 0; i < bytes.size(); ++i)
            space[address + i] = bytes[i];
    }
    std::vector<uint8_t> Get(std::map<uint64_t, uint8_t>& space, uint64_t address, size_t count)
    {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<uint8_t> bytes(count, 0);
        for (size_t i = 0; i < count; ++i) {
            auto it = space.find(address + i);
            if (it != space.end())
                bytes[i] = it->second;
        }
        return bytes;
    }
    std::vector<RegisterCommand> Commands()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return commands;
    }
};

inline uint32_t RegisterWord(const std::vector<uint8_t>& registers, uint64_t address)
{
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | registers[address + static_cast<uint64_t>(i)];
    return value;
}

// Carries out the command the device module's registers now hold: "R" and "G" copy from the camera
// or frame-grabber space into the data array, "W" and "S" from the data array into it.
inline void RunRegisterCommand(RegisterSpaces& spaces, std::vector<uint8_t>& registers)
{
    RegisterCommand command;
    command.letter = RegisterWord(registers, kRegisterCommandReg);
    command.address = RegisterWord(registers, kRegisterAddressReg);
    command.length = RegisterWord(registers, kRegisterLengthReg);
    std::lock_guard<std::mutex> lock(spaces.mutex);
    spaces.commands.push_back(command);
    if (command.length < 1 || command.length > kRegisterDataMax)
        return;
    std::map<uint64_t, uint8_t>* space = nullptr;
    bool read = false;
    switch (command.letter) {
    case 'R':
        read = true;
        space = &spaces.camera;
        break;
    case 'W':
        space = &spaces.camera;
        break;
    case 'G':
        read = true;
        space = &spaces.grabber;
        break;
    case 'S':
        space = &spaces.grabber;
        break;
    default:
        return;
    }
    for (uint32_t i = 0; i < command.length; ++i) {
        const uint64_t at = uint64_t{command.address} + i;
        uint8_t& data = registers[kRegisterDataArray + i];
        if (read) {
            auto it = space->find(at);
            data = it == space->end() ? 0 : it->second;
        } else {
            (*space)[at] = data;
        }
    }
}

// The device description of the service: the four features over the registers above. The data
// array is cached as GenApi caches registers by default, so a reader has to bypass the cache to see
// what a command put there.
inline const char* kRegisterAccessDescription = R"(<?xml version="1.0" encoding="utf-8"?>
<RegisterDescription ModelName="FixtureCxp" VendorName="Varnholt" StandardNameSpace="None"
  SchemaMajorVersion="1" SchemaMinorVersion="1" SchemaSubMinorVersion="0"
  MajorVersion="1" MinorVersion="0" SubMinorVersion="0" ProductGuid="0" VersionGuid="0"
  xmlns="http://www.genicam.org/GenApi/Version_1_1">
  <Category Name="Root" NameSpace="Standard">
    <pFeature>ZNX_Register_Address</pFeature>
    <pFeature>ZNX_Register_Data_Array</pFeature>
    <pFeature>ZNX_Register_Data_Length</pFeature>
    <pFeature>ZNX_Register_Command</pFeature>
  </Category>
  <IntReg Name="ZNX_Register_Address"><Visibility>Invisible</Visibility><Address>0x100</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort><Sign>Unsigned</Sign><Endianess>LittleEndian</Endianess></IntReg>
  <IntReg Name="ZNX_Register_Data_Length_Reg"><Visibility>Invisible</Visibility><Address>0x104</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort><Cachable>NoCache</Cachable><Sign>Unsigned</Sign><Endianess>LittleEndian</Endianess></IntReg>
  <Integer Name="ZNX_Register_Data_Length"><Visibility>Invisible</Visibility><pValue>ZNX_Register_Data_Length_Reg</pValue><Min>1</Min><Max>1024</Max></Integer>
  <Register Name="ZNX_Register_Data_Array"><Visibility>Invisible</Visibility><Address>0x200</Address><pLength>ZNX_Register_Data_Length_Reg</pLength><AccessMode>RW</AccessMode><pPort>Device</pPort></Register>
  <IntReg Name="ZNX_Register_Command"><Visibility>Invisible</Visibility><Address>0x108</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort><Sign>Unsigned</Sign><Endianess>LittleEndian</Endianess></IntReg>
  <Port Name="Device"/>
</RegisterDescription>
)";

} // namespace fixture
