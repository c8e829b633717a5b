// The first rows of a device tree that fixtures work on (its producer, interface, device and
// stream). A tree that lacks one, as after a refresh that listed no device, ends the test as a
// failure with a word of what it lacks: the exception fails the test wherever a fixture asked, in
// its set-up or in a test's body, and no caller goes on with a null row.
#pragma once

#include "CoreApp/Model/GenTLItemDevice.h"
#include "CoreApp/Model/GenTLItemStream.h"

#include <QStandardItem>

#include <initializer_list>
#include <stdexcept>
#include <string>

namespace capturetest {

// The row reached from row by going to the first child once per level, each level named for the
// failure.
inline QStandardItem* FirstRowDown(QStandardItem* row, std::initializer_list<const char*> levels)
{
    for (const char* level : levels) {
        row = row != nullptr ? row->child(0) : nullptr;
        if (row == nullptr)
            throw std::runtime_error(std::string("the device tree lists no ") + level +
                                     " (the refresh found no device)");
    }
    return row;
}

// The first device of the tree under root (the model's invisible root).
inline CGenTLItemDevice* FirstDeviceRow(QStandardItem* root)
{
    auto* device = dynamic_cast<CGenTLItemDevice*>(FirstRowDown(root, {"producer", "interface", "device"}));
    if (device == nullptr)
        throw std::runtime_error("the device tree's first device row is not a device");
    return device;
}

inline CGenTLItemStream* FirstStreamRow(CGenTLItemDevice* device)
{
    auto* stream = dynamic_cast<CGenTLItemStream*>(device->child(0));
    if (stream == nullptr)
        throw std::runtime_error("the device tree's first device lists no data stream");
    return stream;
}

} // namespace capturetest
