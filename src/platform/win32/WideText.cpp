/*
 * Converts text with two system calls each way, one to measure and one to fill.
 */
#include "WideText.h"

#include <cwchar>

#include <windows.h>

namespace platform {

std::wstring WideFromUtf8(const std::string& Text)
{
    // The system call rejects a zero length, so empty text never reaches it.
    if (Text.empty())
        return {};
    const int Size = static_cast<int>(Text.size());
    const int Length = ::MultiByteToWideChar(CP_UTF8, 0, Text.data(), Size, nullptr, 0);
    std::wstring Wide(static_cast<size_t>(Length), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, Text.data(), Size, Wide.data(), Length);
    return Wide;
}

std::string Utf8FromWide(const wchar_t* Text, int Length)
{
    // A negative Length means null-terminated text; the terminator is not counted.
    if (Length < 0)
        Length = static_cast<int>(std::wcslen(Text));
    if (Length == 0)
        return {};
    const int Size = ::WideCharToMultiByte(CP_UTF8, 0, Text, Length, nullptr, 0, nullptr, nullptr);
    std::string Utf8(static_cast<size_t>(Size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, Text, Length, Utf8.data(), Size, nullptr, nullptr);
    return Utf8;
}

}  // namespace platform
