// What the producer configuration editor adds to the registry layer: value records made from a
// number or a text, and a value reference (a key and a value name) to read and write through.
#pragma once

#include "RegKey.h"
#include "RegValue.h"

#include <string>

namespace producerconfig {

// REG_DWORD, the number's 4 bytes (little-endian, as the registry keeps them).
regkey::RegValue DwordValue(uint32_t number);
// REG_SZ (REG_EXPAND_SZ on request) with the text's bytes. The registry stand-in keeps strings
// without their terminating NUL, so none is stored.
regkey::RegValue TextValue(const std::string& text, bool expand = false);

class RegValueRef {
public:
    RegValueRef(regkey::RegKey& key, std::string name) : key_(key), name_(std::move(name)) {}
    // A new record filled by the layer's read (empty when the value is missing).
    regkey::RegValue Read() const;
    // The layer's read status of the last Read.
    regkey::LONG LastReadStatus() const { return lastRead_; }
    regkey::LONG Write(const regkey::RegValue& value) { return key_.WriteValue(name_, value); }

private:
    regkey::RegKey& key_;
    std::string name_;
    mutable regkey::LONG lastRead_ = regkey::ERROR_SUCCESS;
};

} // namespace producerconfig
