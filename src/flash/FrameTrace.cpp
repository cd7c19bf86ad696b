/*
 * Writes each frame as one line of text, with Frame holding its lock from reading the clock
 * through TraceLine's formatting to the flush, so lines from several threads neither mix nor swap.
 */
#include "flash/FrameTrace.h"

#include "link/FrameText.h"

namespace flash {

std::string TraceLine(double Seconds, const std::string& Port, const devlink::TFrameSeen& Seen,
                      int32_t AddressOffset)
{
    char Time[32];
    std::snprintf(Time, sizeof Time, "%9.3f s ", Seconds);
    return Time + Port + (Seen.Sent ? " out " : " in  ") + (Seen.Mode == 1 ? "data mode: " : "command mode: ") +
           devlink::FrameMeaning(Seen.Bytes, Seen.Size, AddressOffset) + " [" +
           devlink::FrameHex(Seen.Bytes, Seen.Size) + "]";
}

void TFrameTrace::Frame(const std::string& Port, const devlink::TFrameSeen& Seen, int32_t AddressOffset)
{
    // Timed under the lock, so that the lines' times rise with their order.
    std::lock_guard Lock(FMutex);
    // The steady clock keeps times from jumping when the system time is set.
    const double Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - FStart).count();
    const std::string Line = TraceLine(Seconds, Port, Seen, AddressOffset) + "\n";
    std::fwrite(Line.data(), 1, Line.size(), FStream);
    // Pushes the line out of the stream's buffer at once.
    std::fflush(FStream);
}

}  // namespace flash
