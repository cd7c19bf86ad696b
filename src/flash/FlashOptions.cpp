/*
 * Turns the argument words into a TFlashOptions, or raises EUsage at the first thing that cannot
 * be accepted. One pass over the words sorts them into ports and options and collects device paths
 * aside. Only after that pass, when every COM name is known, does each path get a spare COM
 * number, so the rest of the program can handle all ports by number and PortNameOf can turn a
 * number back into the user's word. The checks on combinations of options come last, because they
 * must not depend on the order of the words.
 */
#include "flash/FlashOptions.h"

#include <algorithm>
#include <cctype>

namespace flash {

namespace {

// A decimal number of at most 9 digits, or -1.
int DecimalOrMinus1(const std::string& Text)
{
    // The nine-digit limit keeps the value at 999999999 or less, which a 32-bit int holds, so stoi
    // cannot overflow. Signs, spaces and points fail the digit test, and empty text needs its own
    // test because all_of is true for it.
    if (Text.empty() || Text.size() > 9 ||
        !std::all_of(Text.begin(), Text.end(), [](unsigned char C) { return std::isdigit(C); }))
        return -1;
    return std::stoi(Text);
}

}  // namespace

// Only the first character counts; whether the device exists is not looked at here. A relative
// name such as dev/ttyUSB0 is not a path in this sense and ends up refused by ParseComName.
bool IsDevicePath(const std::string& Word)
{
    return !Word.empty() && Word[0] == '/';
}

std::string PortNameOf(const TFlashOptions& Options, int Number)
{
    for (const auto& [Alias, Path] : Options.DevicePaths)
        if (Alias == Number)
            return Path;
    return "COM" + std::to_string(Number);
}

int ParseComName(const std::string& Word)
{
    std::string Prefix = Word.substr(0, 3);
    std::transform(Prefix.begin(), Prefix.end(), Prefix.begin(), [](unsigned char C) { return std::toupper(C); });
    // substr(3) would throw on a word shorter than three characters, so it runs only once the
    // prefix has matched. "COM" alone leaves empty text and gives -1, while "com07" gives 7.
    const int Number = Prefix == "COM" ? DecimalOrMinus1(Word.substr(3)) : -1;
    // The lower bound also catches the -1 of a word that is no COM name, so one test covers both
    // cases.
    if (Number < 1 || Number > kHighestComNumber)
        throw EUsage("'" + Word + "' is not a COM port (COM1 to COM" + std::to_string(kHighestComNumber) +
                     ") nor a device path such as /dev/ttyUSB0; 'corlith-flash --list' shows the ports, "
                     "'corlith-comports add DEVICE' gives a device a COM number");
    return Number;
}

TFlashOptions ParseFlashOptions(const std::vector<std::string>& Args)
{
    TFlashOptions Options;
    bool OptionsEnded = false;
    std::vector<std::string> Paths;
    std::vector<std::string> Given;  // the options with a value met so far
    for (size_t I = 0; I < Args.size(); ++I) {
        const std::string& Arg = Args[I];
        // A lone "-" is too short to be an option and is treated as a port word, which
        // ParseComName refuses. After "--" every word comes this way, even one with a leading
        // dash.
        if (OptionsEnded || Arg.size() < 2 || Arg[0] != '-') {
            if (IsDevicePath(Arg)) {
                if (std::find(Paths.begin(), Paths.end(), Arg) != Paths.end())
                    throw EUsage(Arg + " is named twice");
                Paths.push_back(Arg);
                continue;
            }
            const int Number = ParseComName(Arg);
            // The numbers are compared, not the words, so COM3 and com03 count as the same port.
            if (std::find(Options.Ports.begin(), Options.Ports.end(), Number) != Options.Ports.end())
                throw EUsage("COM" + std::to_string(Number) + " is named twice");
            Options.Ports.push_back(Number);
            continue;
        }
        if (Arg == "--") {
            OptionsEnded = true;
            continue;
        }
        // "--name value" or "--name=value".
        std::string Name = Arg;
        std::string Value;
        bool HasValue = false;
        // The split is at the first '=', so "--image=a=b" gives the value "a=b". "--image=" counts
        // as having a value, an empty one, which the option's own test then refuses.
        if (const size_t Eq = Arg.find('='); Eq != std::string::npos) {
            Name = Arg.substr(0, Eq);
            Value = Arg.substr(Eq + 1);
            HasValue = true;
        }
        const auto TakeValue = [&] {
            if (HasValue)
                return Value;
            if (I + 1 >= Args.size())
                throw EUsage(Name + " needs a value");
            // "--log COM2 COM3" is a forgotten file name, not a log named COM2.
            const std::string& Next = Args[I + 1];
            // Only these two prefixes count as ports, not every leading '/', since a value such as
            // /tmp/run.log is an ordinary file name.
            bool LooksLikePort = Next.rfind("/dev/tty", 0) == 0 || Next.rfind("/dev/serial/", 0) == 0;
            try {
                // Called only to see whether it raises: an EUsage here means that the word is no
                // COM name and can serve as the value.
                ParseComName(Next);
                LooksLikePort = true;
            } catch (const EUsage&) {
            }
            if (LooksLikePort)
                throw EUsage(Name + " needs a value, and '" + Next + "' is a port; write " + Name + "=" + Next +
                             " if it is meant");
            return Args[++I];
        };
        // A value given twice is a slip (a line edited in a hurry, a script
        // and its caller both setting it): which one is meant cannot be
        // told, so neither is taken.
        const auto Once = [&] {
            // Name no longer holds the value, so "--baud 4800" and "--baud=4800" clash although
            // they agree. Switches without a value do not call this and may be repeated.
            if (std::find(Given.begin(), Given.end(), Name) != Given.end())
                throw EUsage(Name + " is given twice; give it once, with the value meant");
            Given.push_back(Name);
        };
        // Without this, "--json=no" would switch JSON on and drop the "no" in silence.
        const auto NoValue = [&] {
            if (HasValue)
                throw EUsage(Name + " takes no value");
        };
        if (Name == "--help" || Name == "-h") {
            NoValue();
            // The loop goes on after this, so a bad word later in the line still raises EUsage
            // even when help was asked for.
            Options.Help = true;
        } else if (Name == "--version" || Name == "-V") {
            NoValue();
            Options.Version = true;
        } else if (Name == "--list") {
            NoValue();
            Options.List = true;
        } else if (Name == "--quiet" || Name == "-q") {
            NoValue();
            Options.Quiet = true;
        } else if (Name == "--verbose" || Name == "-v") {
            NoValue();
            Options.Verbose = true;
        } else if (Name == "--trace") {
            NoValue();
            Options.Trace = true;
            Options.Verbose = true;
        } else if (Name == "--json") {
            NoValue();
            Options.Json = true;
        } else if (Name == "--baud") {
            Once();
            const std::string Baud = TakeValue();
            // The text itself is compared, so "04800" is refused and stoi below sees only the two
            // accepted rates.
            if (Baud != "4800" && Baud != "38400")
                throw EUsage("--baud takes 4800 or 38400, not '" + Baud + "'");
            Options.Baud = std::stoi(Baud);
        } else if (Name == "--image") {
            Once();
            Options.ImageFile = TakeValue();
            if (Options.ImageFile.empty())
                throw EUsage("--image needs a file name");
        } else if (Name == "--expect-fw") {
            Once();
            Options.ExpectFirmware = TakeValue();
            if (Options.ExpectFirmware.empty())
                throw EUsage("--expect-fw needs the text the device's FW ID reply must be");
            // Trailing white space does not count in the comparison: a text
            // of white space alone would compare with an empty reply only.
            if (Options.ExpectFirmware.find_first_not_of(std::string(" \t\r\n\v\f\0", 7)) == std::string::npos)
                throw EUsage("--expect-fw needs the text the device's FW ID reply must be; white space alone "
                             "is no firmware's name");
        } else if (Name == "--log") {
            Once();
            Options.LogFile = TakeValue();
            if (Options.LogFile.empty())
                throw EUsage("--log needs a file name");
        } else if (Name == "--timeout") {
            Once();
            const std::string Seconds = TakeValue();
            const int Value = DecimalOrMinus1(Seconds);
            // Text such as "1.5", "60s" or "-5" comes back as -1 and fails the lower bound with
            // the same message as 0.
            if (Value < 1 || Value > kLongestTimeoutSeconds)
                throw EUsage("--timeout takes whole seconds from 1 to " + std::to_string(kLongestTimeoutSeconds) +
                             ", not '" + Seconds + "'");
            Options.TimeoutSeconds = Value;
        } else {
            throw EUsage("unknown option '" + Name + "'");
        }
    }
    // Each device path gets the highest COM number no COM name uses.
    int Free = kHighestComNumber;
    // Free is not reset between paths: a number lent to one is in Ports, so the next search steps
    // below it. If the highest number is 256 and COM256 is named with two paths, they get 255 and
    // 254.
    for (const std::string& Path : Paths) {
        while (std::find(Options.Ports.begin(), Options.Ports.end(), Free) != Options.Ports.end())
            --Free;
        // ParseComName admits nothing below 1, so 0 is never in Ports and the search above stops
        // there at the latest, with all numbers used up.
        if (Free < 1)
            throw EUsage("too many ports named");
        Options.Ports.push_back(Free);
        Options.DevicePaths.emplace_back(Free, Path);
    }
    // --list upgrades nothing: a port or an option beside it would be
    // dropped without a word.
    if (Options.List)
        for (const std::string& Arg : Args)
            if (Arg != "--list")
                throw EUsage("--list lists the ports and does nothing else; '" + Arg +
                             "' cannot go with it (run the upgrade without --list)");
    // Tested before --verbose because --trace sets Verbose too; the other way round, "--quiet
    // --trace" would be blamed on a --verbose that nobody typed.
    if (Options.Quiet && Options.Trace)
        throw EUsage("--quiet and --trace cannot go together");
    if (Options.Quiet && Options.Verbose)
        throw EUsage("--quiet and --verbose cannot go together");
    // Ports already holds the device paths' numbers here, so a line that names only paths passes.
    if (Options.Ports.empty() && !Options.Help && !Options.Version && !Options.List)
        throw EUsage("no COM port named");
    return Options;
}

// The limits and defaults in this text are plain literals: a change to kHighestComNumber,
// kDefaultTimeoutSeconds, the accepted rates or image::ImageSize has to be made here by hand as
// well.
const char* FlashUsage()
{
    return "Usage: corlith-flash [options] PORT [PORT ...]\n"
           "       corlith-flash --list\n"
           "Upgrades the device on each port with the firmware, all ports at once, as\n"
           "corlith's START does, and says how each upgrade ended. A PORT is COMn\n"
           "(COM1 to COM256) or a device path such as /dev/ttyUSB0.\n"
           "\n"
           "  --baud RATE      command-mode rate, 4800 (default) or 38400, as the\n"
           "                   Serial Port dialog offers\n"
           "  --image FILE     send FILE instead of the built-in firmware: a raw image of\n"
           "                   exactly 40960 bytes or a Motorola S-record file; - reads\n"
           "                   it from standard input\n"
           "  --expect-fw TEXT succeed only when the new firmware's FW ID reply is TEXT\n"
           "                   (\"FW 2.07\"), trailing white space aside; another reply\n"
           "                   fails and is quoted\n"
           "  --timeout SECS   give a port up when its upgrade has not ended SECS seconds\n"
           "                   after it began (default 60)\n"
           "  --json           one JSON object per port on standard output as each\n"
           "                   upgrade ends; progress goes to standard error\n"
           "  --log FILE       append the same JSON object to FILE, one line per upgrade\n"
           "  --list           the ports and the device behind each, then exit (alone)\n"
           "  -q, --quiet      no progress; only the ports that failed are told\n"
           "  -v, --verbose    every status change as a line, and each port's device\n"
           "  --trace          as --verbose, and every frame in both directions on\n"
           "                   standard error: time, port, direction, mode, meaning\n"
           "                   and bytes; the progress is then plain lines\n"
           "  -h, --help       this text\n"
           "  -V, --version    the program's version\n"
           "\n"
           "Exit status: 0 when every port ended in \"System Programmed OK\", 1 when one\n"
           "did not or a record could not be written, 2 for a command line, image or log\n"
           "that cannot be used, 130 after Ctrl+C, 143 after SIGTERM. A lost terminal\n"
           "(SIGHUP) or a closed output lets the upgrades finish.\n";
}

}  // namespace flash
