// The working image, the built-in firmware image and the device address
// offset. Every reader and writer runs on the main thread.
#pragma once

#include <cstdint>

namespace image {

constexpr int32_t ImageSize = 40960;        // bytes of firmware, 0xA000
constexpr int32_t WorkImageSize = 49152;    // 0xC000; the last 8,192 are reserved
constexpr int32_t DefaultAddressOffset = 0xF4000;
constexpr int32_t DefaultTxSize = 0xB000;

// The firmware compiled into the program from firmware/device.bin.
extern const uint8_t BuiltInImage[ImageSize];

struct TImageState {
    uint8_t WorkImage[WorkImageSize] = {};       // all 0 until START or a load
    int32_t AddressOffset = DefaultAddressOffset;  // device address of WorkImage[0]
    int32_t TxSize = DefaultTxSize;              // written by the setup dialog only
    // START's copy or a load has put firmware into WorkImage.
    bool Filled = false;
};

// WorkImage[0 .. ImageSize-1] := BuiltInImage; the reserved part is left alone.
void CopyBuiltInImage(TImageState& Image);

}  // namespace image
