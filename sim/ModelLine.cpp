/*
 * Moves bytes over a line in virtual time. A write queues behind whatever the wire still carries,
 * its bytes are popped from the front one by one, and a cut trims the queue from the back. Arrival
 * times are worked out from a write's start and step, so nothing has to tick, and the garbler
 * decides what a byte sent at another rate reads as.
 */
#include "ModelLine.h"

#include <algorithm>

namespace sim {

bool TGarbler::Read(uint8_t Byte, int TxBaud, int RxBaud, uint8_t& Out)
{
    if (TxBaud == RxBaud) {
        Out = Byte;
        return true;
    }
    const uint32_t N = FCount++;
    // From 38400 to 4800 the ratio is 8: counts 0, 8 and 16 give a byte, the seven between give
    // none.
    if (TxBaud > RxBaud && RxBaud > 0 && N % static_cast<uint32_t>(TxBaud / RxBaud) != 0)
        return false;
    uint32_t H = (Byte + 1u) * 0x9E3779B1u ^ static_cast<uint32_t>(TxBaud) ^ (N << 8);
    H ^= H >> 15;
    H *= 0x85EBCA77u;
    H ^= H >> 13;
    Out = static_cast<uint8_t>(H);
    return true;
}

void TLineDirection::Write(TNanos Now, const uint8_t* Bytes, size_t Count, int Baud, uint32_t Tag)
{
    if (Count == 0 || Baud <= 0)
        return;
    TWrite W;
    W.Start = std::max(Now, FFree);
    W.Step = ByteNanos(Baud);
    W.Baud = Baud;
    W.Tag = Tag;
    W.Bytes.assign(Bytes, Bytes + Count);
    FFree = W.ArrivalOf(Count - 1);
    FWrites.push_back(std::move(W));
}

TNanos TLineDirection::NextArrival() const
{
    if (FWrites.empty())
        return kNever;
    const TWrite& W = FWrites.front();
    return W.ArrivalOf(W.Next);
}

TNanos TLineDirection::NextWriteEnd() const
{
    if (FWrites.empty())
        return kNever;
    const TWrite& W = FWrites.front();
    return W.ArrivalOf(W.Bytes.size() - 1);
}

TNanos TLineDirection::FreeAt(TNanos Now) const
{
    return FWrites.empty() ? Now : std::max(Now, FFree);
}

TLineDirection::TByte TLineDirection::Pop()
{
    TWrite& W = FWrites.front();
    TByte B{W.Bytes[W.Next], W.Baud, W.Tag, W.Next + 1 == W.Bytes.size() && !W.Truncated};
    if (++W.Next == W.Bytes.size())
        FWrites.pop_front();
    return B;
}

void TLineDirection::Cut(TNanos Now)
{
    while (!FWrites.empty()) {
        TWrite& W = FWrites.back();
        // Writes never overlap, so only those at the back can reach past Now.
        if (W.ArrivalOf(W.Bytes.size() - 1) > Now) {
            // Keep the bytes that arrived by Now: they are still to be taken.
            size_t Keep = W.Next;
            while (Keep < W.Bytes.size() && W.ArrivalOf(Keep) <= Now)
                ++Keep;
            if (Keep == W.Next) {
                FWrites.pop_back();
                continue;
            }
            W.Bytes.resize(Keep);
            // Without this the last kept byte would pass for the end of a whole write.
            W.Truncated = true;
        }
        break;
    }
    FFree = std::min(FFree, Now);
    if (!FWrites.empty())
        FFree = std::max(FFree, FWrites.back().ArrivalOf(FWrites.back().Bytes.size() - 1));
}

}  // namespace sim
