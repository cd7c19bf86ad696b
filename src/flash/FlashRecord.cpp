/*
 * Turns the state of one port's upgrade into a single JSON object. RecordJson joins the fields in
 * a fixed order, sending text through JsonString, which replaces broken UTF-8, and the device's
 * raw reply through JsonBytes, which keeps each byte's value. Both escape control characters, so a
 * newline inside a field cannot split the record. The two time stamps come from the caller, and
 * the line's final newline is left to it as well.
 */
#include "flash/FlashRecord.h"

#include "corlith/Version.h"

#include <cstdint>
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
    // Reached by Running, and by a value that matches no enumerator.
    return "running";
}

std::string UtcNow()
{
    // Main thread only: gmtime's result is shared.
    const std::time_t Now = std::time(nullptr);
    // Stays empty when gmtime gives null, so the caller then gets an empty string.
    char Text[32] = "";
    if (const std::tm* Utc = std::gmtime(&Now))
        std::strftime(Text, sizeof Text, "%Y-%m-%dT%H:%M:%SZ", Utc);
    return Text;
}

namespace {

// Length of the UTF-8 sequence that starts at Text[At], or 0 when none does
// (a stray continuation byte, an overlong form, a surrogate, a cut end).
size_t Utf8Length(const std::string& Text, size_t At)
{
    const auto Byte = [&](size_t I) { return static_cast<unsigned char>(Text[I]); };
    const unsigned char Lead = Byte(At);
    size_t Length;
    uint32_t Code;
    // C0 and C1 could only begin overlong forms, and F5 upward would pass U+10FFFF.
    if (Lead >= 0xC2 && Lead <= 0xDF) {
        Length = 2;
        Code = Lead & 0x1F;
    } else if (Lead >= 0xE0 && Lead <= 0xEF) {
        Length = 3;
        Code = Lead & 0x0F;
    } else if (Lead >= 0xF0 && Lead <= 0xF4) {
        Length = 4;
        Code = Lead & 0x07;
    } else {
        return 0;
    }
    // Must come before the loop, which reads the continuation bytes unchecked.
    if (At + Length > Text.size())
        return 0;
    for (size_t I = 1; I < Length; ++I) {
        if ((Byte(At + I) & 0xC0) != 0x80)
            return 0;
        // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
        Code = (Code << 6) | (Byte(At + I) & 0x3F);
    }
    // Two-byte forms need no test here, since a lead of C2 or more already gives at least 0x80.
    const bool Overlong = (Length == 3 && Code < 0x800) || (Length == 4 && Code < 0x10000);
    if (Overlong || Code > 0x10FFFF || (Code >= 0xD800 && Code <= 0xDFFF))
        return 0;
    return Length;
}

}  // namespace

std::string JsonString(const std::string& Text)
{
    std::string Result = "\"";
    for (size_t I = 0; I < Text.size();) {
        const char C = Text[I];
        // Where char is signed, bytes from 0x80 on would be negative and pass for control
        // characters below.
        const auto Byte = static_cast<unsigned char>(C);
        if (C == '"' || C == '\\') {
            Result += '\\';
            Result += C;
        } else if (Byte < 0x20 || Byte == 0x7F) {
            char Escape[8];
            std::snprintf(Escape, sizeof Escape, "\\u%04x", Byte);
            Result += Escape;
        } else if (Byte >= 0x80) {
            const size_t Length = Utf8Length(Text, I);
            Result += Length ? Text.substr(I, Length) : "\\ufffd";
            I += Length ? Length : 1;
            continue;
        } else {
            Result += C;
        }
        ++I;
    }
    return Result + "\"";
}

std::string JsonBytes(const std::string& Bytes)
{
    std::string Result = "\"";
    for (const char C : Bytes) {
        const auto Byte = static_cast<unsigned char>(C);
        if (C == '"' || C == '\\') {
            Result += '\\';
            Result += C;
        } else if (Byte < 0x20 || Byte >= 0x7F) {
            char Escape[8];
            std::snprintf(Escape, sizeof Escape, "\\u%04x", Byte);
            Result += Escape;
        } else {
            Result += C;
        }
    }
    return Result + "\"";
}

std::string RecordJson(const TStationView& View, const TFirmware& Firmware, const std::string& Started,
                       const std::string& Finished)
{
    char Seconds[32];
    std::snprintf(Seconds, sizeof Seconds, "%.2f", View.Seconds);
    // A port without a name is written from its number, 3 as COM3. A firmware reply not received
    // is a bare null, distinct from an empty string.
    return "{\"port\":" + JsonString(View.Name.empty() ? "COM" + std::to_string(View.ComNumber) : View.Name) +
           ",\"device\":" + JsonString(View.DevicePath) +
           ",\"result\":" + JsonString(OutcomeName(View.Outcome)) +
           ",\"status\":" + JsonString(View.ResultText) +
           ",\"blocks\":" + std::to_string(View.Blocks) +
           ",\"blocks_total\":" + std::to_string(View.AllBlocks) +
           ",\"device_state\":" + JsonString(View.DeviceState) +
           ",\"last_reply\":" + JsonString(View.LastReply) +
           ",\"fw_id_reply\":" + (View.FwIdReceived ? JsonBytes(View.FwIdReply) : std::string("null")) +
           ",\"started\":" + JsonString(Started) +
           ",\"finished\":" + JsonString(Finished) +
           ",\"seconds\":" + Seconds +
           ",\"image\":" + JsonString(Firmware.Name) +
           ",\"image_format\":" + JsonString(Firmware.Format) +
           ",\"image_sha256\":" + JsonString(Firmware.Sha256) +
           ",\"tool_version\":" + JsonString(CORLITH_VERSION_TEXT) + "}";
}

}  // namespace flash
