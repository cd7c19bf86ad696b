#include "platform/PortList.h"

#include <windows.h>

namespace platform {

namespace {

// The sizes the list is read with: a name or data that does not fit ends it.
constexpr DWORD kNameSize = 256;
constexpr DWORD kDataSize = 256;

}  // namespace

std::vector<TComPortEntry> ListComPorts(const TPortListSources& Sources)
{
    std::vector<TComPortEntry> Ports;
    HKEY Root = Sources.Root == TRegistryRoot::CurrentUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
    HKEY Key = nullptr;
    if (::RegOpenKeyExA(Root, Sources.Key.c_str(), 0, KEY_READ, &Key) != ERROR_SUCCESS)
        return Ports;
    for (DWORD Index = 0;; ++Index) {
        char Name[kNameSize];
        BYTE Data[kDataSize];
        DWORD NameLength = kNameSize;
        DWORD DataLength = kDataSize;
        DWORD Type = 0;
        if (::RegEnumValueA(Key, Index, Name, &NameLength, nullptr, &Type, Data, &DataLength) != ERROR_SUCCESS)
            break;
        // The data is text with its terminating zero; a value without one
        // (or of another type) is taken up to its first zero.
        std::string Text(reinterpret_cast<const char*>(Data), DataLength);
        Text = Text.substr(0, Text.find('\0'));
        TComPortEntry Entry;
        Entry.Number = ComNumberOfRegisterName(Text);
        Entry.Name = Text;
        Entry.Device.assign(Name, NameLength);
        Ports.push_back(std::move(Entry));
    }
    ::RegCloseKey(Key);
    return Ports;
}

}  // namespace platform
