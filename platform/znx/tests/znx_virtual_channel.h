// The channel the core library's run tests drive: the first channel of the one virtual board, with
// a Camera Link camera behind it.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "vh_registry.h"
#include "vh_virtual_board.h"
#include "znx.h"

// Creates `h` and opens it on that channel (call through ASSERT_NO_FATAL_FAILURE).
inline void OpenVirtualCameraLinkChannel(ZnxHandle& h)
{
    auto key =
        vhreg::Key::create(vhreg::Hive::LocalMachine, std::string(vhkd::kVirtualBoardKey) + "\\Board0");
    ASSERT_TRUE(key);
    key->setMultiString("Cameras", {"CameraLink"});
    vhkd::vboard::reload();
    ASSERT_EQ(ZNX_Create(&h, nullptr), 0u);
    uint32_t board = ZNX_BOARD_NUMBER_1, channel = ZNX_CHANNEL_NUMBER_1, variant = ZNX_BOARD_DIGITAL;
    ZNX_ParameterSet(h, ZNX_BOARD_NUMBER, &board);
    ZNX_ParameterSet(h, ZNX_CHANNEL_NUMBER, &channel);
    ZNX_ParameterSet(h, ZNX_BOARD_VARIANT, &variant);
    ASSERT_EQ(ZNX_Open(h), 0u);
}
