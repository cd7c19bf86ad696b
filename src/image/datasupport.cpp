#include "image/datasupport.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace image {

namespace {

constexpr uint8_t RecordMark = 'S';
constexpr uint8_t CR = 0x0D;
constexpr uint8_t LF = 0x0A;

// A hexadecimal digit's value; lower-case digits count as well. Any other
// character counts as 0.
uint8_t Nibble(uint8_t C)
{
    if (C >= '0' && C <= '9')
        return static_cast<uint8_t>(C - '0');
    if (C >= 'A' && C <= 'F')
        return static_cast<uint8_t>(C - 'A' + 10);
    if (C >= 'a' && C <= 'f')
        return static_cast<uint8_t>(C - 'a' + 10);
    return 0;
}

}  // namespace

void TSRecordLoader::OpenSource(const std::string& FileName)
{
    SourceFileName = FileName;
    SourceFile.Assign(FileName);
    const int Code = SourceFile.TryReset(vcl::fmOpenRead);
    if (Code == 0)
        return;
    std::error_code Ec;
    const bool Exists = std::filesystem::exists(FileName, Ec) || Ec;
    if (Exists)
        throw vcl::EInOutError(Code);
    SourceFile.Rewrite();
    SourceFile.Reset(vcl::fmOpenRead);
}

uint8_t TSRecordLoader::PairValue() const
{
    return static_cast<uint8_t>(Nibble(ReadBuffer[ReadIndex]) << 4 | Nibble(ReadBuffer[ReadIndex + 1]));
}

void TSRecordLoader::Advance(int32_t Step)
{
    const int32_t Next = ReadIndex + Step;
    ConsumedCount += Step;
    if (Next + 1 < ChunkLength) {
        ReadIndex = Next;
        return;
    }
    // The next pair is not whole in this chunk. Keep its first character if
    // the chunk holds it (only after a one-character step can that happen
    // before the file's end) and fill the rest of ReadBuffer with what
    // follows in the file.
    FCharBeforeChunk = (Next >= 1 && Next - 1 < ChunkLength) ? ReadBuffer[Next - 1] : 0;
    const int32_t Keep = std::clamp(ChunkLength - Next, 0, 1);
    if (Keep == 1)
        ReadBuffer[0] = ReadBuffer[Next];
    ReadIndex = 0;
    ChunkLength = Keep;   // a failed read below leaves no stale bytes counted
    ChunkLength = Keep + FRead(ReadBuffer + Keep, ReadBufferSize - Keep);
}

// A line end of one character at the start of the current pair: LF not
// preceded by CR, or CR not followed by LF. CR LF never matches, so files
// with CR LF line ends walk exactly in pairs.
bool TSRecordLoader::AtLoneLineEnd() const
{
    if (ReadIndex >= ChunkLength)
        return false;
    const uint8_t C = ReadBuffer[ReadIndex];
    if (C == LF) {
        const uint8_t Before = ReadIndex > 0 ? ReadBuffer[ReadIndex - 1] : FCharBeforeChunk;
        return Before != CR;
    }
    if (C == CR)
        return ReadIndex + 1 < ChunkLength && ReadBuffer[ReadIndex + 1] != LF;
    return false;
}

void TSRecordLoader::LoadSRecords(TImageState& Image, int32_t& ImagePos)
{
    if (SourceFile.TryReset(vcl::fmOpenRead) != 0)
        return;
    FRead = [this](uint8_t* Buffer, int32_t Count) { return SourceFile.BlockRead(Buffer, Count); };
    FSize = [this] { return SourceFile.FileSize(); };
    Walk(Image, ImagePos);
}

void TSRecordLoader::LoadSRecordBytes(const uint8_t* Bytes, int64_t Size, TImageState& Image, int32_t& ImagePos)
{
    int64_t Next = 0;
    FRead = [&](uint8_t* Buffer, int32_t Count) {
        const auto Taken = static_cast<int32_t>(std::min<int64_t>(Count, Size - Next));
        std::memcpy(Buffer, Bytes + Next, static_cast<size_t>(Taken));
        Next += Taken;
        return Taken;
    };
    FSize = [Size] { return Size; };
    Walk(Image, ImagePos);
    FRead = nullptr;
}

void TSRecordLoader::Walk(TImageState& Image, int32_t& ImagePos)
{
    std::fill(Image.WorkImage, Image.WorkImage + ImageSize, uint8_t{0xFF});
    OutOfRangeCount = 0;
    ImagePos = 0;
    ConsumedCount = 0;
    ReadIndex = 0;
    FCharBeforeChunk = 0;
    ChunkLength = 0;
    ChunkLength = FRead(ReadBuffer, ReadBufferSize);

    // Every read of a pair is guarded by PairComplete: the walk ends quietly
    // where the file ends inside a pair, and never looks at bytes of ReadBuffer
    // that the last read did not fill.
    while (ConsumedCount < FSize()) {
        if (!PairComplete())
            return;
        int32_t PairsLeft = 0;
        bool IsData = false;
        int32_t AddressBytes = 3;
        if (ReadBuffer[ReadIndex] == RecordMark) {
            const uint8_t Type = ReadBuffer[ReadIndex + 1];
            IsData = Type == '2' || Type == '3';
            if (Type == '3')
                AddressBytes = 4;
            NextPair();
            if (!PairComplete())
                return;
            PairsLeft = PairValue();
            RecordByteCount = 0;
            ImagePos = 0;
            NextPair();
        }
        for (; PairsLeft >= 1; --PairsLeft) {
            if (!PairComplete())
                return;
            const uint8_t Value = PairValue();
            if (RecordByteCount <= AddressBytes) {
                ++RecordByteCount;
                // The address, most significant byte first.
                if (IsData && RecordByteCount <= AddressBytes)
                    ImagePos = static_cast<int32_t>(static_cast<uint32_t>(ImagePos) << 8 | Value);
            }
            // Data run from the byte after the address to the last-but-one;
            // the last is the checksum, not verified.
            if (IsData && RecordByteCount > AddressBytes && PairsLeft > 1) {
                const int64_t Index = int64_t{static_cast<uint32_t>(ImagePos)} - Image.AddressOffset;
                if (Index >= 0 && Index < WorkImageSize) {
                    Image.WorkImage[Index] = Value;
                    Image.Filled = true;
                } else {
                    ++OutOfRangeCount;
                }
                ImagePos = static_cast<int32_t>(static_cast<uint32_t>(ImagePos) + 1);
            }
            NextPair();
        }
        // Over the line end after a record, or over a pair outside any record.
        Advance(AtLoneLineEnd() ? 1 : 2);
    }
}

void Converti(TSRecordLoader& Loader, TImageState& Image, int32_t& ImagePos,
              const std::function<void(bool Enabled)>& SetMenusEnabled)
{
    SetMenusEnabled(false);
    try {
        Loader.LoadSRecords(Image, ImagePos);
    } catch (...) {
        SetMenusEnabled(true);
        throw;
    }
    SetMenusEnabled(true);
}

void OpenCommand(TSRecordLoader& Loader, TImageState& Image, int32_t& ImagePos,
                 const std::optional<std::string>& ChosenName,
                 const std::function<void(bool Enabled)>& SetMenusEnabled)
{
    if (ChosenName)
        Loader.OpenSource(*ChosenName);
    Converti(Loader, Image, ImagePos, SetMenusEnabled);
}

}  // namespace image
