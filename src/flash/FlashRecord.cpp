#include "flash/FlashRecord.h"

#include <cstdio>
#include <ctime>

namespace flash {

const char* OutcomeName(TOutcome Outcome)
{
    switch (Outcome) {
    case TOutcome::Programmed: return "ok";
    case TOutcome::Failed: return "failed";
    case TOutcome::TimedOut: return "timeout";
    case TOutcome::Interrupted: return "interrupted";
    case TOutcome::Running: break;
    }
    return "running";
}

std::string UtcNow()
{
    // Main thread only: gmtime's result is shared.
    const std::time_t Now = std::time(nullptr);
    char Text[32] = "";
    if (const std::tm* Utc = std::gmtime(&Now))
        std::strftime(Text, sizeof Text, "%Y-%m-%dT%H:%M:%SZ", Utc);
    return Text;
}

std::string JsonString(const std::string& Text)
{
    std::string Result = "\"";
    for (const char C : Text) {
        const auto Byte = static_cast<unsigned char>(C);
        if (C == '"' || C == '\\') {
            Result += '\\';
            Result += C;
        } else if (Byte < 0x20 || Byte >= 0x7F) {
            // Non-ASCII bytes as their code (the texts are single-byte).
            char Escape[8];
            std::snprintf(Escape, sizeof Escape, "\\u%04x", Byte);
            Result += Escape;
        } else {
            Result += C;
        }
    }
    return Result + "\"";
}

std::string RecordJson(const TStationView& View, const TFirmware& Firmware, const std::string& Started)
{
    char Seconds[32];
    std::snprintf(Seconds, sizeof Seconds, "%.2f", View.Seconds);
    return "{\"port\":" + JsonString("COM" + std::to_string(View.ComNumber)) +
           ",\"result\":" + JsonString(OutcomeName(View.Outcome)) +
           ",\"status\":" + JsonString(View.ResultText) +
           ",\"seconds\":" + Seconds +
           ",\"image\":" + JsonString(Firmware.Name) +
           ",\"image_sha256\":" + JsonString(Firmware.Sha256) +
           ",\"started\":" + JsonString(Started) + "}";
}

}  // namespace flash
