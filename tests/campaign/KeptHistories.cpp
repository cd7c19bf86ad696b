/*
 * Keeps a table of fault schedules as text and replays them one at a time, judging each run twice:
 * it must break no promise, and it must get to the stage or stop reason its row names. RunKept
 * parses the text, runs it and looks at the promise first; MissedReach then reads the stage counts
 * and stop reasons the run collected. Both answer in words, and an empty string means success, so
 * a caller can print the result as it is. The table is the only lasting state and does not change
 * once built.
 */
#include "KeptHistories.h"

#include <cstdlib>

#include "Schedule.h"

namespace campaign {

// The table is built at the first call and lives until the program ends, so references to its rows
// stay valid. In a history, an item without "after" happens at that time of the run. With
// "after=Polling#1" and "at=127649us" it is set when the run first enters Polling, for 127.649 ms
// later, and is dropped if that would not come before faults-end.
const std::vector<TKeptHistory>& KeptHistories()
{
    // Each row holds a name, a history and what to reach. Long histories are split into adjacent
    // literals that the compiler joins, so a part that goes on must end with its own "; ".
    // Changing a number, even a tick phase or read latency, changes the order of events and may
    // lead the run past what it was kept for.
    static const std::vector<TKeptHistory> Kept = {
        {"the faultless upgrade",
         "seed=0 faults-end=0us tick=0us",
         "Confirming"},
        {"a Poll's answer changed on the way that still reads as a response",
         "seed=10870 faults-end=4899750us tick=566990us; StartsInBootLoader p=1; Start at=483263us; Garble answer=0 p=3942",
         "SearchPolling"},
        {"F1: F8 after a refused block writes the boot command at 38400",
         "seed=1 faults-end=16579000us tick=822465us; Start at=484461us; Status answer=27 p=1",
         "stop:Verify error"},
        {"F2: a stray response mid-transfer and a long check: the port left at 38400 under the application",
         "seed=59 faults-end=23881500us tick=222076us; CheckTime p=5282; Start at=90469us; Stray answer=10 p=1026",
         "ConfirmPolling"},
        {"F3: the port dialog while a slow boot loader starts: the search ends at 4800",
         "seed=2808 faults-end=10634000us tick=386163us; BootStart p=38633; Start at=1406146us; PortDialog at=5610675us p=1248",
         "LineDown"},
        {"F4: a slow boot loader leaves the first Polls pending: the erase waits for a fresh Poll",
         "seed=22 faults-end=62290000us tick=102346us; BootStart p=5463; Start at=378519us",
         "EraseDue"},
        {"F5: a check longer than Start Application's bound: the device is asked, not given up",
         "seed=185 faults-end=18979250us tick=197414us; CheckTime p=7940; Start at=1070961us",
         "Confirming"},
        {"F6: the port dialog while Start Application is on its way: the device is asked once the port is back",
         "seed=283 faults-end=66280000us tick=364142us; CheckTime p=3349; PortDialog at=109476us after=StartSent#1 p=897; "
         "F8 at=29699799us",
         "LineDown"},
        {"F7: two late answers while the boot loader is asked: the application is asked once more",
         "seed=28072 faults-end=37035500us tick=730989us; Start at=617611us; F8 at=118922us after=UpgradeDue#1; "
         "PortDialog at=6321702us p=2284; Delay answer=48 p=4527; Stray answer=28 p=932; Duplicate answer=5 p=2566",
         "ConfirmPolling"},
        {"F8: a silent boot loader heard only in a stray frame: the search ends at 38400",
         "seed=92910 faults-end=68758000us tick=271992us; StartsInBootLoader p=1; NeverAnswers; Start at=640334us; "
         "Start at=28040788us; Stray answer=8 p=1432",
         "stop:No answer from the device"},
        {"F9: a garbled reply while Polling after GOING OFFLINE: the search ends in the tool's words",
         "seed=334575 faults-end=56984000us tick=426534us; Start at=1286670us; Reset at=127649us after=Polling#1 mode=app; "
         "Garble answer=2 p=2957",
         "stop:The device said GOING OFFLINE but its boot loader did not answer"},
        {"F10: nothing answers after Start Application: the line stays where the device was last heard",
         "seed=612 faults-end=32921500us tick=179217us; Start at=151896us; Reset at=16750724us mode=boot; "
         "Delay answer=47 p=5942",
         "stop:The device stayed in its boot loader"},
        {"F11: a long check and a slow application start behind a stray: asked a third time",
         "seed=401300 faults-end=29554500us tick=225428us; AppStart p=4587; CheckTime p=6218; Start at=1482680us; "
         "Stray answer=2 p=1895",
         "Confirming#3"},
        {"a response whose closing DLE was garbled swallowed the next good one: the search ended at 4800 before a boot loader",
         "seed=23991925159798 faults-end=47651000us tick=824617us; BootStart p=39527; F8 at=20814046us; "
         "LineLoss at=3028043us p=3386 mode=boot; Garble answer=0 p=4970",
         "EraseSent#2"},
        {"a delayed copy of \"GOING OFFLINE\" from an application that stays was taken by the model as the truth",
         "seed=117700305663579 faults-end=78461000us tick=809809us; NeverOffline p=1; Start at=2670851us; "
         "Duplicate answer=5 p=1455; Lose answer=5",
         "stop:The device said GOING OFFLINE but its boot loader did not answer"},
        {"a Program block's answer that lost a byte on the line read its checksum as its status",
         "seed=116223819349906 faults-end=40713500us tick=135476us; Start at=28732960us; Garble answer=25 p=3845",
         "stop:No answer to Program block 22 of 40"},
        {"a copy taken for Start Application's answer, then a long check: the boot loader heard late, the line left at 38400 under the application",
         "seed=113118073862248 faults-end=42400000us tick=458127us; CheckTime p=7125; Start at=1021992us; "
         "Duplicate answer=39 p=2790; Delay answer=45 p=7112; Delay answer=47 p=6471",
         "stop:No answer after Start Application: the device could not be confirmed"},
        {"both Polls of a turn answered, the last turn's answers late: the line stays at 38400 with the boot loader",
         "seed=31001647721514 faults-end=68086000us tick=186829us read=9607us; CheckTime p=8418; Start at=842195us; "
         "Stray answer=16 p=686; Duplicate answer=4 p=911; Delay answer=50 p=7904; Status answer=43 p=7",
         "stop:No answer after Start Application: the device could not be confirmed"},
        {"a boot loader slower than the search after GOING OFFLINE: the search ends at 38400, where it will listen",
         "seed=115168381537007 faults-end=39672000us tick=390563us read=7154us; StartsInBootLoader; BootStart p=26404; "
         "AppStart p=5227; Start at=865190us; LineLoss at=4253701us p=3646 mode=app; Garble answer=0 p=20538",
         "stop:The device said GOING OFFLINE but its boot loader did not answer"},
        {"a garbled answer and its copy read together: the copy behind it is the answer",
         "seed=1 faults-end=15000000us tick=500000us read=5000us; Start at=100000us; Garble answer=20 p=3; "
         "Duplicate answer=20 p=0",
         "Confirming"},
        {"a damaged \"GOING OFFLINE\" whose sum held, read while the application starts: no answer to FW ID alone",
         "seed=31564422144536 faults-end=38138250us tick=745853us; AppStart p=1023; Start at=2546525us; "
         "Echo answer=44 p=963; Garble answer=1 p=628",
         "Confirming"},
        {"back in its application after GOING OFFLINE, then offline for good before a slow boot loader: looked for at "
         "4800 twice before the second START (BootSent entered thrice), the line left at 38400 where it will listen",
         "seed=119990530619301 faults-end=26257000us tick=523981us read=5743us; BootStart p=27026; Start at=1811759us; "
         "Reset at=8855085us mode=app",
         "BootSent#3"},
        {"a block whose checksum byte is 0x10 (block 34 of image 1): it goes out doubled",
         "seed=0 faults-end=0us tick=0us image=1",
         "Confirming"},
        {"a DLE of noise on the idle line before a block's answer: the answer is read, not swallowed",
         "seed=12 faults-end=17093750us tick=680323us read=7300us image=13; Start at=2740722us; Noise answer=14 p=288520",
         "Confirming#2"},
        {"noise in a damaged answer left the de-framer inside it: the next search's Poll answer is read once the raw buffer is given up",
         "seed=368 faults-end=21914500us tick=675480us read=9724us image=369; Start at=2218584us; Garble answer=26 p=56251; "
         "Noise answer=26 p=176128",
         "EraseSent#2"},
        {"the application's status frame while it is asked FW ID: not its answer, the next two are",
         "seed=2629 faults-end=1322250us tick=514051us read=3787us image=2630; StartsInBootLoader; Chatter p=1823",
         "Confirming"},
        {"says GOING OFFLINE and stays in its application: the search finds it at 4800 and asks again",
         "seed=0 faults-end=60000000us tick=0us; NeverOffline p=4; Start at=100000us",
         "UpgradeDue#2"},
        {"a sync byte of noise behind READY TO UPGRADE: GOING OFFLINE three seconds later is read, not skipped",
         "seed=30563489591119 faults-end=79203000us tick=162650us image=30563489591120; Start at=718261us; "
         "F8 at=40576067us; Noise answer=9 p=851968; NeverOffline p=4",
         "EraseSent"},
        {"both Polls of a turn answered, then the application answered FW ID once in the last turn: the line ends at 4800",
         "seed=9901 faults-end=37220000us tick=218584us image=9902; Start at=1596908us; Reset at=31700671us mode=app; "
         "Reset at=175675us after=Confirming#1 mode=boot",
         "stop:No answer after Start Application: the device could not be confirmed"},
    };
    return Kept;
}

// Reach has two forms: "stop:" and a reason, or a stage name with an optional "#n". Counts and
// reasons cover the whole run, including the upgrade started after the faults stop, so
// "EraseSent#2" can be met by two upgrades that enter the stage once each.
std::string MissedReach(const TRunResult& Result, const std::string& Reach)
{
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    if (Reach.rfind("stop:", 0) == 0) {
        const std::string Want = Reach.substr(5);
        // The run adds one reason each time an upgrade enters Stopped, and one match among them is
        // enough. The whole text must be equal, so a reworded stop reason in the core has to be
        // changed in the table too.
        for (const std::string& R : Result.StopReasons)
            if (R == Want)
                return {};
        // The reasons that were seen go into the message, quoted and separated by commas, to show
        // where the run went instead.
        std::string Seen;
        for (const std::string& R : Result.StopReasons)
            Seen += (Seen.empty() ? "\"" : ", \"") + R + "\"";
        return "no upgrade stopped with \"" + Want + "\" (stopped with: " + (Seen.empty() ? "none" : Seen) + ")";
    }
    const size_t Hash = Reach.find('#');
    // For "EraseSent#2" Hash is 9, Name is "EraseSent" and Times is 2. Without a "#" Hash is npos,
    // substr takes the whole text and Times is 1. The number must be positive, since a count of 0
    // is met by a stage never entered.
    const std::string Name = Reach.substr(0, Hash);
    const int Times = Hash == std::string::npos ? 1 : std::atoi(Reach.c_str() + Hash + 1);
    // The walk relies on Stopped being the last stage, as the run's own count array does: a stage
    // placed behind it would not be found here.
    for (int S = 0; S <= static_cast<int>(control::TStage::Stopped); ++S)
        if (Name == control::StageName(static_cast<control::TStage>(S))) {
            // An entry is a change of stage seen after an event. Staying in a stage over several
            // events counts once, and the Idle a run begins in is not counted.
            const int Entries = Result.StageEntries[S];
            // More entries than asked for are fine: "Confirming#3" is met by three or by four.
            if (Entries >= Times)
                return {};
            return "stage " + Name + " entered " + std::to_string(Entries) + " time(s), not " + std::to_string(Times);
        }
    // A misspelt stage name is reported as a miss, so a typing error in the table fails its row
    // instead of passing unnoticed.
    return "\"" + Reach + "\" names no stage";
}

// Options go to the run unchanged. If they waive a failure, Promise stays 0 for it and the history
// is still held to its Reach.
std::string RunKept(const TKeptHistory& Kept, const TRunOptions& Options)
{
    TSchedule S;
    std::string Error;
    // A history that no longer parses is a failure, not a row to skip: a change in the schedule's
    // syntax must not quietly empty the table.
    if (!Parse(Kept.History, S, Error))
        return "the history cannot be read: " + Error;
    const TRunResult R = RunSchedule(S, Options);
    // The promise comes before the reach because a run ends at the first promise it breaks. Stages
    // behind that point were never tried, and reporting them as missed would hide the real cause.
    if (R.Promise)
        return "promise " + std::to_string(R.Promise) + " broken: " + R.What;
    return MissedReach(R, Kept.Reach);
}

}  // namespace campaign
