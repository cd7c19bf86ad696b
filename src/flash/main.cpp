// corlith-flash: the window's upgrade from the command line, on one or more
// ports at once.
#include <cstdio>
#include <string>
#include <vector>

#include "corlith/Version.h"
#include "flash/FirmwareFile.h"
#include "flash/FlashOptions.h"
#include "flash/FlashRun.h"
#include "link/EscapedText.h"
#include "platform/Console.h"
#include "platform/PortList.h"
#include "platform/ProgramText.h"
#include "platform/ProgramFiles.h"

int main(int argc, char** argv)
{
    // Before anything is opened: a log must not become standard output.
    platform::KeepStandardDescriptors();
    using namespace flash;
    TFlashOptions Options;
    TFirmware Firmware;
    try {
        Options = ParseFlashOptions(platform::ProgramArguments(argc, argv));
        if (Options.Help) {
            std::fputs(FlashUsage(), stdout);
            return 0;
        }
        if (Options.Version) {
            std::printf("corlith-flash %s\n", CORLITH_VERSION_TEXT);
            return 0;
        }
        if (Options.List) {
            // The ports the window's list offers, and the device behind each.
            const std::vector<platform::TComPortEntry> Ports = platform::ListComPorts();
            for (const platform::TComPortEntry& Port : Ports) {
                const std::string Note = Port.Note.empty() ? "" : "  (" + Port.Note + ")";
                std::printf("%-7s %s%s\n", Port.Name.c_str(), Port.Device.c_str(), Note.c_str());
            }
            if (Ports.empty())
                std::fputs("corlith-flash: no serial port found; 'corlith-comports' lists the serial devices "
                           "and gives them COM numbers\n",
                           stderr);
            return 0;
        }
#ifdef _WIN32
        if (!Options.DevicePaths.empty())
            throw EUsage("'" + Options.DevicePaths.front().second + "' is not a COM port: on Windows name ports COMn");
#endif
        Firmware = Options.ImageFile.empty() ? BuiltInFirmware() : FirmwareFromFile(Options.ImageFile);
    } catch (const EUsage& E) {
        // The message quotes the words given: shown escaped, on one line.
        platform::WriteText(stderr, "corlith-flash: " + devlink::EscapedText(E.Message()) +
                                        "\nTry 'corlith-flash --help'.\n");
        return kExitUsage;
    } catch (const EImageFile& E) {
        platform::WriteText(stderr, "corlith-flash: " + devlink::EscapedText(E.Message()) + "\n");
        return kExitUsage;
    }
    const TFlashIo Io{stdout, stderr,
                      platform::IsLiveTerminal(Options.Json ? platform::TStream::Error : platform::TStream::Output)};
    return RunFlash(Options, Firmware, Io);
}
