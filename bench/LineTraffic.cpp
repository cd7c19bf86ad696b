/*
 * Builds the byte streams of one upgrade in memory, without opening a port, and derives byte
 * counts from them. File-local helpers make single requests, the run of Program blocks and the run
 * of their responses; the public functions join these in line order or add up their sizes. Nothing
 * is cached, so each call builds its frames again.
 */
#include "LineTraffic.h"

#include "SimWire.h"
#include "image/WorkingImage.h"
#include "link/Frames.h"

namespace bench {
namespace {

void Append(TBytes& To, const TBytes& From)
{
    To.insert(To.end(), From.begin(), From.end());
}

TBytes ShortRequest(uint8_t Type)
{
    // The buffer has room for the longest short request; only the Size bytes the builder reports
    // are copied out.
    uint8_t Out[devlink::ShortRequestMaxSize];
    const int32_t Size = devlink::BuildShortRequest(Type, Out, sizeof Out);
    return TBytes(Out, Out + Size);
}

TBytes ProgramBlocks()
{
    TBytes Out;
    uint8_t Frame[devlink::ProgramBlockMaxSize];
    int32_t Pos = 0;
    for (;;) {
        // Pos carries the place in the image from one call to the next, so it is set to 0 only
        // once, before the loop.
        const devlink::TBlockResult Block = devlink::BuildProgramBlock(
            image::BuiltInImage, image::ImageSize, Pos, image::DefaultAddressOffset, Frame, sizeof Frame);
        // Tested before the insert, so the call that reports the end adds no bytes.
        if (Block.ImageEnded)
            break;
        Out.insert(Out.end(), Frame, Frame + Block.Size);
    }
    return Out;
}

TBytes BlockResponses()
{
    TBytes Out;
    for (size_t Block = 0; Block < sim::FlashBlocks; ++Block)
        Append(Out, sim::BuildResponse(sim::StatusOk));
    return Out;
}

}  // namespace

TBytes CommandModeTraffic()
{
    TBytes Out;
    Append(Out, sim::BuildCommand(sim::CmdStartBoot));
    // Six replies in all, three per command; the command-mode benchmark expects exactly this
    // number of good frames.
    Append(Out, sim::BuildReply("NUM_PAIRED_DEV_RESP"));
    Append(Out, sim::BuildReply("BT_STATUS_RESP"));
    Append(Out, sim::BuildReply("READY TO UPGRADE"));
    Append(Out, sim::BuildCommand(sim::CmdUpgrade));
    Append(Out, sim::BuildReply("NUM_PAIRED_DEV_RESP"));
    Append(Out, sim::BuildReply("BT_STATUS_RESP"));
    Append(Out, sim::BuildReply("GOING OFFLINE"));
    return Out;
}

std::vector<TBytes> ResponseTraffic()
{
    std::vector<TBytes> Out;
    // Poll and Erase Flash, then one per flash block, then Start Application: with 40 blocks, 2 +
    // 40 + 1 = 43 frames.
    Out.push_back(sim::BuildResponse(sim::StatusOk));
    Out.push_back(sim::BuildResponse(sim::StatusOk));
    for (size_t Block = 0; Block < sim::FlashBlocks; ++Block)
        Out.push_back(sim::BuildResponse(sim::StatusOk));
    Out.push_back(sim::BuildResponse(sim::StatusOk));
    return Out;
}

TBytes RequestTraffic()
{
    TBytes Out;
    Append(Out, ShortRequest(devlink::ReqPoll));
    Append(Out, ShortRequest(devlink::ReqEraseFlash));
    Append(Out, ProgramBlocks());
    Append(Out, ShortRequest(devlink::ReqStartApplication));
    return Out;
}

TTransferBytes TransferPhaseBytes()
{
    TTransferBytes Bytes;
    Bytes.ToDevice = int64_t(ProgramBlocks().size() + ShortRequest(devlink::ReqStartApplication).size());
    // With 40 blocks this counts 41 responses; the Erase Flash response is left out.
    Bytes.FromDevice = int64_t(BlockResponses().size() +
                               sim::BuildResponse(sim::StatusOk).size());
    return Bytes;
}

TSetupBytes SetupBytes()
{
    TSetupBytes Bytes;
    // The two status replies are not counted here, though CommandModeTraffic includes them.
    Bytes.BootExchange =
        int64_t(sim::BuildCommand(sim::CmdStartBoot).size() + sim::BuildReply("READY TO UPGRADE").size());
    Bytes.UpgradeExchange =
        int64_t(sim::BuildCommand(sim::CmdUpgrade).size() + sim::BuildReply("GOING OFFLINE").size());
    Bytes.PollAndErase = int64_t(ShortRequest(devlink::ReqPoll).size() +
                                 sim::BuildResponse(sim::StatusOk).size() +
                                 ShortRequest(devlink::ReqEraseFlash).size() +
                                 sim::BuildResponse(sim::StatusOk).size());
    return Bytes;
}

}  // namespace bench
