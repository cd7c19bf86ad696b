// The S-record loader: a one-pass walk over a Motorola S-record file, two
// characters at a time, that places the data of type 2 (24-bit address) and
// type 3 (32-bit address) records into the working image. Nothing is
// validated or reported about the content: checksums are not verified,
// records of the other types are read over, and malformed input loads
// whatever the walk makes of it.
//
// Main thread only, like every other user of the working image.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "image/WorkingImage.h"
#include "vcl/FileOps.h"

namespace image {

constexpr int32_t ReadBufferSize = 40960;   // one chunk of the source file

class TSRecordLoader {
public:
    // The full path last chosen in the open dialog; empty until then.
    std::string SourceFileName;
    // Opened read-only; stays open after a load.
    vcl::TByteFile SourceFile;
    // The current chunk of SourceFile; not cleared between loads.
    uint8_t ReadBuffer[ReadBufferSize] = {};
    int32_t ChunkLength = 0;      // bytes of ReadBuffer that hold the chunk
    int32_t ReadIndex = 0;        // position in ReadBuffer of the current pair
    int64_t ConsumedCount = 0;    // file offset of the current pair
    uint8_t RecordByteCount = 0;  // bytes read so far in the current record
    // Data bytes of the last load whose address lay outside WorkImage; they
    // were dropped.
    int32_t OutOfRangeCount = 0;

    // The Open command for a confirmed name: store it, bind SourceFile and
    // open it read-only. A file that does not exist is created empty and
    // opened; a file that exists but cannot be opened raises that open's
    // EInOutError and is left untouched.
    void OpenSource(const std::string& FileName);

    // Re-opens SourceFile from its first byte and replaces WorkImage's image
    // part with the file's data (0xFF where no record writes). Returns at once,
    // changing nothing, when the file cannot be opened. A failed read raises
    // EInOutError; what was stored until then stays. Moves ImagePos: it holds
    // the last record's address as the walk left it.
    void LoadSRecords(TImageState& Image, int32_t& ImagePos);

    // The same walk over the bytes of a file already read (corlith-flash's
    // --image): chunk by chunk, as from SourceFile. SourceFile is not used.
    void LoadSRecordBytes(const uint8_t* Bytes, int64_t Size, TImageState& Image, int32_t& ImagePos);

    // Closes SourceFile; EInOutError "I/O error 103" when it is not open.
    void CloseSource() { SourceFile.Close(); }

private:
    bool PairComplete() const { return ReadIndex + 1 < ChunkLength; }
    uint8_t PairValue() const;
    // Moves the walk Step characters on (2, or 1 over a one-character line
    // end), reading the next chunk when the next pair is not whole in this one.
    void Advance(int32_t Step);
    void NextPair() { Advance(2); }
    bool AtLoneLineEnd() const;
    // The walk itself, over FRead and FSize.
    void Walk(TImageState& Image, int32_t& ImagePos);

    // Where the walk reads: the next bytes of the source into a buffer, and
    // the source's size. Set for the length of one walk.
    std::function<int32_t(uint8_t* Buffer, int32_t Count)> FRead;
    std::function<int64_t()> FSize;

    // The character before ReadBuffer[0], for the line-end test at a chunk start.
    uint8_t FCharBeforeChunk = 0;
};

// The conversion bracket: SetMenusEnabled(false) disables File, Serial Port
// and Commands (in that order); LoadSRecords runs; SetMenusEnabled(true)
// enables them again, also when the load raises.
void Converti(TSRecordLoader& Loader, TImageState& Image, int32_t& ImagePos,
              const std::function<void(bool Enabled)>& SetMenusEnabled);

// The Open command after the dialog: ChosenName is the confirmed name, or
// nothing after a cancel. Opens the chosen file (OpenSource), then converts
// the current source file. When this returns normally the window sets its
// caption to "Ortelan " + the dialog's file name; when it raises, the caption
// stays as it was.
void OpenCommand(TSRecordLoader& Loader, TImageState& Image, int32_t& ImagePos,
                 const std::optional<std::string>& ChosenName,
                 const std::function<void(bool Enabled)>& SetMenusEnabled);

}  // namespace image
