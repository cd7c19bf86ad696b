// The table of moves in words: the names README and the table test show.
#include "control/UpgradeCore.h"
#include "control/UpgradeMoves.h"

namespace control {

namespace {

// Declared ahead of its body because EffectText hands over to it first; both unnamed namespace
// blocks in this file are the same namespace, so the definition further down is this function.
const char* TransferEffectText(TEffect Effect);

}  // namespace

// The words land unescaped in a Markdown cell that RenderMoveTable builds, so a pipe character or
// a line break in them would split the row. The same holds for the guard and effect texts.
const char* CueName(TCue Cue)
{
    switch (Cue) {
    case TCue::StartOrF8: return "START or F8";
    case TCue::SendProgram: return "SendProgram";
    case TCue::SwitchStatus: return "Switch Status";
    case TCue::PortDialog: return "port dialog";
    case TCue::Tick: return "tick";
    case TCue::Deadline: return "deadline";
    case TCue::Reply: return "text reply";
    case TCue::Response: return "response";
    case TCue::LineLost: return "line lost";
    case TCue::LineBack: return "line back";
    }
    // The switch has no default, so a compiler that checks enum switches can report a cue added
    // without words; this return serves a value outside the enum.
    return "?";
}

// Each text states when the guard holds, so that a row reads as "if this, then that move". The
// limits inside the texts are typed by hand, not computed: a limit changed in the core has to be
// changed here as well, or the rendered table will disagree with it.
const char* GuardText(TGuard Guard)
{
    switch (Guard) {
    case TGuard::Always: return "always";
    case TGuard::CannotHappen: return "cannot happen";
    case TGuard::BootLoaderHeardLast: return "a boot loader heard last, data mode";
    // Serves the Switch Status cells of Idle, LineDown and Stopped, where either mode may be
    // current: if it holds the move goes to data mode, and the row below it goes back to command
    // mode.
    case TGuard::InCommandMode: return "command mode";
    case TGuard::ReplyWaitRunning: return "before 3 ticks and 3.5 s";
    case TGuard::NothingHeardSinceBoot: return "no reply since the boot command";
    case TGuard::RoundsLeft: return "fewer than 3 boot commands";
    case TGuard::DelayLeft: return "UpgradeDelay > 0";
    case TGuard::NotSecondTick: return "PaceCount < 2";
    case TGuard::ResendsLeft: return "ResendCount < 2";
    case TGuard::RoundPollsDue: return "fewer than 3 Polls or 3 s in this round";
    case TGuard::PatientPollsDue: return "before 14 ticks and 14 s of Polls";
    case TGuard::NothingHeardSinceLookFromPolls: return "no reply since the boot command, sent from Polling";
    case TGuard::GoodTextReply: return "a good text reply";
    case TGuard::SaysGoingOffline: return "\"GOING OFFLINE\"";
    case TGuard::SaysReadyToUpgrade: return "\"READY TO UPGRADE\"";
    case TGuard::SaysStatusReply: return "\"NUM_PAIRED_DEV_RESP\" or \"BT_STATUS_RESP\"";
    // This guard opens the Response cell of Polling, SearchPolling, EraseDue, EraseSent,
    // Programming, StartSent and ConfirmPolling, so the rows below it can read the status as that
    // of the awaited answer.
    case TGuard::NotItsAnswer: return "bad, stray or not the answer waited for";
    case TGuard::NothingElsePending: return "no earlier request pending";
    case TGuard::Status0: return "status 0";
    // In Programming this row stands above the plain status 0 row. With blocks left it picks the
    // next block; only when it fails does status 0 lead to Start Application.
    case TGuard::Status0BlocksLeft: return "status 0, blocks left";
    case TGuard::Status1: return "status 1";
    case TGuard::Status253: return "status 253";
    case TGuard::FirstAnswerOfTurn: return "first answer of this turn";
    case TGuard::SaysProtocolText:
        return "its text holds \"READY TO UPGRADE\", \"GOING OFFLINE\", \"NUM_PAIRED_DEV_RESP\" or \"BT_STATUS_RESP\"";
    case TGuard::AgreesWithFwIdAnswer: return "a good text reply, the same as the answer before it";
    case TGuard::FwIdAnswerFwIdsLeft: return "a good text reply, fewer than 10 FW ID commands";
    case TGuard::FwIdsLeft: return "fewer than 10 FW ID commands";
    case TGuard::NoAnswerYetPollsLeft: return "no answer, fewer than 3 Polls";
    case TGuard::TurnsLeft: return "fewer than 3 turns";
    case TGuard::FromPatientPolls: return "came from Polling";
    case TGuard::LostWhileConfirming: return "lost in StartSent, Confirming or ConfirmPolling";
    case TGuard::LostWhilePolling: return "lost in Polling";
    case TGuard::LostInDataMode: return "lost in data mode";
    }
    return "?";
}

// Covers the moves up to the transfer itself and passes the rest on through its default. An effect
// with no words in either switch therefore shows as "?" in the table, and the default keeps a
// compiler's enum check from naming it.
const char* EffectText(TEffect Effect)
{
    switch (Effect) {
    case TEffect::None: return "ignored";
    case TEffect::PollAtOnce: return "new search; a Poll at once";
    case TEffect::BootCommand: return "new search; 4800 baud; boot command";
    case TEffect::EraseAtOnce: return "Erase Flash";
    case TEffect::ToDataMode: return "38400 baud; new search";
    case TEffect::ToCommandMode: return "4800 baud";
    case TEffect::WaitForLine: return "\"The line was lost; waiting for the device\"; 30 s bound";
    case TEffect::WaitForPort: return "\"Waiting for the serial port\"";
    case TEffect::LostBeforeConfirmed: return "stop: \"The line was lost before the device confirmed ...\"; box";
    case TEffect::DeviceLost: return "stop: \"The device was lost\"; box";
    case TEffect::ConfirmAfterLineBack: return "4800 baud; FW ID";
    case TEffect::PollsAfterLineBack: return "new search; 38400 baud";
    case TEffect::SearchAfterLineBack: return "new search; 38400 baud; a Poll";
    case TEffect::BootAfterLineBack: return "new search; 4800 baud; boot command";
    case TEffect::LookForBootLoader: return "38400 baud; \"Looking for the boot loader\"; a Poll";
    case TEffect::BootCommandAgain: return "boot command; \"Looking for the device\"";
    case TEffect::LookForDevice: return "4800 baud; boot command; \"Looking for the device\"";
    // Same words as LookForDevice but another origin: LookForDevice leaves SearchPolling, this one
    // leaves Polling once its longer run of Polls is used up.
    case TEffect::LookForApplication: return "4800 baud; boot command; \"Looking for the device\"";
    case TEffect::EndSearch: return "stop in the tool's words; the rate where the device was heard";
    case TEffect::CountDown: return "UpgradeDelay - 1";
    case TEffect::UpgradeCommand: return "upgrade command";
    case TEffect::UpgradeCommandAgain: return "upgrade command again";
    case TEffect::GiveUpUpgradeCommand: return "38400 baud";
    case TEffect::Poll: return "a Poll";
    case TEffect::FreshPoll: return "a fresh Poll";
    case TEffect::GoOffline: return "38400 baud; \"Status: Data\", the reply; START off";
    case TEffect::ReadyToUpgrade: return "the reply; UpgradeDelay 2";
    case TEffect::EnableStart: return "START on";
    // Stands on a single row of the table: Confirming, when a reply agrees with the FW ID answer
    // before it. A first good reply only has its text kept, so one answer alone does not end in
    // success.
    case TEffect::Succeed: return "\"Programmed OK\"; box \"System Programmed OK\"";
    default: return TransferEffectText(Effect);
    }
}

namespace {

// Second half of EffectText, for the transfer and the confirmation after it. It has no further
// fallback, so its default is where an effect without words ends up.
const char* TransferEffectText(TEffect Effect)
{
    switch (Effect) {
    case TEffect::EraseAfterPoll: return "Erase Flash";
    case TEffect::HoldErase: return "quiet window";
    case TEffect::Erase: return "Erase Flash";
    case TEffect::WidenQuietWindow: return "quiet window again";
    case TEffect::EraseOk: return "\" Flash erase OK\"; block 1";
    case TEffect::EraseRefused: return "stop: \"Send Data Fail\"";
    case TEffect::EraseOtherStatus: return "stop: \"Erase Flash answered with status N\"; box";
    case TEffect::NoEraseAnswer: return "stop: \"No answer to Erase Flash\"; box";
    case TEffect::BlockOkNext: return "progress; the next block";
    case TEffect::BlockOkStartApplication: return "progress 100; Start Application";
    case TEffect::VerifyError: return "stop: \"Verify error\"";
    case TEffect::BlockCommandError: return "stop: \"Command 3 Error\"";
    case TEffect::BlockOtherStatus: return "stop: \"Program answered with status N\"; box";
    case TEffect::NoBlockAnswer: return "stop: \"No answer to Program block N of 40\"; box";
    // The same words as ConfirmAfterStart, since both lead from StartSent to Confirming: here the
    // device answered status 0, there the answer's deadline passed.
    case TEffect::StartApplicationOk: return "4800 baud; FW ID; \"Confirming the new firmware\"";
    case TEffect::StartCommandError: return "stop: \"Command 4 Error\"; box \"System Program Fail\"";
    case TEffect::ProgramFail: return "stop: \"Program Fail\"; box \"System Program Fail\"";
    case TEffect::StartOtherStatus: return "stop: box \"System Program Fail\"";
    case TEffect::ConfirmAfterStart: return "4800 baud; FW ID; \"Confirming the new firmware\"";
    case TEffect::FwIdAnswerAskAgain: return "its text kept; FW ID again at once";
    case TEffect::KeepFwIdAnswer: return "its text kept";
    case TEffect::FwIdAgain: return "FW ID again";
    case TEffect::AskBootLoader: return "38400 baud; a Poll";
    case TEffect::ConfirmPoll: return "a Poll";
    case TEffect::CountAnswerPollAgain: return "another Poll";
    case TEffect::AskApplicationAgain: return "4800 baud; FW ID; the next turn";
    case TEffect::StayedInBootLoader: return "stop: \"The device stayed in its boot loader\"; box";
    case TEffect::NotConfirmed: return "stop: \"No answer after Start Application ...\"; box";
    default: return "?";
    }
}

}  // namespace

// Walks the rows in table order and writes one line for each, so the result depends on nothing but
// the table and the texts above. Why must not be null, as its first character is read; its default
// is an empty string.
std::string RenderMoveTable()
{
    std::string Out = "| Stage | Event | Guard | Next | Effect |\n|---|---|---|---|---|\n";
    const TMoveRow* Previous = nullptr;
    for (const TMoveRow& Row : MoveTable()) {
        // Compares with the row just before, which is enough because the rows of a cell stand
        // together. It has to be worked out before Previous moves on to this row, or each row
        // after that would match itself.
        const bool FirstOfCell = !Previous || Previous->Stage != Row.Stage || Previous->Cue != Row.Cue;
        Previous = &Row;
        std::string Guard = GuardText(Row.Guard);
        // A lone Always row reads "always", while one that closes a longer cell reads "otherwise".
        // For Idle and StartOrF8 the first row shows the boot loader guard and the second shows
        // "otherwise".
        if (Row.Guard == TGuard::Always)
            Guard = FirstOfCell ? "always" : "otherwise";
        std::string Effect = EffectText(Row.Effect);
        // For a cell that cannot happen the reason replaces the effect, since "ignored" would
        // suggest the event can arrive. Elsewhere the reason follows the effect, as in "ignored
        // (no upgrade runs)" for a tick in Idle.
        if (Row.Guard == TGuard::CannotHappen)
            Effect = std::string("(") + Row.Why + ")";
        else if (Row.Why[0] != '\0')
            Effect += std::string(" (") + Row.Why + ")";
        Out += std::string("| ") + StageName(Row.Stage) + " | " + CueName(Row.Cue) + " | " + Guard + " | " +
               StageName(Row.Next) + " | " + Effect + " |\n";
    }
    return Out;
}

}  // namespace control
