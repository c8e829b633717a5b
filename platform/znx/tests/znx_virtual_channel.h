// The channel the core library's run tests drive: the first channel of the one virtual board, with
// a Camera Link camera behind it.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "vh_registry.h"
#include "vh_virtual_board.h"
#include "znx.h"

// The first `boards` virtual boards, each with a Camera Link camera on its first `cameras` channels.
inline void ConfigureVirtualCameraLinkBoards(int boards, int cameras)
{
    for (int b = 0; b < boards; ++b) {
        auto key = vhreg::Key::create(vhreg::Hive::LocalMachine,
                                      std::string(vhkd::kVirtualBoardKey) + "\\Board" + std::to_string(b));
        ASSERT_TRUE(key);
        key->setMultiString("Cameras", std::vector<std::string>(cameras, "CameraLink"));
    }
    vhkd::vboard::reload();
}

// The one virtual board, with a Camera Link camera on each of its first `cameras` channels.
inline void ConfigureVirtualCameraLinkBoard(int cameras)
{
    ConfigureVirtualCameraLinkBoards(1, cameras);
}

// Creates `h` and opens it on a channel of that board (call through ASSERT_NO_FATAL_FAILURE).
inline void OpenVirtualChannel(ZnxHandle& h, uint32_t channel)
{
    ASSERT_EQ(ZNX_Create(&h, nullptr), 0u);
    uint32_t board = ZNX_BOARD_NUMBER_1, variant = ZNX_BOARD_DIGITAL;
    ZNX_ParameterSet(h, ZNX_BOARD_NUMBER, &board);
    ZNX_ParameterSet(h, ZNX_CHANNEL_NUMBER, &channel);
    ZNX_ParameterSet(h, ZNX_BOARD_VARIANT, &variant);
    ASSERT_EQ(ZNX_Open(h), 0u);
}

// The board with one camera, and `h` open on its first channel.
inline void OpenVirtualCameraLinkChannel(ZnxHandle& h)
{
    ASSERT_NO_FATAL_FAILURE(ConfigureVirtualCameraLinkBoard(1));
    ASSERT_NO_FATAL_FAILURE(OpenVirtualChannel(h, ZNX_CHANNEL_NUMBER_1));
}

// Sets `h` (open) up for a camera of 64 x 32 8-bit pixels that sends a frame only when triggered
// (ZNX_SWTRIG), captured in blocking mode into `buffers` buffers; nothing committed yet. Call through
// ASSERT_NO_FATAL_FAILURE.
inline void SetTriggeredBlockingCamera(ZnxHandle h, uint32_t buffers)
{
    for (auto [p, v] : {std::pair{ZNX_CAM_ACTIVE_XLENGTH, 64u},
                        {ZNX_CAM_ACTIVE_YLENGTH, 32u},
                        {ZNX_ROI_XLENGTH, 64u},
                        {ZNX_ROI_YLENGTH, 32u},
                        {ZNX_BUS_FORMAT, ZNX_BUS_FORMAT_MONO8},
                        {ZNX_ACQ_BLOCKING, 1u},
                        {ZNX_CAMTRIG_SRC, ZNX_CAMTRIG_SRC_SWTRIG_CHX},
                        {ZNX_ACQ_NUM_BUFFERS, buffers}}) {
        uint64_t value = v;
        ASSERT_EQ(ZNX_ParameterSet(h, p, &value), 0u) << std::hex << p;
    }
}
