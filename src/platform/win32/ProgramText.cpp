#include "platform/ProgramText.h"

#include <io.h>

#include <windows.h>
#include <shellapi.h>

#include "WideText.h"

namespace platform {

std::vector<std::string> ProgramArguments(int, char**)
{
    // The narrow argv holds the arguments in the code page, where a name
    // outside it is already lost ("????.bin").
    int Count = 0;
    wchar_t** Wide = ::CommandLineToArgvW(::GetCommandLineW(), &Count);
    std::vector<std::string> Args;
    if (!Wide)
        return Args;
    for (int I = 1; I < Count; ++I)
        Args.push_back(Utf8FromWide(Wide[I]));
    ::LocalFree(Wide);
    return Args;
}

bool WriteText(std::FILE* Stream, const std::string& Text)
{
    const auto Handle = reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(Stream)));
    // A console is a character device on which the wide write succeeds
    // (GetConsoleMode would need read access, which an output handle may
    // lack); NUL and other devices fall through to the bytes.
    if (Handle != INVALID_HANDLE_VALUE && ::GetFileType(Handle) == FILE_TYPE_CHAR) {
        // What went through the C runtime first, then the text as
        // characters, whatever the console's code page.
        std::fflush(Stream);
        const std::wstring Wide = WideFromUtf8(Text);
        DWORD Written = 0;
        if (Wide.empty() || ::WriteConsoleW(Handle, Wide.data(), static_cast<DWORD>(Wide.size()), &Written, nullptr))
            return true;
    }
    return std::fwrite(Text.data(), 1, Text.size(), Stream) == Text.size();
}

}  // namespace platform
