// UTF-8 <-> UTF-16 for the wide-character calls. A byte sequence that is
// not UTF-8 becomes U+FFFD.
#pragma once

#include <string>

namespace platform {

std::wstring WideFromUtf8(const std::string& Text);
std::string Utf8FromWide(const wchar_t* Text, int Length = -1);

}  // namespace platform
