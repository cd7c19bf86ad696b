// corlith-sim: the simulated device on a pseudo-terminal, registered as COMn.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include <pthread.h>

#include "SimDevice.h"
#include "platform/ProgramFiles.h"

namespace {

// The closing %s takes its text from sim::FaultHelp, so the format must keep exactly that one
// conversion; a literal percent sign added to the text has to be doubled.
void Usage(std::FILE* Out)
{
    std::fprintf(Out,
                 "Usage: corlith-sim [--com N] [--flash-out FILE] [--trace FILE|-] [--line-rate]\n"
                 "                   [--replace] [--boot-loader] [--fault FAULT]...\n"
                 "A simulated hands-free device for corlith on a pseudo-terminal, registered\n"
                 "as COM N (default 2) in the COM port register. Runs until interrupted.\n\n"
                 "  --com N           the COM number to register (1 or more)\n"
                 "  --flash-out FILE  write the received flash to FILE when it is started\n"
                 "  --trace FILE|-    trace every frame to FILE, or to stderr with '-'\n"
                 "  --line-rate       take as long as a real line at 4800 and 38400 baud\n"
                 "  --replace         take over COM N even if its link points at a live device\n"
                 "  --boot-loader     start in the boot loader at 38400 baud with nothing erased,\n"
                 "                    as after an upgrade that was cut off\n"
                 "  --fault FAULT     inject a fault; may be repeated:\n%s",
                 sim::FaultHelp());
}

}  // namespace

int main(int argc, char** argv)
{
    // Before the pty and the trace are opened: neither may take the number
    // of a closed standard output or error.
    platform::KeepStandardDescriptors();
    sim::TSimOptions Options;
    try {
        for (int I = 1; I < argc; ++I) {
            const std::string Arg = argv[I];
            auto Value = [&]() -> std::string {
                if (I + 1 >= argc)
                    throw sim::ESim(Arg + " needs a value");
                return argv[++I];
            };
            if (Arg == "--help" || Arg == "-h") {
                Usage(stdout);
                return 0;
            } else if (Arg == "--com") {
                const std::string N = Value();
                try {
                    // StrToInt raises EConvertError, which the outer handler does not name; raised
                    // again as ESim it ends in the same message and status 2 as the other bad
                    // options.
                    Options.ComNumber = vcl::StrToInt(N);
                } catch (const vcl::EConvertError& E) {
                    throw sim::ESim("--com: " + E.Message());
                }
                if (Options.ComNumber < 1)
                    throw sim::ESim("--com: the COM number must be 1 or more");
            } else if (Arg == "--flash-out") {
                Options.FlashOut = Value();
            } else if (Arg == "--trace") {
                Options.TraceFile = Value();
            } else if (Arg == "--line-rate") {
                Options.LineRate = true;
            } else if (Arg == "--replace") {
                Options.ReplaceLiveLink = true;
            } else if (Arg == "--boot-loader") {
                Options.StartInBootLoader = true;
            } else if (Arg == "--fault") {
                sim::ParseFault(Value(), Options.Faults);
            } else {
                throw sim::ESim("unknown option '" + Arg + "' (see --help)");
            }
        }
    } catch (const sim::ESim& E) {
        std::fprintf(stderr, "corlith-sim: %s\n", E.Message().c_str());
        return 2;
    }

    // The signals are taken by sigwait here, not by handlers, so the device
    // thread never sees them. A shell starts a background job with SIGINT
    // ignored, and an ignored signal never reaches sigwait: reset them first.
    for (int Signal : {SIGINT, SIGTERM, SIGHUP})
        std::signal(Signal, SIG_DFL);
    sigset_t Signals;
    sigemptyset(&Signals);
    sigaddset(&Signals, SIGINT);
    sigaddset(&Signals, SIGTERM);
    sigaddset(&Signals, SIGHUP);
    // Blocking has to come before Device.Start, because a new thread inherits the mask of the
    // thread that creates it. A blocked signal that arrives before sigwait stays pending instead
    // of ending the process by its default action.
    pthread_sigmask(SIG_BLOCK, &Signals, nullptr);

    sim::TSimDevice Device(Options);
    try {
        Device.Start();
    } catch (const sim::ESim& E) {
        std::fprintf(stderr, "corlith-sim: %s\n", E.Message().c_str());
        // Status 1 is a device that did not start, status 2 above a bad command line, so a script
        // can tell them apart.
        return 1;
    }
    std::printf("corlith-sim: COM%d is %s (%s)\n", Options.ComNumber, Device.SlavePath().c_str(),
                Device.LinkPath().c_str());
    // Standard output is fully buffered when it goes to a pipe or a file, and main sleeps next:
    // without the flush a waiting script would not see the paths until the end.
    std::fflush(stdout);

    int Received = 0;
    // Received is not looked at, since all three signals lead to the same Stop and status 0.
    sigwait(&Signals, &Received);
    Device.Stop();
    return 0;
}
