// Message box and file dialogs through their hooks.
#include <thread>

#include "VclTestFixture.h"
#include "vcl/Thread.h"
#include "vcl/qt/FileFilter.h"

namespace {

class DialogsTest : public VclTest {};

TEST_F(DialogsTest, OpenDialogAsksTheHookAndKeepsTheChosenName)
{
    vcl::TOpenDialog Dialog(nullptr);
    Dialog.SetFilter("S-Records|*.s;*.mot|All|*.*");
    Dialog.SetOptions(vcl::ofHideReadOnly | vcl::ofCreatePrompt | vcl::ofEnableSizing);
    std::vector<vcl::TFileDialogRequest> Requests;
    // The hook captures this by reference, so changing it later changes the answer to the next
    // Execute.
    std::optional<std::string> Answer = "/tmp/app.mot";
    // Stands in for the real dialog, so Execute returns without a user; each request is copied for
    // the checks below.
    vcl::SetFileDialogHook([&](const vcl::TFileDialogRequest& Request) {
        Requests.push_back(Request);
        return Answer;
    });

    ASSERT_TRUE(Dialog.Execute());
    EXPECT_EQ(Dialog.FileName(), "/tmp/app.mot");
    Answer = std::nullopt;  // cancel: the name chosen before stays
    EXPECT_FALSE(Dialog.Execute());
    EXPECT_EQ(Dialog.FileName(), "/tmp/app.mot");

    // The cancelled call asked the hook as well, hence two requests.
    ASSERT_EQ(Requests.size(), 2u);
    EXPECT_EQ(Requests[0].Kind, vcl::TFileDialogRequest::fdOpen);
    EXPECT_EQ(Requests[0].Filter, "S-Records|*.s;*.mot|All|*.*");
    EXPECT_EQ(Requests[0].Options, vcl::ofHideReadOnly | vcl::ofCreatePrompt | vcl::ofEnableSizing);
    EXPECT_EQ(Requests[0].FileName, "");
    // The name chosen before goes into the next request, where a dialog can start from it.
    EXPECT_EQ(Requests[1].FileName, "/tmp/app.mot");
}

TEST_F(DialogsTest, SaveDialogSaysItIsASave)
{
    vcl::TSaveDialog Dialog(nullptr);
    Dialog.SetOptions(vcl::ofOverwritePrompt);
    vcl::TFileDialogRequest Seen{};
    vcl::SetFileDialogHook([&](const vcl::TFileDialogRequest& Request) {
        Seen = Request;
        return std::optional<std::string>("/tmp/table.txt");
    });
    ASSERT_TRUE(Dialog.Execute());
    EXPECT_EQ(Seen.Kind, vcl::TFileDialogRequest::fdSave);
    EXPECT_EQ(Seen.Options, vcl::ofOverwritePrompt);
    EXPECT_EQ(Dialog.FileName(), "/tmp/table.txt");
}

TEST_F(DialogsTest, FilterBecomesQtNameFilters)
{
    // Names and patterns alternate between the bars. Semicolons between patterns become spaces,
    // and the pairs are joined with ";;". "*.*" turns into "*", since taken literally it would
    // leave out names without a dot. "Broken" has a name but no pattern and gives nothing.
    const std::pair<std::string, std::string> Cases[] = {
        {"S-Records|*.s;*.mot|All|*.*", "S-Records (*.s *.mot);;All (*)"},
        {"Text|*.txt", "Text (*.txt)"},
        {"", ""},
        {"Broken", ""},
    };
    for (const auto& [Filter, Expected] : Cases)
        EXPECT_EQ(vcl::QtFileFilter(Filter), Expected) << Filter;
}

TEST_F(DialogsTest, MessageDlgFromAnotherThreadIsShownOnTheMainThread)
{
    bool HookOnMain = false;
    vcl::SetMessageDlgHook([&](const std::string& Msg, vcl::TMsgDlgType Type) {
        HookOnMain = vcl::IsMainThread();
        Boxes.emplace_back(Msg, Type);
        return vcl::mrOk;
    });
    // Starts at mrNone, so an mrOk below can only have come back from the hook through the
    // worker's call.
    int Result = vcl::mrNone;
    std::thread Worker([&] { Result = vcl::MessageDlg("Port Not Available", vcl::mtInformation); });
    // The main thread has to handle events before the join: the worker's MessageDlg is waiting for
    // it to show the box.
    ASSERT_TRUE(testsupport::PumpUntil([&] { return !Boxes.empty(); }));
    // The entry in Boxes appears before MessageDlg returns on the worker, so Result may be read
    // only after the join.
    Worker.join();
    EXPECT_TRUE(HookOnMain);
    EXPECT_EQ(Result, vcl::mrOk);
    EXPECT_EQ(Boxes[0].first, "Port Not Available");
    EXPECT_EQ(Boxes[0].second, vcl::mtInformation);
}

}  // namespace
