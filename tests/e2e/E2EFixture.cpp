/*
 * Joins the main window to a simulated device for each test and records what the window shows. A
 * test starts the device, creates the window, triggers an upgrade and then pumps the event loop
 * until boxes, panels or device counters reach the state it waits for. Message boxes and panel
 * texts arrive through callbacks and are stored under one mutex, and readers get copies. Whether a
 * success box was justified is settled as it opens, not when the test checks it.
 */
#include "E2EFixture.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include <QObject>
#include <QProgressBar>

#include "control/time.h"
#include "image/WorkingImage.h"
#include "support/QtTestSupport.h"
#include "vcl/ComCtrls.h"
#include "vcl/ExtCtrls.h"
#include "vcl/Menus.h"
#include "vcl/Forms.h"
#include "vcl/StdCtrls.h"
#include "vcl/qt/QtHandles.h"

namespace e2e {

void UpgradeTest::SetUp()
{
    Register = std::make_unique<testing_support::TComRegisterFolder>();
    ASSERT_TRUE(Register->Made());
    RegisterFolder = Register->Folder;
    vcl::SetMessageDlgHook([this](const std::string& Msg, vcl::TMsgDlgType Type) {
        std::lock_guard Lock(FMutex);
        TBox Box{Msg, Type};
        if (Msg == "System Programmed OK") {
            const int Accepted = Device ? Device->Counters().StartAppsAccepted : 0;
            // Each success box needs an acceptance of its own. With one Start Application
            // accepted, the first box gives 0 < 1 and is earned; a second gives 1 < 1 and is not.
            // Without a device the count is 0, so no success box is earned.
            const auto Before = std::count_if(FBoxes.begin(), FBoxes.end(),
                                              [](const TBox& B) { return B.Text == "System Programmed OK"; });
            Box.Earned = Before < Accepted;
        }
        FBoxes.push_back(Box);
        return vcl::mrOk;
    });
}

void UpgradeTest::TearDown()
{
    // The order matters: the forms go first because their observers capture this fixture, and the
    // hook is removed before the device because it reads Device.
    vcl::Application->DestroyForms();
    Form = nullptr;
    vcl::SetMessageDlgHook(nullptr);
    Device.reset();
    Register.reset();
}

void UpgradeTest::StartDevice(const sim::TSimFaults& Faults, bool InBootLoader)
{
    sim::TSimOptions Options;
    Options.ComNumber = 2;
    Options.Faults = Faults;
    Options.StartInBootLoader = InBootLoader;
    Device = std::make_unique<sim::TSimDevice>(Options);
    Device->Start();
}

void UpgradeTest::CreateWindow(bool ManualTicks)
{
    vcl::Application->CreateForm(control::Form1);
    Form = control::Form1;
    Form->PanelTextObserver = [this](int Index, const std::string& Text, bool) {
        std::lock_guard Lock(FMutex);
        FPanelTexts.emplace_back(Index, Text);
    };
    auto* Bar = qobject_cast<QProgressBar*>(vcl::QtWidget(Form->ProgressBar1->Handle()));
    ASSERT_NE(Bar, nullptr);
    // valueChanged fires only when the value differs, so setting the same position twice leaves
    // one entry.
    QObject::connect(Bar, &QProgressBar::valueChanged, [this](int Value) { FProgress.push_back(Value); });
    if (ManualTicks) {
        Form->Timer1->SetEnabled(false);
    } else {
        Form->Timer1->SetInterval(kFastTickMs);
    }
    Form->Show();
}

void UpgradeTest::Tick()
{
    // Read before the timeout is raised, so a tick that finishes at once still counts: from 4, the
    // wait ends at 5.
    const int Before = Form->PacingThread->TicksDone();
    Form->Timeout(Form);
    ASSERT_TRUE(PumpUntil([&] { return Form->PacingThread->TicksDone() > Before; }))
        << "the pacing thread did not finish a tick";
}

void UpgradeTest::Ticks(int Count)
{
    for (int I = 0; I < Count; ++I)
        Tick();
}

bool UpgradeTest::PumpUntil(const std::function<bool()>& Done, std::chrono::milliseconds Limit)
{
    return testsupport::PumpUntil(Done, Limit);
}

bool UpgradeTest::WaitDevice(const std::function<bool(const sim::TSimStatus&)>& Condition,
                             std::chrono::milliseconds Limit)
{
    return PumpUntil([&] { return Condition(Device->Status()); }, Limit);
}

void UpgradeTest::Settle(std::chrono::milliseconds Time)
{
    testsupport::PumpFor(Time);
}

bool UpgradeTest::WaitForBox(size_t Count, std::chrono::milliseconds Limit)
{
    // Count is the total since SetUp, not the number of new boxes.
    return PumpUntil([&] { return Boxes().size() >= Count; }, Limit);
}

void UpgradeTest::BeginWithFastTicks(const sim::TSimFaults& Faults, bool InBootLoader)
{
    StartDevice(Faults, InBootLoader);
    CreateWindow(false);
    // A failed ASSERT leaves only this helper; the calling test runs on.
    ASSERT_TRUE(PumpUntil([&] { return Panel(0) == "COM: 2"; })) << Panel(0);
}

void UpgradeTest::ExpectUpgraded() const
{
    EXPECT_TRUE(Device->StartAppAccepted());
    EXPECT_TRUE(FlashEqualsBuiltInImage());
    EXPECT_EQ(Form->State().ProgrammerStatus.load(), 0);
    EXPECT_TRUE(Form->Button1->Enabled());
    ExpectNoFalseSuccess();
}

std::string UpgradeTest::PressF8AndWait(std::chrono::milliseconds Limit)
{
    // Taken before the key, as the box may open while the key is handled. With one box recorded,
    // this waits for two and returns index 1.
    const size_t Before = Boxes().size();
    EXPECT_TRUE(testsupport::SendShortcutKey(*Form, vcl::VK_F8));
    if (!WaitForBox(Before + 1, Limit))
        return "";
    return Boxes()[Before].Text;
}

std::string UpgradeTest::RunUpgradeFromStart(std::chrono::milliseconds Limit)
{
    const size_t Before = Boxes().size();
    Form->Button1->Click();
    if (!WaitForBox(Before + 1, Limit))
        return "";
    return Boxes()[Before].Text;
}

std::vector<TBox> UpgradeTest::Boxes() const
{
    std::lock_guard Lock(FMutex);
    return FBoxes;
}

std::vector<std::string> UpgradeTest::PanelTexts(int Index) const
{
    std::lock_guard Lock(FMutex);
    std::vector<std::string> Texts;
    for (const auto& [Panel, Text] : FPanelTexts)
        if (Panel == Index)
            Texts.push_back(Text);
    return Texts;
}

std::vector<int> UpgradeTest::ProgressPositions() const
{
    return FProgress;
}

std::string UpgradeTest::Panel(int Index) const
{
    return Form->StatusBar1->Panels(Index).Text();
}

bool UpgradeTest::FlashEqualsBuiltInImage() const
{
    const std::vector<uint8_t> Flash = Device->Flash();
    // The size is compared first because std::equal takes its length from Flash alone.
    return Flash.size() == static_cast<size_t>(image::ImageSize) &&
           std::equal(Flash.begin(), Flash.end(), image::BuiltInImage);
}

void UpgradeTest::ExpectNoFalseSuccess() const
{
    // Other boxes keep the default Earned = true and pass.
    for (const TBox& Box : Boxes())
        EXPECT_TRUE(Box.Earned) << "\"System Programmed OK\" before the device accepted Start Application";
}

}  // namespace e2e
