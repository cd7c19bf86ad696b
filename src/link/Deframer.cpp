#include "link/Deframer.h"

#include <algorithm>
#include <cstring>

#include "link/Frames.h"

namespace devlink {

void EmptyRaw(TLinkState& S)
{
    S.RxCount = 0;
    S.RxScanPos = 0;
}

namespace {

// Command-mode machine over RxBuffer[From .. End-1]. Returns true when the
// call ends at a frame completion or skip (RxScanPos then set).
bool ScanCommandMode(TLinkState& S, int32_t From, int32_t End)
{
    for (int32_t I = From; I < End; ++I) {
        const uint8_t B = S.RxBuffer[I];
        switch (S.RxState.load(std::memory_order_relaxed)) {
        case RxGotSync:
            if (B == ReplyHeader1 || B == ReplyHeader1Alt) {
                S.RxFrame[S.RxFrameLen++] = B;
                S.RxState.store(RxGotHeader1, std::memory_order_release);
            } else if (B == SyncByte) {
                // The sync before was noise on an idle line; this one may
                // begin the next reply.
                S.RxFrame[0] = B;
                S.RxFrameLen = 1;
            } else {
                // Not a reply (the tool's own command echoed, for one):
                // skip it whole by its body length, counted from its sync.
                const int32_t Sync = I - 1;
                if (Sync + 3 < S.RxCount && Sync + 3 >= 0)
                    S.RxScanPos = std::min(Sync + S.RxBuffer[Sync + 3] + 4, S.RxCount);
                else
                    S.RxScanPos = S.RxCount;
                S.RxState.store(RxIdle, std::memory_order_release);
                return true;
            }
            break;
        case RxGotHeader1:
            if (B == ReplyHeader2) {
                S.RxFrame[S.RxFrameLen++] = B;
                S.RxState.store(RxGotHeader2, std::memory_order_release);
            } else {
                S.RxState.store(RxIdle, std::memory_order_release);
            }
            break;
        case RxGotHeader2:
            if (B <= MaxReplyBodyLen) {
                S.RxDeclaredLen = B;
                S.RxFrame[S.RxFrameLen++] = B;
                S.RxState.store(RxInBody, std::memory_order_release);
            } else {
                S.RxState.store(RxIdle, std::memory_order_release);
            }
            break;
        case RxInBody:
            // Always true for a frame this machine started; guards a state
            // left by anything else.
            if (S.RxFrameLen < 0 || S.RxFrameLen >= RxFrameSize) {
                S.RxState.store(RxIdle, std::memory_order_release);
                break;
            }
            S.RxFrame[S.RxFrameLen] = B;
            if (S.RxFrameLen < S.RxDeclaredLen + 3) {
                ++S.RxFrameLen;
            } else {
                // Complete; RxFrameLen stays at the checksum's index.
                S.RxFrameReady = true;
                S.RxState.store(RxIdle, std::memory_order_release);
                if (I == S.RxCount - 1)
                    EmptyRaw(S);
                else
                    S.RxScanPos = I + 1;
                return true;
            }
            break;
        default:
            // RxIdle, and any value this machine does not use.
            if (B == SyncByte) {
                S.RxFrame[0] = B;
                S.RxFrameLen = 1;
                S.RxState.store(RxGotSync, std::memory_order_release);
            } else {
                S.RxState.store(RxIdle, std::memory_order_release);
            }
            break;
        }
    }
    return false;
}

void AppendContent(TLinkState& S, uint8_t B)
{
    // A response longer than RxFrame is counted but not stored; it is
    // dropped when it ends (RxFrameLen stays within RxFrame).
    if (S.RxFrameLen < RxFrameSize)
        S.RxFrame[S.RxFrameLen++] = B;
    else
        S.RxOverflow = true;
}

// Data-mode machine over RxBuffer[From .. End-1]. Returns true when the call
// ends at a completed response with bytes behind it: RxFrame holds only one
// frame, so the next one is cut on the next call, after the caller has
// handled this one.
bool ScanDataMode(TLinkState& S, int32_t From, int32_t End)
{
    for (int32_t I = From; I < End; ++I) {
        const uint8_t B = S.RxBuffer[I];
        switch (S.RxState.load(std::memory_order_relaxed)) {
        case RxGotDle:
            if (B == RespStart) {
                // RxBuffer[0 .. End-1] are the last End bytes received; the
                // DLE came just before this byte, in this scan or the last.
                S.RxFrameStart = S.RxTotal - End + I - 1;
                S.RxFrameLen = 0;
                S.RxOverflow = false;
                S.RxState.store(RxInFrame, std::memory_order_release);
            } else if (B == Dle) {
                // The DLE before was noise on an idle line; this one may
                // open the next response.
            } else {
                S.RxCount = 0;  // the raw buffer is given up; the scan goes on
                S.RxState.store(RxIdle, std::memory_order_release);
            }
            break;
        case RxInFrame:
            if (B == Dle)
                S.RxState.store(RxInFrameDle, std::memory_order_release);
            else
                AppendContent(S, B);
            break;
        case RxInFrameDle:
            if (B == RespEnd) {
                if (S.RxOverflow) {
                    // Too long to hold: drop it whole rather than hand over
                    // a cut frame (its start overwrote RxFrame already).
                    S.RxFrameReady = false;
                    S.RxFrameLen = 0;
                    S.RxOverflow = false;
                    EmptyRaw(S);
                    S.RxState.store(RxIdle, std::memory_order_release);
                    break;
                }
                S.RxFrameReady = true;
                S.RxState.store(RxIdle, std::memory_order_release);
                if (I == End - 1) {
                    EmptyRaw(S);
                } else {
                    // The bytes behind the frame are still in RxBuffer even
                    // where a stray DLE gave the buffer up earlier in this
                    // scan: keep them for the next call.
                    S.RxCount = End;
                    S.RxScanPos = I + 1;
                }
                return true;
            } else if (B == RespStart) {
                // A start pair can never be content of a well-formed frame
                // (a DLE inside one is doubled): the end of the frame before
                // it was lost to noise, and a new one begins here, so one
                // damaged response does not swallow the good one behind it.
                S.RxFrameStart = S.RxTotal - End + I - 1;
                S.RxFrameLen = 0;
                S.RxOverflow = false;
                S.RxState.store(RxInFrame, std::memory_order_release);
            } else {
                AppendContent(S, B);
                S.RxState.store(RxInFrame, std::memory_order_release);
            }
            break;
        default:
            // RxIdle, and any value this machine does not use.
            S.RxState.store((B == Dle) ? RxGotDle : RxIdle, std::memory_order_release);
            break;
        }
    }
    return false;
}

}  // namespace

bool ScanRxBuffer(TLinkState& S)
{
    const uint8_t Mode = S.ProgrammerStatus.load() == 1 ? 1 : 0;
    if (Mode != S.RxMode) {
        // The other machine's half-cut frame means nothing to this one.
        S.RxMode = Mode;
        S.RxState.store(RxIdle, std::memory_order_release);
        S.RxOverflow = false;
    }
    // Keep the indexes within the buffer whatever was stored in them.
    S.RxCount = std::clamp(S.RxCount, 0, RxBufferSize);
    S.RxScanPos = std::clamp(S.RxScanPos, 0, S.RxCount);

    if (S.RxCount == 0)
        return false;
    if (S.RxScanPos < S.RxCount) {
        const int32_t From = S.RxScanPos;
        const int32_t End = S.RxCount;  // fixed for this call
        if (Mode == 1 ? ScanDataMode(S, From, End) : ScanCommandMode(S, From, End))
            return true;
    }
    if (S.RxCount == S.RxScanPos)
        EmptyRaw(S);
    else
        S.RxScanPos = S.RxCount;
    return false;
}

int32_t AppendRx(TLinkState& S, const uint8_t* Bytes, int32_t Count)
{
    const int32_t N = std::clamp(Count, 0, RxBufferSize - S.RxCount);
    if (N == 0)
        return 0;
    std::memcpy(S.RxBuffer + S.RxCount, Bytes, size_t(N));
    S.RxCount += N;
    S.RxTotal += N;
    return N;
}

bool ResponseOk(const TLinkState& S)
{
    // Without content there is no checksum to test, and with fewer than 5
    // content bytes no status byte apart from the checksum: a 4-byte frame
    // is a response that lost a byte on the line, whose checksum byte would
    // be read as its status.
    return S.RxFrameLen > ResponseStatusIndex + 1 && S.RxFrameLen <= RxFrameSize &&
           ChecksumOk(S.RxFrameLen - 1, S.RxFrame);
}

bool ReplyOk(const TLinkState& S)
{
    return S.RxFrameLen >= 0 && S.RxFrameLen < RxFrameSize && ChecksumOk(S.RxFrameLen, S.RxFrame);
}

}  // namespace devlink
