// IsBoardChannelPresent over the driver-access layer.
#include "BoardChannelPresence.h"

#include "dva.h"

namespace GenICam_GenTL {
namespace Client {

// Probes for a channel by opening the board's enumeration driver and then, through it, the
// channel's DMA child driver; whether that second open succeeds is the answer.
bool IsBoardChannelPresent(uint32_t boardNumber, uint32_t channelIndex)
{
    DvaReqHwInfo hardware{};
    hardware.ulBoardNumber = boardNumber;
    DVA_Drv* board = nullptr;
    if (DVA_OpenEnumDrv(&board, "DVA Enum Driver", &hardware, nullptr) != ZNX_STATUS_OK)
        return false;
    DvaChildRequest request{channelIndex, 0, DVA_CHILD_DMA};
    DVA_Drv* channel = nullptr;
    const bool present =
        DVA_OpenChildDrv(board, &channel, "DVA DMA Driver", &request, &hardware, nullptr) == ZNX_STATUS_OK;
    // The child is closed before the board handle it was opened through.
    if (present)
        DVA_Destroy(&channel);
    DVA_Destroy(&board);
    return present;
}

} // namespace Client
} // namespace GenICam_GenTL
