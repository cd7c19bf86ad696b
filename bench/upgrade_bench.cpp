// Whole upgrades of the real main window (offscreen, in this process, with
// the port's event thread, Synchronize and the pacing thread as in the
// program) against the simulated device, timed:
//   1. turnaround on an unthrottled pty, measured at the device: from the
//      end of the write of a response to the read that brings the first
//      byte of the next Program block; median and 99th percentile over the
//      blocks of several upgrades (Timer1 shortened: ticks are counted);
//   2. with the device keeping line-rate timing and Timer1 at its 1 s: the
//      transfer phase (" Flash erase OK" to "Programmed OK") and the whole
//      upgrade (START to "Programmed OK"), each divided by the least time
//      the line and the ticks allow;
//   3. peak resident memory of the process (VmHWM).
// The Qt event loop runs as in the program (blocking, not polled), so the
// figures include its wake-ups. Prints one tab-separated row per figure:
// figure, value, unit, goal, verdict.
#include <QApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <QProgressBar>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "LineTraffic.h"
#include "SimDevice.h"
#include "control/programmer.h"
#include "control/time.h"
#include "vcl/ComCtrls.h"
#include "vcl/Dialogs.h"
#include "vcl/ExtCtrls.h"
#include "vcl/Forms.h"
#include "vcl/StdCtrls.h"
#include "vcl/Thread.h"
#include "vcl/qt/QtHandles.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kTurnaroundUpgrades = 5;
constexpr int kFastTickMs = 25;
constexpr int kTickMs = 1000;
constexpr auto kUpgradeLimit = 120s;
// START is pressed this long before a tick of Timer1, so that the reply to
// the boot command (58 ms of line at 4800 baud) arrives just before it.
constexpr auto kStartBeforeTick = 150ms;
constexpr double kBitsPerByte = 10;

void Row(const std::string& Figure, double Value, const char* Unit, const std::string& Goal,
         const std::string& Verdict)
{
    std::printf("%s\t%.3f\t%s\t%s\t%s\n", Figure.c_str(), Value, Unit, Goal.c_str(), Verdict.c_str());
    std::fflush(stdout);
}

double LineSeconds(int64_t Bytes, int Baud)
{
    return double(Bytes) * kBitsPerByte / Baud;
}

double Seconds(Clock::duration D)
{
    return std::chrono::duration<double>(D).count();
}

long StatusKb(const char* Key)
{
    std::ifstream In("/proc/self/status");
    std::string Line;
    while (std::getline(In, Line))
        if (Line.rfind(Key, 0) == 0)
            return std::atol(Line.c_str() + std::string(Key).size());
    return -1;
}

// Runs the Qt loop until Quit() is called or Limit passes; true when quit.
class TLoop {
public:
    bool Run(std::chrono::milliseconds Limit)
    {
        if (FQuit)
            return true;
        // A timer of this run only: it goes with the run.
        QTimer Limiter;
        Limiter.setSingleShot(true);
        QObject::connect(&Limiter, &QTimer::timeout, &FLoop, &QEventLoop::quit);
        Limiter.start(Limit);
        FLoop.exec();
        return FQuit.load();
    }
    // Any thread.
    void Quit()
    {
        FQuit = true;
        QMetaObject::invokeMethod(&FLoop, "quit", Qt::QueuedConnection);
    }
    void Reset() { FQuit = false; }

private:
    QEventLoop FLoop;
    std::atomic<bool> FQuit{false};
};

// The window and the device for one series of upgrades.
class TRig {
public:
    TRig(bool LineRate, int TickMs, const sim::TSimFaults& Faults = {})
    {
        sim::TSimOptions Options;
        Options.ComNumber = 2;
        Options.Faults = Faults;
        Options.LineRate = LineRate;
        Options.LineObserver = [this](const sim::TLineEvent& E) {
            std::lock_guard Lock(FMutex);
            FLineEvents.push_back(E);
        };
        FDevice = std::make_unique<sim::TSimDevice>(Options);
        FDevice->Start();

        vcl::SetMessageDlgHook([this](const std::string& Msg, vcl::TMsgDlgType) {
            FBox = Msg;
            FBoxAt = Clock::now();
            FLoop.Quit();
            return vcl::mrOk;
        });
        vcl::Application->CreateForm(control::Form1);
        FForm = control::Form1;
        FForm->PanelTextObserver = [this](int Index, const std::string& Text, bool) {
            const auto Now = Clock::now();
            std::lock_guard Lock(FMutex);
            if (Index == 1 && Text == " Flash erase OK")
                FEraseOkAt = Now;
            if (Index == 1 && Text == "Programmed OK")
                FProgrammedAt = Now;
            if (Index == 0 && Text == "COM: 2" && FWaitingForOpen)
                FLoop.Quit();
        };
        // The progress bar moves when a Program response has been handled,
        // just before the next block is built and written.
        auto* Bar = qobject_cast<QProgressBar*>(vcl::QtWidget(FForm->ProgressBar1->Handle()));
        if (Bar)
            QObject::connect(Bar, &QProgressBar::valueChanged, [this](int Value) {
                if (Value != 0)
                    FHandledAt.push_back(Clock::now());
            });
        FForm->Timer1->SetInterval(TickMs);
        FForm->Show();
    }

    ~TRig()
    {
        vcl::Application->DestroyForms();
        vcl::SetMessageDlgHook(nullptr);
        FDevice.reset();
    }

    bool WaitPortOpen()
    {
        FWaitingForOpen = true;
        const bool Open = FLoop.Run(10s);
        FWaitingForOpen = false;
        FLoop.Reset();
        return Open;
    }

    // Presses START; true when "System Programmed OK" came.
    bool Upgrade()
    {
        FBox.clear();
        FStartAt = Clock::now();
        FForm->Button1->Click();
        FLoop.Run(kUpgradeLimit);
        FLoop.Reset();
        if (FBox != "System Programmed OK" || !FDevice->StartAppAccepted()) {
            std::fprintf(stderr, "upgrade_bench: the upgrade ended with \"%s\"; device: %s\n", FBox.c_str(),
                         FDevice->Status().Error.c_str());
            return false;
        }
        return true;
    }

    // Waits for the next finished tick, then for the moment kStartBeforeTick
    // ahead of the one after it.
    void AlignBeforeTick(int TickMs)
    {
        const int Before = FForm->PacingThread->TicksDone();
        while (FForm->PacingThread->TicksDone() == Before) {
            QEventLoop Wait;
            QTimer::singleShot(1, &Wait, &QEventLoop::quit);
            Wait.exec();
        }
        QEventLoop Wait;
        QTimer::singleShot(std::chrono::milliseconds(TickMs) - kStartBeforeTick, &Wait, &QEventLoop::quit);
        Wait.exec();
    }

    struct TTurnarounds {
        std::vector<double> Total;    // response written -> next block's first byte read
        std::vector<double> ToTool;   // response written -> handled by the window (progress moved)
        std::vector<double> ToDevice; // handled -> next block's first byte read
    };

    // Over the Program responses that were followed by a Program block.
    TTurnarounds Turnarounds()
    {
        std::lock_guard Lock(FMutex);
        auto Us = [](Clock::duration D) { return std::chrono::duration<double, std::micro>(D).count(); };
        TTurnarounds T;
        size_t Handled = 0;
        const sim::TLineEvent* LastResponse = nullptr;
        for (const sim::TLineEvent& E : FLineEvents) {
            if (E.Kind == sim::TLineEvent::leResponseWritten) {
                LastResponse = &E;
                continue;
            }
            if (E.Type == sim::ReqProgram && LastResponse) {
                T.Total.push_back(Us(E.Time - LastResponse->Time));
                if (LastResponse->Type == sim::ReqProgram && Handled < FHandledAt.size()) {
                    T.ToTool.push_back(Us(FHandledAt[Handled] - LastResponse->Time));
                    T.ToDevice.push_back(Us(E.Time - FHandledAt[Handled]));
                }
            }
            if (LastResponse && LastResponse->Type == sim::ReqProgram)
                ++Handled;
            LastResponse = nullptr;
        }
        return T;
    }

    Clock::time_point StartAt() const { return FStartAt; }
    Clock::time_point EraseOkAt()
    {
        std::lock_guard Lock(FMutex);
        return FEraseOkAt;
    }
    // When the device began to write the last response to Start
    // Application, and the last to a Poll; when the last Erase Flash arrived.
    Clock::time_point FirstLineEvent(sim::TLineEvent::TKind Kind, uint8_t Type)
    {
        std::lock_guard Lock(FMutex);
        for (const sim::TLineEvent& E : FLineEvents)
            if (E.Kind == Kind && E.Type == Type)
                return E.Time;
        return {};
    }
    Clock::time_point LastLineEvent(sim::TLineEvent::TKind Kind, uint8_t Type)
    {
        std::lock_guard Lock(FMutex);
        for (auto It = FLineEvents.rbegin(); It != FLineEvents.rend(); ++It)
            if (It->Kind == Kind && It->Type == Type)
                return It->Time;
        return {};
    }

    Clock::time_point ProgrammedAt()
    {
        std::lock_guard Lock(FMutex);
        return FProgrammedAt;
    }

private:
    TLoop FLoop;
    std::unique_ptr<sim::TSimDevice> FDevice;
    control::TForm1* FForm = nullptr;
    std::string FBox;  // main thread
    std::atomic<bool> FWaitingForOpen{false};
    Clock::time_point FBoxAt, FStartAt;
    std::mutex FMutex;
    std::vector<sim::TLineEvent> FLineEvents;          // guarded by FMutex
    std::vector<Clock::time_point> FHandledAt;         // main thread
    Clock::time_point FEraseOkAt{}, FProgrammedAt{};  // guarded by FMutex
};

double Percentile(std::vector<double> Values, double P)
{
    std::sort(Values.begin(), Values.end());
    const size_t Index = std::min(Values.size() - 1, size_t(P * double(Values.size() - 1) + 0.5));
    return Values[Index];
}

std::string Ok(bool Good)
{
    return Good ? "ok" : "MISSED";
}

int Turnaround()
{
    TRig Rig(false, kFastTickMs);
    if (!Rig.WaitPortOpen()) {
        std::fprintf(stderr, "upgrade_bench: the window did not open COM2\n");
        return 1;
    }
    for (int I = 0; I < kTurnaroundUpgrades; ++I) {
        if (!Rig.Upgrade()) {
            std::fprintf(stderr, "upgrade_bench: an unthrottled upgrade did not end in System Programmed OK\n");
            return 1;
        }
    }
    const auto T = Rig.Turnarounds();
    if (T.Total.empty() || T.ToTool.empty())
        return 1;
    const double Median = Percentile(T.Total, 0.5);
    Row("turnaround, median (" + std::to_string(T.Total.size()) + " blocks)", Median, "us", "< 200",
        Ok(Median < 200));
    Row("turnaround, 99th percentile", Percentile(T.Total, 0.99), "us", "-", "-");
    Row("  of which response to handled, median", Percentile(T.ToTool, 0.5), "us", "-", "-");
    Row("  of which handled to block read, median", Percentile(T.ToDevice, 0.5), "us", "-", "-");
    return 0;
}

int LineRate()
{
    TRig Rig(true, kTickMs);
    if (!Rig.WaitPortOpen()) {
        std::fprintf(stderr, "upgrade_bench: the window did not open COM2\n");
        return 1;
    }
    Rig.AlignBeforeTick(kTickMs);
    if (!Rig.Upgrade()) {
        std::fprintf(stderr, "upgrade_bench: the line-rate upgrade did not end in System Programmed OK\n");
        return 1;
    }
    const bench::TTransferBytes T = bench::TransferPhaseBytes();
    const bench::TSetupBytes Setup = bench::SetupBytes();
    // "Programmed OK" shows once the application has answered the FW ID
    // command after Start Application's answer, and answered it the same
    // when asked again at once: the proof costs the mode switch and two
    // command exchanges at 4800 baud.
    const double Proof = Seconds(Rig.ProgrammedAt() -
                                 Rig.LastLineEvent(sim::TLineEvent::leResponseWritten, sim::ReqStartApplication));
    Row("Start Application's answer to \"Programmed OK\" (two FW ID answers)", Proof, "s", "<= 0.15", Ok(Proof <= 0.15));
    const double TransferMin = LineSeconds(T.ToDevice + T.FromDevice, sim::DataBaud);
    const double Transfer = Seconds(Rig.ProgrammedAt() - Rig.EraseOkAt());
    Row("transfer phase at 38400 baud", Transfer, "s", "-", "-");
    Row("transfer phase / line minimum (" + std::to_string(TransferMin).substr(0, 6) + " s)",
        Transfer / TransferMin, "ratio", "<= 1.02", Ok(Transfer / TransferMin <= 1.02));
    // START: the boot exchange on the line, two ticks to the upgrade command
    // (the third tick after the reply, at best just after it), two ticks to
    // the first Poll (the second tick after "GOING OFFLINE", whose exchange
    // lies inside them), then the Poll, the erase and the transfer.
    const double WholeMin = LineSeconds(Setup.BootExchange, sim::CommandBaud) + 4.0 * kTickMs / 1000 +
                            LineSeconds(Setup.PollAndErase, sim::DataBaud) + TransferMin;
    const double Whole = Seconds(Rig.ProgrammedAt() - Rig.StartAt());
    Row("whole upgrade from START", Whole, "s", "-", "-");
    Row("whole upgrade / ticks+line minimum (" + std::to_string(WholeMin).substr(0, 6) + " s)", Whole / WholeMin,
        "ratio", "<= 1.02", Ok(Whole / WholeMin <= 1.02));
    return 0;
}

// A boot loader that ignores its first Poll (still starting): the erase
// waits a quiet window after the answered Poll, as long as a late answer to
// the ignored one could take to come.
int IgnoredPoll()
{
    sim::TSimFaults Faults;
    Faults.PollsIgnored = 1;
    TRig Rig(true, kTickMs, Faults);
    if (!Rig.WaitPortOpen()) {
        std::fprintf(stderr, "upgrade_bench: the window did not open COM2\n");
        return 1;
    }
    if (!Rig.Upgrade()) {
        std::fprintf(stderr, "upgrade_bench: the upgrade with an ignored Poll did not end in System Programmed OK\n");
        return 1;
    }
    // From the first Poll answer (the ignored Poll still pending) to the
    // erase: the quiet window and the fresh Poll's exchange.
    const double Cost = Seconds(Rig.LastLineEvent(sim::TLineEvent::leRequestArrived, sim::ReqEraseFlash) -
                                Rig.FirstLineEvent(sim::TLineEvent::leResponseWritten, sim::ReqPoll));
    Row("ignored Poll: answered Poll to Erase Flash", Cost, "s", "< 0.5", Ok(Cost < 0.5));
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    char Template[] = "/tmp/corlith-bench-XXXXXX";
    if (!mkdtemp(Template)) {
        std::perror("upgrade_bench: cannot make a register folder");
        return 1;
    }
    setenv("CORLITH_COMPORTS", Template, 1);
    int Result;
    {
        QApplication App(argc, argv);
        vcl::SetMainThread();
        vcl::Application->Initialize();
        const bool Fast = argc > 1 && std::string(argv[1]) == "--turnaround-only";
        Result = Turnaround();
        if (Result == 0 && !Fast)
            Result = LineRate();
        if (Result == 0 && !Fast)
            Result = IgnoredPoll();
        if (Result == 0)
            Row("peak resident memory, upgrade in-process (window + device)", double(StatusKb("VmHWM:")) / 1024,
                "MiB", "-", "-");
        vcl::Application->DestroyForms();
    }
    std::error_code Ignored;
    std::filesystem::remove_all(Template, Ignored);
    return Result;
}
