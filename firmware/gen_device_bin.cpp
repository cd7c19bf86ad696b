// Writes the placeholder firmware image: 40,960 deterministic bytes in
// which every byte value occurs and every 1,024-byte block holds 0x10 bytes,
// so that an upgrade with it exercises DLE stuffing in every Program block.
//
//   corlith_firmware_gen <output file>
#include <cstdint>
#include <cstdio>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output file>\n", argv[0]);
        return 2;
    }
    constexpr int Size = 40960;
    constexpr int Block = 1024;
    constexpr uint8_t Dle = 0x10;
    std::vector<uint8_t> Image(Size);
    uint32_t X = 0x2545F491u;  // xorshift32 seed
    for (int I = 0; I < Size; ++I) {
        X ^= X << 13;
        X ^= X >> 17;
        X ^= X << 5;
        Image[I] = uint8_t(X >> 24);
    }
    // Every byte value, in order, at the start of the image.
    for (int V = 0; V < 256; ++V)
        Image[V] = uint8_t(V);
    // A DLE every 61 bytes within each block, and a run of them.
    for (int B = 0; B < Size; B += Block) {
        for (int I = 7; I < Block; I += 61)
            Image[B + I] = Dle;
        Image[B + 500] = Image[B + 501] = Dle;
    }
    std::FILE* F = std::fopen(argv[1], "wb");
    if (!F || std::fwrite(Image.data(), 1, Size, F) != size_t(Size) || std::fclose(F) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
