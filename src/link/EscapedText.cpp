#include "link/EscapedText.h"

#include <cstdint>
#include <cstdio>

namespace devlink {

namespace {

// The code point of the whole UTF-8 character at Text[At] and its length, or
// length 0 when none starts there (a stray continuation byte, an overlong
// form, a surrogate, a cut end).
struct TCharacter {
    uint32_t Code = 0;
    size_t Length = 0;
};

TCharacter CharacterAt(const std::string& Text, size_t At)
{
    const auto Byte = [&](size_t I) { return static_cast<unsigned char>(Text[I]); };
    const unsigned char Lead = Byte(At);
    TCharacter C;
    if (Lead >= 0xC2 && Lead <= 0xDF) {
        C = {Lead & 0x1Fu, 2};
    } else if (Lead >= 0xE0 && Lead <= 0xEF) {
        C = {Lead & 0x0Fu, 3};
    } else if (Lead >= 0xF0 && Lead <= 0xF4) {
        C = {Lead & 0x07u, 4};
    } else {
        return {};
    }
    if (At + C.Length > Text.size())
        return {};
    for (size_t I = 1; I < C.Length; ++I) {
        if ((Byte(At + I) & 0xC0) != 0x80)
            return {};
        C.Code = (C.Code << 6) | (Byte(At + I) & 0x3Fu);
    }
    const bool Overlong = (C.Length == 3 && C.Code < 0x800) || (C.Length == 4 && C.Code < 0x10000);
    if (Overlong || C.Code > 0x10FFFF || (C.Code >= 0xD800 && C.Code <= 0xDFFF))
        return {};
    return C;
}

// Characters beyond ASCII that move the cursor, break the line or turn the
// text's direction on a terminal.
bool IsControl(uint32_t Code)
{
    return (Code >= 0x80 && Code <= 0x9F) || Code == 0x200E || Code == 0x200F || Code == 0x2028 ||
           Code == 0x2029 || (Code >= 0x202A && Code <= 0x202E) || (Code >= 0x2066 && Code <= 0x2069);
}

void AddByte(std::string& Out, unsigned char Byte)
{
    char Escape[8];
    std::snprintf(Escape, sizeof Escape, "\\x%02X", Byte);
    Out += Escape;
}

}  // namespace

std::string EscapedText(const std::string& Text)
{
    std::string Out;
    Out.reserve(Text.size());
    for (size_t I = 0; I < Text.size();) {
        const auto Byte = static_cast<unsigned char>(Text[I]);
        if (Byte >= 0x20 && Byte < 0x7F) {
            Out += Text[I++];
            continue;
        }
        if (Byte == '\r' || Byte == '\n' || Byte == '\t') {
            Out += Byte == '\r' ? "\\r" : Byte == '\n' ? "\\n" : "\\t";
            ++I;
            continue;
        }
        const TCharacter C = Byte >= 0x80 ? CharacterAt(Text, I) : TCharacter{};
        if (C.Length == 0) {
            AddByte(Out, Byte);
            ++I;
            continue;
        }
        if (IsControl(C.Code))
            for (size_t K = 0; K < C.Length; ++K)
                AddByte(Out, static_cast<unsigned char>(Text[I + K]));
        else
            Out.append(Text, I, C.Length);
        I += C.Length;
    }
    return Out;
}

}  // namespace devlink
