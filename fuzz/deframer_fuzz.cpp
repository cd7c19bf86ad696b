// Feeds arbitrary bytes through the de-framer's byte machines with arbitrary
// mode switches and raw-buffer resets, checking that no index leaves its
// buffer. Each chunk starts with a control byte: bit 0 the mode, bit 1 an
// outside emptying of the raw buffer first, bits 2..7 the chunk length.
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "link/Deframer.h"
#include "link/Frames.h"

using namespace devlink;

namespace {

void Check(const TLinkState& S)
{
    if (!(0 <= S.RxScanPos && S.RxScanPos <= S.RxCount && S.RxCount <= RxBufferSize))
        std::abort();
    if (!(0 <= S.RxFrameLen && S.RxFrameLen <= RxFrameSize))
        std::abort();
    if (S.RxFrameReady && S.ProgrammerStatus == 0 && S.RxFrameLen >= RxFrameSize)
        std::abort();
}

// ReadLink's scan and the receive handler's loop, without a port.
void Scan(TLinkState& S)
{
    do {
        ScanRxBuffer(S);
        Check(S);
        if (S.RxFrameReady) {
            if (S.ProgrammerStatus == 1)
                (void)ResponseOk(S);
            else
                (void)ReplyOk(S);
            S.RxFrameReady = false;
        }
    } while (S.RxCount != 0 && S.RxScanPos < S.RxCount);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    auto S = std::make_unique<TLinkState>();
    size_t I = 0;
    while (I < Size) {
        const uint8_t Control = Data[I++];
        S->ProgrammerStatus = Control & 1;
        if (Control & 2) {
            S->RxCount = 0;
            S->RxScanPos = 0;
        }
        size_t Len = size_t(Control >> 2) * 37;  // up to 2331: bursts larger than RxBuffer
        if (Len > Size - I)
            Len = Size - I;
        const uint8_t* Chunk = Data + I;
        I += Len;
        // A burst that does not fit: examine what the buffer holds, then go on.
        while (Len > 0) {
            const int32_t Took = AppendRx(*S, Chunk, int32_t(Len));
            Check(*S);
            Chunk += Took;
            Len -= size_t(Took);
            Scan(*S);
            if (Took == 0 && S->RxCount == RxBufferSize && S->RxScanPos == S->RxCount) {
                S->RxCount = 0;
                S->RxScanPos = 0;
            }
        }
        Scan(*S);
    }
    return 0;
}
