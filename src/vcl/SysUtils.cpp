/*
 * Converts decimal text to a 32-bit integer, and integers back to text.
 */
#include "vcl/SysUtils.h"

#include <charconv>

namespace vcl {

int32_t StrToInt(const std::string& S)
{
    int32_t Value = 0;
    const char* First = S.data();
    const char* Last = S.data() + S.size();
    if (First != Last && *First == '+')
        ++First;
    auto [Ptr, Ec] = std::from_chars(First, Last, Value);
    // Ptr short of Last means characters are left over: "12x" fails although from_chars has read
    // 12.
    if (S.empty() || Ec != std::errc() || Ptr != Last)
        throw EConvertError("'" + S + "' is not a valid integer value");
    return Value;
}

std::string IntToStr(int64_t Value)
{
    return std::to_string(Value);
}

}  // namespace vcl
