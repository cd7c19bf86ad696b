/*
 * Finds the decimal code that ends a failure message and appends the system's words for that code.
 */
#include "serial/LineFailure.h"

#include <cstdint>

#include "platform/SystemErrors.h"

namespace serial {

std::string LineFailureText(const std::string& Message)
{
    // The code is the decimal number after the last ": ".
    const size_t Colon = Message.rfind(": ");
    if (Colon == std::string::npos)
        return Message;
    const std::string Digits = Message.substr(Colon + 2);
    // At most ten digits, so stoull cannot overflow; 4294967296 still passes here and is stopped
    // by the range check.
    if (Digits.empty() || Digits.size() > 10 || Digits.find_first_not_of("0123456789") != std::string::npos)
        return Message;
    const unsigned long long Value = std::stoull(Digits);
    if (Value > 0xFFFFFFFFull)
        return Message;
    // Codes above 2147483647 turn negative: 4294967295 becomes -1.
    const int Code = static_cast<int>(static_cast<uint32_t>(Value));
    std::string Text = Message + " (" + platform::SystemErrorText(Code) + ")";
    if (platform::MeansDeviceGone(Code))
        Text += ": the device is gone or its cable is out; plug it in again, the port is opened again by itself";
    return Text;
}

}  // namespace serial
