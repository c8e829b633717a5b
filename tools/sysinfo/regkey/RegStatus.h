// Windows registry status numbers and access flags that the registry layer answers with.
#pragma once

#include <cstdint>
#include <string>

namespace regkey {

using LONG = int32_t;
using DWORD = uint32_t;
using REGSAM = uint32_t;

constexpr LONG ERROR_SUCCESS = 0;
constexpr LONG ERROR_FILE_NOT_FOUND = 2;
constexpr LONG ERROR_ACCESS_DENIED = 5; // the store could not be read or written
constexpr LONG ERROR_INVALID_PARAMETER = 87;
constexpr LONG ERROR_BAD_NETPATH = 53; // a remote machine: the stand-in has none
constexpr LONG ERROR_MORE_DATA = 234;
constexpr LONG ERROR_INVALID_HANDLE = 6;

constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
constexpr REGSAM KEY_SET_VALUE = 0x0002;
constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr REGSAM KEY_READ = 0x20019;
constexpr REGSAM KEY_WRITE = 0x20006;
constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;
constexpr REGSAM KEY_WOW64_64KEY = 0x0100;
constexpr REGSAM KEY_WOW64_32KEY = 0x0200;

constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_EXPAND_SZ = 2;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;
constexpr DWORD REG_MULTI_SZ = 7;
constexpr DWORD REG_QWORD = 11;

// "The system's text" for a status: for 5 (store not readable or writable) the store's last
// error text when it has one, else the text of the errno that matches the status.
std::string StatusText(LONG status);

} // namespace regkey
