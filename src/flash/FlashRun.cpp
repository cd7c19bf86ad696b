#include "flash/FlashRun.h"

#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "control/Panels.h"
#include "control/PortShell.h"
#include "control/programmer.h"
#include "flash/FlashRecord.h"
#include "flash/FrameTrace.h"
#include "flash/StationDisplay.h"
#include "link/EscapedText.h"
#include "link/Frames.h"
#include "platform/Console.h"
#include "platform/OpenFailure.h"
#include "platform/PortName.h"
#include "platform/ProgramFiles.h"
#include "platform/ProgramText.h"
#include "vcl/Thread.h"
#include "serial/Comms.h"
#include "vcl/ExtCtrls.h"
#include "vcl/Forms.h"
#include "vcl/Menus.h"
#include "vcl/StdCtrls.h"
#include "vcl/Thread.h"
#include "vcl/console/ConsoleObserver.h"

namespace flash {

namespace {

// How often the display is redrawn and the ports are looked at (time-outs,
// Ctrl+C, upgrades that have ended).
constexpr int kRefreshMs = 100;

std::string MessageOf(std::exception_ptr Error)
{
    try {
        std::rethrow_exception(Error);
    } catch (const vcl::Exception& E) {
        return E.Message();
    } catch (const std::exception& E) {
        return E.what();
    } catch (...) {
        return "An unknown error occurred";
    }
}

struct TPort {
    std::unique_ptr<TStation> Station;
    control::TForm1* Form = nullptr;  // destroyed as soon as its upgrade has ended
    std::string Started;               // UTC, when START was pressed
};

// Writes Line and a newline to File; false with errno set when it failed.
bool WriteLine(std::FILE* File, const std::string& Line)
{
    errno = 0;
    const bool Written = platform::WriteText(File, Line + "\n") && std::fflush(File) == 0;
    if (!Written && errno == 0)
        errno = EIO;
    return Written;
}

class TFlashRun {
public:
    TFlashRun(const TFlashOptions& Options, const TFirmware& Firmware, const TFlashIo& Io, std::FILE* Log)
        : FOptions(Options), FFirmware(Firmware), FIo(Io), FLog(Log),
          // Traced frames go to standard error line by line, from any
          // thread: a block redrawn in place would tear them, so the
          // progress is plain lines then.
          FDisplay(Options.Json ? Io.Err : Io.Out, Options.Json ? platform::TStream::Error : platform::TStream::Output,
                   Io.Live && !Options.Trace, Options.Quiet),
          FTrace(Options.Trace ? std::make_unique<TFrameTrace>(Io.Err) : nullptr),
          // With the records on the terminal that shows the live block, they
          // go above the block, where no redraw reaches them.
          FRecordsAboveDisplay(Options.Json && Io.Live && platform::TerminalSize(platform::TStream::Output).Columns > 0)
    {
    }

    int Run();

private:
    // The station of the form whose output this is. Any thread.
    TStation* StationOf(const vcl::TForm* Form);
    void StartPort(TPort& Port);
    void Refresh();
    void EndPort(TPort& Port);
    void LeaveLineWhereDeviceListens(control::TForm1& Form);
    std::vector<TStationView> Views() const;
    void Show();
    // The device's text reply when Text, a status panel text of Form shown
    // on the main thread, is the window's reply buffer; else "".
    void WriteRecord(const std::string& Port, const std::string& Record);
    // Text of panel Index of port Number as the user should see it.
    std::string PortShown(int Number, int Index, const std::string& Text) const;

    const TFlashOptions& FOptions;
    const TFirmware& FFirmware;
    const TFlashIo& FIo;
    std::FILE* FLog;
    TStationDisplay FDisplay;
    const std::unique_ptr<TFrameTrace> FTrace;  // null without --trace
    vcl::TApplication* FApp = nullptr;
    std::vector<TPort> FPorts;
    const bool FRecordsAboveDisplay;
    bool FRecordLost = false;       // a record could not be written
    bool FOutputLost = false;       // standard output refused a record

    // Which station each form reports to. The window's outputs come from
    // the main thread and the pacing threads; forms are added and removed
    // on the main thread.
    std::mutex FFormsMutex;
    std::map<const vcl::TForm*, TStation*> FStationOfForm;  // guarded by FFormsMutex
    TStation* FCreating = nullptr;                          // guarded by FFormsMutex
    // The station whose window handler runs on the main thread just now:
    // its message boxes are its own. Main thread only.
    TStation* FActing = nullptr;
};

TStation* TFlashRun::StationOf(const vcl::TForm* Form)
{
    std::lock_guard Lock(FFormsMutex);
    if (const auto It = FStationOfForm.find(Form); It != FStationOfForm.end())
        return It->second;
    // The form's creation handler reports before CreateForm returns.
    if (FCreating && Form) {
        FStationOfForm[Form] = FCreating;
        return FCreating;
    }
    return nullptr;
}

namespace {

// The port whose handler runs, for as long as it runs.
struct TActingAs {
    TStation*& Acting;
    TStation* Previous;
    TActingAs(TStation*& AActing, TStation* Station) : Acting(AActing), Previous(AActing) { Acting = Station; }
    ~TActingAs() { Acting = Previous; }
    TActingAs(const TActingAs&) = delete;
    TActingAs& operator=(const TActingAs&) = delete;
};

}  // namespace

void TFlashRun::StartPort(TPort& Port)
{
    TStation* Station = Port.Station.get();
    FActing = Station;
    {
        std::lock_guard Lock(FFormsMutex);
        FCreating = Station;
    }
    FApp->CreateForm(Port.Form);
    {
        std::lock_guard Lock(FFormsMutex);
        FCreating = nullptr;
        FStationOfForm[Port.Form] = Station;
    }
    control::TForm1& Form = *Port.Form;
    Port.Started = UtcNow();
    Station->Started();
    try {
        if (!Form.ComPort1)
            throw vcl::Exception("The serial port component was not created");
        // What the Serial Port dialog sets.
        Form.ComPort1->SetPort(static_cast<serial::TPortType>(Station->ComNumber() - 1));
        Form.PortShell().SetRate(FOptions.Baud);
        // Received bytes reach the window's Rx on the main thread, and the
        // upgrade's deadlines its timer: a message box that either opens
        // belongs to this port.
        Form.ComPort1->OnRxChar = [this, Station, Rx = Form.ComPort1->OnRxChar](vcl::TObject* Sender, int32_t InQue) {
            TActingAs Acting(FActing, Station);
            if (Rx)
                Rx(Sender, InQue);
        };
        Form.DeadlineTimer->OnTimer = [this, Station, Tick = Form.DeadlineTimer->OnTimer](vcl::TObject* Sender) {
            TActingAs Acting(FActing, Station);
            if (Tick)
                Tick(Sender);
        };
        // The requests as the driver writes them, for the end words: the
        // request, or the block number from the block's image position.
        Form.ActionObserver = [Station](const control::TAction& A) {
            if (A.Kind == control::TActionKind::WriteRequest)
                Station->RequestWritten(A.Code, 0);
            else if (A.Kind == control::TActionKind::WriteBlock)
                Station->RequestWritten(devlink::ReqProgram, A.Value / devlink::BlockDataSize + 1);
        };
        if (FTrace) {
            // With --trace every frame as it goes out and comes in.
            std::lock_guard Lock(Form.Link().Lock);
            Form.Link().OnFrame = [Trace = FTrace.get(),
                                   Name = devlink::EscapedText(PortNameOf(FOptions, Station->ComNumber())),
                                   Offset = Form.Image().AddressOffset](const devlink::TFrameSeen& Seen) {
                Trace->Frame(Name, Seen, Offset);
            };
        }
        // How the upgrade stands, from the core that decides it.
        Form.UpgradeObserver = [Station](const control::TUpgradeView& View) { Station->Upgrade(View); };
        // The window's reply buffer is not shown as it stands: the reply as
        // received comes with the view. (Told before the panel shows it.)
        Form.PanelTextObserver = [Station](int, const std::string& Text, bool DeviceReply) {
            if (DeviceReply)
                Station->DeviceReplyShown(Text);
        };
        if (FFirmware.BuiltIn) {
            // START: the built-in image into the working image, then the boot command.
            Form.Button1->Click();
        } else {
            // F8 sends the working image as it is: the file's bytes are put
            // there first, as a load would.
            std::memcpy(Form.Image().WorkImage, FFirmware.Bytes.data(), FFirmware.Bytes.size());
            Form.Image().Filled = true;
            Form.StartBootSequence1->Click();
        }
        // START began nothing: the port could not be opened.
        if (Form.Core().View().Outcome == control::TOutcome::None)
            Station->NotOpened();
    } catch (...) {
        Station->HandlerFailed(MessageOf(std::current_exception()));
    }
    FActing = nullptr;
}

void TFlashRun::LeaveLineWhereDeviceListens(control::TForm1& Form)
{
    // Given up on (Ctrl+C, SIGTERM, the time-out) in the middle of the
    // upgrade, the port may be at the other mode's rate, polling for a boot
    // loader that never came: the next program, or the next run, would meet
    // the device at the wrong rate. The device listens in the mode it was
    // last heard in; before it was heard at all, where the run began.
    const int Heard = Form.Core().HeardMode();
    const int Rate = Heard == 1   ? control::TPortShell::kDataBaud
                     : Heard == 0 ? control::TPortShell::kCommandBaud
                                  : FOptions.Baud;
    try {
        Form.PortShell().SetRate(Rate);
    } catch (...) {
        // A line that has gone takes no rate; the port is closed next anyway.
    }
}

void TFlashRun::EndPort(TPort& Port)
{
    // As closing the window: the pacing thread stops, the port is closed.
    control::TForm1* Form = Port.Form;
    Port.Form = nullptr;
    FActing = Port.Station.get();
    if (control::UpgradeRunning(Form->Core().View().Stage))
        LeaveLineWhereDeviceListens(*Form);
    Form->BeforeDestruction();
    delete Form;
    FActing = nullptr;
    {
        std::lock_guard Lock(FFormsMutex);
        FStationOfForm.erase(Form);
    }
    const TStationView View = Port.Station->View();
    WriteRecord(View.Name, RecordJson(View, FFirmware, Port.Started, UtcNow()));
}

void TFlashRun::WriteRecord(const std::string& Port, const std::string& Record)
{
    if (FOptions.Json) {
        if (FRecordsAboveDisplay) {
            FDisplay.Print(Record + "\n");
        } else if (!FOutputLost && !WriteLine(FIo.Out, Record)) {
            // A closed pipe or a lost terminal: the upgrades go on, the
            // log (if any) keeps the records, the exit status tells.
            FOutputLost = true;
            FRecordLost = true;
            platform::WriteText(FIo.Err, std::string("corlith-flash: cannot write the records on standard output: ") +
                                             std::strerror(errno) + "\n");
        }
    }
    if (FLog && !WriteLine(FLog, Record)) {
        FRecordLost = true;
        platform::WriteText(FIo.Err, "corlith-flash: cannot write the record of " + Port + " to the log " +
                                         FOptions.LogFile + ": " + std::strerror(errno) + "\n");
        std::fflush(FIo.Err);
    }
}

std::string TFlashRun::PortShown(int Number, int Index, const std::string& Text) const
{
    // The window names its port by number ("COM: 256"); a port named by its
    // device path has a number of this process's own, which means nothing
    // to the user: it is shown by its path.
    const std::string Name = PortNameOf(FOptions, Number);
    if (Index == control::kPanelPort && IsDevicePath(Name) && Text == "COM: " + std::to_string(Number))
        return "COM: " + Name;
    return Text;
}

void TFlashRun::Show()
{
    std::vector<std::vector<std::string>> Changes;
    for (TPort& Port : FPorts)
        Changes.push_back(Port.Station->TakeChanges());
    FDisplay.Update(Views(), Changes);
}

std::vector<TStationView> TFlashRun::Views() const
{
    std::vector<TStationView> Result;
    for (const TPort& Port : FPorts)
        Result.push_back(Port.Station->View());
    return Result;
}

void TFlashRun::Refresh()
{
    const bool Interrupted = platform::InterruptRequested();
    bool Running = false;
    for (TPort& Port : FPorts) {
        if (!Port.Form)
            continue;
        if (Interrupted)
            Port.Station->Interrupt();
        else if (Port.Station->Elapsed() >= FOptions.TimeoutSeconds)
            Port.Station->GiveUp(FOptions.TimeoutSeconds);
        if (Port.Station->Ended())
            EndPort(Port);
        else
            Running = true;
    }
    Show();
    if (!Running)
        FApp->Terminate();
}

int TFlashRun::Run()
{
    vcl::TApplication App;
    FApp = &App;
    App.Initialize();
    App.SetTitle("corlith-flash");

    vcl::console::SetObserver({
        [this](const vcl::TForm* Form, int Index, const std::string& Text) {
            if (TStation* Station = StationOf(Form))
                Station->PanelText(Index, PortShown(Station->ComNumber(), Index, Text));
        },
        [this](const vcl::TForm* Form, int Position) {
            if (TStation* Station = StationOf(Form))
                Station->Progress(Position);
        },
    });
    vcl::SetMessageDlgHook([this](const std::string& Text, vcl::TMsgDlgType Type) {
        if (FActing)
            FActing->Message(Text, Type);
        else
            platform::WriteText(FIo.Err, "corlith-flash: " + Text + "\n");
        return vcl::mrOk;
    });

    // The front end's own form comes first and is the main form: the loop
    // runs until it ends, whichever port windows have gone.
    vcl::TForm* Board = nullptr;
    App.CreateForm(Board);
    auto* RefreshTimer = new vcl::TTimer(Board);
    RefreshTimer->SetInterval(kRefreshMs);
    RefreshTimer->OnTimer = [this](vcl::TObject*) { Refresh(); };

    for (const int Number : FOptions.Ports) {
        FPorts.push_back(TPort{std::make_unique<TStation>(Number, PortNameOf(FOptions, Number)), nullptr, {}});
        FPorts.back().Station->DevicePath(platform::ComDevicePath(Number));
        FPorts.back().Station->ExpectFirmware(FOptions.ExpectFirmware);
        if (FOptions.Verbose)
            FDisplay.Print(devlink::EscapedText(PortNameOf(FOptions, Number)) + ": the device is " +
                           devlink::EscapedText(platform::ComDevicePath(Number)) + "\n");
    }
    // The reason a port cannot be opened ends its upgrade, in its own words.
    platform::SetOpenFailureReport([this](const std::string& ComName, const std::string& Why) {
        for (TPort& Port : FPorts)
            if (ComName == "COM" + std::to_string(Port.Station->ComNumber()))
                Port.Station->OpenFailure(Why);
    });
    for (TPort& Port : FPorts)
        StartPort(Port);
    Show();

    App.Run();  // destroys every form that is left at its end
    platform::SetOpenFailureReport({});
    vcl::SetMessageDlgHook({});
    vcl::console::SetObserver({});

    const std::vector<TStationView> Final = Views();
    FDisplay.Summary(Final);
    if (platform::InterruptRequested())
        return platform::InterruptExitStatus();
    if (FRecordLost)
        return kExitFailed;
    for (const TStationView& View : Final)
        if (View.Outcome != TOutcome::Programmed)
            return kExitFailed;
    return kExitProgrammed;
}

}  // namespace

int RunFlash(const TFlashOptions& Options, const TFirmware& Firmware, const TFlashIo& Io)
{
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> Log(nullptr, std::fclose);
    if (!Options.LogFile.empty()) {
        std::string Why;
        Log.reset(platform::OpenLogForAppend(Options.LogFile, Why));
        if (!Log) {
            platform::WriteText(Io.Err, "corlith-flash: cannot open the log " + Options.LogFile + ": " + Why + "\n");
            return kExitUsage;
        }
    }
    for (const auto& [Number, Path] : Options.DevicePaths)
        platform::AliasComNumber(Number, Path);
    vcl::SetMainThread();
    platform::ClearInterrupt();
    platform::CatchInterrupt();
    int Status;
    {
        TFlashRun Run(Options, Firmware, Io, Log.get());
        Status = Run.Run();
    }
    platform::ReleaseInterrupt();
    return Status;
}

}  // namespace flash
