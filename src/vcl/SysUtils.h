// Exceptions and small conversions of the toolkit layer.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

namespace vcl {

// Base of every error the program raises. The message is what the user sees
// in the toolkit's error box.
class Exception : public std::exception {
public:
    explicit Exception(std::string Message) : FMessage(std::move(Message)) {}
    const std::string& Message() const noexcept { return FMessage; }
    const char* what() const noexcept override { return FMessage.c_str(); }

private:
    std::string FMessage;
};

// Raised by StrToInt: "'<text>' is not a valid integer value".
class EConvertError : public Exception {
public:
    using Exception::Exception;
};

// Decimal text to integer; the whole text must be an optionally signed
// decimal number that fits in 32 bits, otherwise EConvertError.
int32_t StrToInt(const std::string& S);

std::string IntToStr(int64_t Value);

}  // namespace vcl
