// Arbitrary bytes as an S-record file. The loader reads the file in chunks;
// a walk over the whole input in memory, written here with the same rules,
// must give the same image, ImagePos and dropped-byte count: a chunked walk
// that read a stale or missing byte would differ. ASan and UBSan catch any
// access outside a buffer.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "image/datasupport.h"

using namespace image;

namespace {

uint8_t Nibble(uint8_t C)
{
    if (C >= '0' && C <= '9')
        return C - '0';
    if (C >= 'A' && C <= 'F')
        return C - 'A' + 10;
    if (C >= 'a' && C <= 'f')
        return C - 'a' + 10;
    return 0;
}

struct TResult {
    uint8_t Image[WorkImageSize];
    int32_t ImagePos;
    int32_t Dropped;
};

void WalkWhole(const uint8_t* D, size_t N, int32_t AddressOffset, TResult& R)
{
    std::memset(R.Image, 0xFF, ImageSize);
    R.ImagePos = 0;
    R.Dropped = 0;
    uint32_t Pos32 = 0;
    size_t P = 0;
    auto Whole = [&] { return P + 1 < N; };
    auto Value = [&] { return static_cast<uint8_t>(Nibble(D[P]) << 4 | Nibble(D[P + 1])); };
    int Count = 0;
    while (P < N) {
        if (!Whole())
            break;
        int Left = 0, AddressBytes = 3;
        bool IsData = false;
        if (D[P] == 'S') {
            IsData = D[P + 1] == '2' || D[P + 1] == '3';
            AddressBytes = D[P + 1] == '3' ? 4 : 3;
            P += 2;
            if (!Whole())
                break;
            Left = Value();
            Count = 0;
            Pos32 = 0;
            P += 2;
        }
        for (; Left >= 1; --Left) {
            if (!Whole())
                goto Done;
            const uint8_t V = Value();
            if (Count <= AddressBytes && ++Count <= AddressBytes && IsData)
                Pos32 = Pos32 << 8 | V;
            if (IsData && Count > AddressBytes && Left > 1) {
                const int64_t Index = int64_t{Pos32} - AddressOffset;
                if (Index >= 0 && Index < WorkImageSize)
                    R.Image[Index] = V;
                else
                    ++R.Dropped;
                ++Pos32;
            }
            P += 2;
        }
        {
            const bool Lone = P < N && ((D[P] == '\n' && (P == 0 || D[P - 1] != '\r')) ||
                                        (D[P] == '\r' && P + 1 < N && D[P + 1] != '\n'));
            P += Lone ? 1 : 2;
        }
    }
Done:
    R.ImagePos = static_cast<int32_t>(Pos32);
}

std::string InputPath()
{
    const char* Dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    return std::string(Dir) + "/corlith-srec-fuzz-" + std::to_string(getpid()) + ".s";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    static const std::string Path = InputPath();
    static auto Loader = std::make_unique<TSRecordLoader>();
    static auto Image = std::make_unique<TImageState>();
    static auto Want = std::make_unique<TResult>();

    FILE* F = std::fopen(Path.c_str(), "wb");
    if (!F || std::fwrite(Data, 1, Size, F) != Size || std::fclose(F) != 0)
        std::abort();

    // The reserved part keeps what earlier inputs left there: compare it too.
    std::memcpy(Want->Image + ImageSize, Image->WorkImage + ImageSize, WorkImageSize - ImageSize);
    WalkWhole(Data, Size, Image->AddressOffset, *Want);

    int32_t ImagePos = -1;
    Loader->OpenSource(Path);
    Loader->LoadSRecords(*Image, ImagePos);
    unlink(Path.c_str());

    if (Loader->ChunkLength < 0 || Loader->ChunkLength > ReadBufferSize || Loader->ReadIndex < 0)
        std::abort();
    if (std::memcmp(Want->Image, Image->WorkImage, WorkImageSize) != 0 || Want->ImagePos != ImagePos ||
        Want->Dropped != Loader->OutOfRangeCount)
        std::abort();
    return 0;
}
