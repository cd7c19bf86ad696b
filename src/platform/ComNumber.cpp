/*
 * Reads the number out of a register entry name.
 */
#include "platform/PortList.h"

namespace platform {

int ComNumberOfRegisterName(const std::string& Name)
{
    // Four to six characters leave one to three digits, so Number stays within 999.
    if (Name.size() < 4 || Name.size() > 6 || Name.compare(0, 3, "COM") != 0 || Name[3] == '0')
        return 0;
    int Number = 0;
    for (size_t I = 3; I < Name.size(); ++I) {
        if (Name[I] < '0' || Name[I] > '9')
            return 0;
        Number = Number * 10 + (Name[I] - '0');
    }
    return Number <= kHighestComNumber ? Number : 0;
}

}  // namespace platform
