// SHA-256 of a byte block, as 64 lower-case hexadecimal digits: the image
// fingerprint that corlith-flash reports and logs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace flash {

std::string Sha256Hex(const uint8_t* Data, size_t Size);

}  // namespace flash
