// The programs as Windows sees their files, under Wine: the icon, version
// information and manifest in the resources of corlith.exe and of
// corlith-flash.exe, and the main window corlith.exe opens (with those
// resources in force) in the sizes of its layout, at 96 and at 144 dots per
// inch.
#include <windows.h>

#include <gtest/gtest.h>

#include "corlith/Version.h"

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Long enough for Wine to start a program on a loaded machine.
constexpr auto kWindowWait = 60s;

// The programs under test, as Windows paths (Wine's Z: is the Unix root).
const char* const kProgram = "Z:" CORLITH_PROGRAM;
const char* const kCaption = "Ortelan Corlith " CORLITH_VERSION_TEXT;

// A program's file and what its resources say of it.
struct TProgram {
    const char* Name;
    const char* Path;
    const char* Description;
    bool WindowProgram;  // themed common controls and DPI awareness
};
const TProgram kPrograms[] = {
    {"corlith", kProgram, "Firmware upgrade tool for Vensalor", true},
    {"corlith_flash", "Z:" CORLITH_FLASH_PROGRAM, "Firmware upgrade tool for Vensalor, command line", false},
};

// The program's file loaded for its resources only.
class ProgramFile : public ::testing::TestWithParam<TProgram> {
protected:
    void SetUp() override
    {
        Module = LoadLibraryExA(GetParam().Path, nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
        ASSERT_NE(Module, nullptr) << GetParam().Path << ": error " << GetLastError();
    }
    void TearDown() override
    {
        if (Module)
            FreeLibrary(Module);
    }

    // The bytes of a resource, empty when it is missing.
    std::string Resource(LPCSTR Name, LPCSTR Type) const
    {
        HRSRC Found = FindResourceA(Module, Name, Type);
        if (!Found)
            return {};
        HGLOBAL Loaded = LoadResource(Module, Found);
        const auto* Data = static_cast<const char*>(LockResource(Loaded));
        return Data ? std::string(Data, SizeofResource(Module, Found)) : std::string();
    }

    HMODULE Module = nullptr;
};

#pragma pack(push, 2)
// An entry of an icon group resource (RT_GROUP_ICON).
struct TGroupIconEntry {
    BYTE Width, Height, ColorCount, Reserved;
    WORD Planes, BitCount;
    DWORD BytesInRes;
    WORD Id;
};
struct TGroupIconHeader {
    WORD Reserved, Type, Count;
};
#pragma pack(pop)

TEST_P(ProgramFile, IconGroupHoldsEverySizeAsAnIcon)
{
    const std::string Group = Resource("MAINICON", MAKEINTRESOURCEA(14) /* RT_GROUP_ICON */);
    ASSERT_GE(Group.size(), sizeof(TGroupIconHeader));
    TGroupIconHeader Header{};
    std::memcpy(&Header, Group.data(), sizeof Header);
    ASSERT_EQ(Group.size(), sizeof Header + Header.Count * sizeof(TGroupIconEntry));
    std::vector<int> Sizes;
    for (int I = 0; I < Header.Count; ++I) {
        TGroupIconEntry Entry{};
        std::memcpy(&Entry, Group.data() + sizeof Header + I * sizeof Entry, sizeof Entry);
        Sizes.push_back(Entry.Width == 0 ? 256 : Entry.Width);
        EXPECT_EQ(Entry.Width, Entry.Height);
        EXPECT_EQ(Entry.BitCount, 32);
        // Each image is an RT_ICON resource of its own.
        EXPECT_EQ(Resource(MAKEINTRESOURCEA(Entry.Id), MAKEINTRESOURCEA(3) /* RT_ICON */).size(), Entry.BytesInRes);
    }
    EXPECT_EQ(Sizes, (std::vector<int>{16, 24, 32, 48, 256}));
    // The system makes an icon of it in the caption's size.
    HICON Small = static_cast<HICON>(LoadImageA(Module, "MAINICON", IMAGE_ICON, 16, 16, 0));
    EXPECT_NE(Small, nullptr);
    if (Small)
        DestroyIcon(Small);
}

// Both run as the user; the window program asks for the themed controls
// and declares its DPI awareness.
TEST_P(ProgramFile, ManifestRunsAsInvokerAndAsksForWhatTheProgramUses)
{
    const std::string Manifest = Resource(MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24) /* RT_MANIFEST */);
    ASSERT_FALSE(Manifest.empty());
    const auto Has = [&](const std::string& Text) { return Manifest.find(Text) != std::string::npos; };
    EXPECT_TRUE(Has("level=\"asInvoker\""));
    EXPECT_TRUE(Has("version=\"" + std::to_string(CORLITH_VERSION_MAJOR) + "." +
                    std::to_string(CORLITH_VERSION_MINOR) + ".0." + std::to_string(CORLITH_VERSION_BUILD) + "\""));
    EXPECT_TRUE(Has(CORLITH_VERSION_TEXT));
    const bool Window = GetParam().WindowProgram;
    EXPECT_EQ(Has("name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\""), Window);
    EXPECT_EQ(Has("publicKeyToken=\"6595b64144ccf1df\""), Window);
    EXPECT_EQ(Has(">true</dpiAware>"), Window);
}

// A string of the version information's English (US), Unicode table.
std::string VersionString(const std::vector<char>& Info, const std::string& Name)
{
    char* Value = nullptr;
    UINT Length = 0;
    const std::string Path = "\\StringFileInfo\\040904B0\\" + Name;
    if (!VerQueryValueA(Info.data(), Path.c_str(), reinterpret_cast<void**>(&Value), &Length) || !Value)
        return "(missing)";
    return std::string(Value, Length > 0 ? Length - 1 : 0);
}

// Same product and version for every program, each its own description
// and name.
TEST_P(ProgramFile, VersionNamesTheProductItsVersionAndWhatTheFileIs)
{
    const TProgram& Program = GetParam();
    DWORD Handle = 0;
    const DWORD Size = GetFileVersionInfoSizeA(Program.Path, &Handle);
    ASSERT_GT(Size, 0u) << "no version information: error " << GetLastError();
    std::vector<char> Info(Size);
    ASSERT_TRUE(GetFileVersionInfoA(Program.Path, 0, Size, Info.data()));
    const std::string FileName = std::string(Program.Name) == "corlith" ? "corlith" : "corlith-flash";
    EXPECT_EQ(VersionString(Info, "ProductName"), "Ortelan Corlith");
    EXPECT_EQ(VersionString(Info, "ProductVersion"), "2.07 b01");
    EXPECT_EQ(VersionString(Info, "FileVersion"), "2.07 b01");
    EXPECT_EQ(VersionString(Info, "FileDescription"), Program.Description);
    EXPECT_EQ(VersionString(Info, "InternalName"), FileName);
    EXPECT_EQ(VersionString(Info, "OriginalFilename"), FileName + ".exe");
    VS_FIXEDFILEINFO* Fixed = nullptr;
    UINT Length = 0;
    ASSERT_TRUE(VerQueryValueA(Info.data(), "\\", reinterpret_cast<void**>(&Fixed), &Length));
    EXPECT_EQ(Fixed->dwFileVersionMS, MAKELONG(7, 2));
    EXPECT_EQ(Fixed->dwFileVersionLS, MAKELONG(1, 0));
    EXPECT_EQ(Fixed->dwProductVersionMS, MAKELONG(7, 2));
    EXPECT_EQ(Fixed->dwProductVersionLS, MAKELONG(1, 0));
    EXPECT_EQ(Fixed->dwFileType, static_cast<DWORD>(VFT_APP));
}

INSTANTIATE_TEST_SUITE_P(Programs, ProgramFile, ::testing::ValuesIn(kPrograms),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// The top-level window of a process with the given caption, or nullptr.
HWND WindowOf(DWORD Process, const char* Caption)
{
    struct TSearch {
        DWORD Process;
        const char* Caption;
        HWND Found;
    } Search{Process, Caption, nullptr};
    EnumWindows(
        [](HWND Window, LPARAM Param) -> BOOL {
            auto* S = reinterpret_cast<TSearch*>(Param);
            DWORD Owner = 0;
            GetWindowThreadProcessId(Window, &Owner);
            char Text[128] = {};
            GetWindowTextA(Window, Text, sizeof Text);
            if (Owner == S->Process && IsWindowVisible(Window) && lstrcmpA(Text, S->Caption) == 0) {
                S->Found = Window;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&Search));
    return Search.Found;
}

// A child window's place in its parent's client area.
RECT PlaceIn(HWND Parent, HWND Child)
{
    RECT R{};
    GetWindowRect(Child, &R);
    MapWindowPoints(HWND_DESKTOP, Parent, reinterpret_cast<POINT*>(&R), 2);
    return R;
}

// Sets the screen's dots per inch that programs started from now on see
// (the user's setting, read by each Wine process at its start); 0 takes
// the setting away.
void SetScreenDpi(DWORD Dpi)
{
    HKEY Key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Control Panel\\Desktop", 0, nullptr, 0, KEY_SET_VALUE, nullptr, &Key,
                              nullptr),
              ERROR_SUCCESS);
    if (Dpi)
        RegSetValueExA(Key, "LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&Dpi), sizeof Dpi);
    else
        RegDeleteValueA(Key, "LogPixels");
    RegCloseKey(Key);
}

// This test reads another program's window in that program's own pixels:
// per-monitor DPI aware, nothing is mapped. (Windows 10 and Wine have the
// call; looked up, as older headers do not declare it.)
void ReadPixelsUnmapped()
{
    using TSetContext = void*(WINAPI*)(void*);
    if (auto Set = reinterpret_cast<TSetContext>(
            reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("user32.dll"), "SetThreadDpiAwarenessContext"))))
        Set(reinterpret_cast<void*>(static_cast<INT_PTR>(-3)));  // DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE
}

class ProgramWindow : public ::testing::TestWithParam<int> {
protected:
    void TearDown() override { SetScreenDpi(0); }
};

// The window of the program itself, its manifest in force: the client area
// and the controls in the sizes of the layout, scaled to the screen's DPI
// (the program declares itself DPI aware).
TEST_P(ProgramWindow, HasTheLayoutsSizesScaledToTheScreen)
{
    const int Dpi = GetParam();
    SetScreenDpi(static_cast<DWORD>(Dpi));
    ReadPixelsUnmapped();
    const auto Px = [Dpi](int Layout) { return MulDiv(Layout, Dpi, 96); };
    STARTUPINFOA Startup{};
    Startup.cb = sizeof Startup;
    PROCESS_INFORMATION Process{};
    std::string Command = std::string("\"") + kProgram + "\"";
    ASSERT_TRUE(CreateProcessA(kProgram, Command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &Startup,
                               &Process))
        << "error " << GetLastError();
    HWND Main = nullptr;
    const auto Deadline = Clock::now() + kWindowWait;
    while (!(Main = WindowOf(Process.dwProcessId, kCaption)) && Clock::now() < Deadline)
        std::this_thread::sleep_for(50ms);
    if (Main) {
        RECT Client{};
        GetClientRect(Main, &Client);
        EXPECT_EQ(Client.right, Px(592));
        EXPECT_EQ(Client.bottom, Px(151));
        // Client rectangles by class: the button, the progress bar, the
        // status bar.
        struct TExpected {
            const char* Class;
            int Left, Top, Width, Height;
        };
        for (const TExpected& E : {TExpected{"Button", 160, 16, 249, 57},
                                   TExpected{"msctls_progress32", 0, 98, 585, 17},
                                   TExpected{"msctls_statusbar32", 0, 120, 592, 27}}) {
            HWND Child = FindWindowExA(Main, nullptr, E.Class, nullptr);
            ASSERT_NE(Child, nullptr) << E.Class;
            const RECT R = PlaceIn(Main, Child);
            const RECT Expected{Px(E.Left), Px(E.Top), Px(E.Left) + Px(E.Width), Px(E.Top) + Px(E.Height)};
            EXPECT_TRUE(EqualRect(&R, &Expected))
                << E.Class << ": " << R.left << "," << R.top << " - " << R.right << "," << R.bottom;
        }
    }
    TerminateProcess(Process.hProcess, 0);
    WaitForSingleObject(Process.hProcess, 10000);
    CloseHandle(Process.hThread);
    CloseHandle(Process.hProcess);
    ASSERT_NE(Main, nullptr) << "no window '" << kCaption << "' within the bound";
}

INSTANTIATE_TEST_SUITE_P(Dpi, ProgramWindow, ::testing::Values(96, 144),
                         [](const auto& Info) { return "At" + std::to_string(Info.param); });

}  // namespace
