// Motorola S-record lines of an image, for the tests of --image: a header,
// S2 records, the end record.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "image/WorkingImage.h"

namespace flash_test {

// One record: type, address of AddressBytes bytes, data, checksum; upper-case.
inline std::string SRecord(char Type, uint32_t Address, int AddressBytes, const uint8_t* Data, size_t Count)
{
    std::vector<uint8_t> Bytes = {static_cast<uint8_t>(AddressBytes + Count + 1)};
    for (int I = AddressBytes - 1; I >= 0; --I)
        Bytes.push_back(static_cast<uint8_t>(Address >> (8 * I)));
    Bytes.insert(Bytes.end(), Data, Data + Count);
    unsigned Sum = 0;
    for (const uint8_t B : Bytes)
        Sum += B;
    Bytes.push_back(static_cast<uint8_t>(~Sum));
    std::string Line = std::string("S") + Type;
    for (const uint8_t B : Bytes) {
        char Hex[3];
        std::snprintf(Hex, sizeof Hex, "%02X", B);
        Line += Hex;
    }
    return Line;
}

inline std::vector<std::string> SRecordLines(const std::vector<uint8_t>& Image, size_t PerRecord = 32)
{
    const uint8_t Header[] = {'f', 'w'};
    std::vector<std::string> Lines = {SRecord('0', 0, 2, Header, 2)};
    for (size_t At = 0; At < Image.size(); At += PerRecord)
        Lines.push_back(SRecord('2', image::DefaultAddressOffset + static_cast<uint32_t>(At), 3, Image.data() + At,
                                std::min(PerRecord, Image.size() - At)));
    Lines.push_back(SRecord('8', image::DefaultAddressOffset, 3, nullptr, 0));
    return Lines;
}

}  // namespace flash_test
