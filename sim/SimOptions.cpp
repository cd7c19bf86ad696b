/*
 * Turns one textual fault description, a name with an optional value after '=', into settings in a
 * TSimFaults, and holds the help text for these descriptions. ParseFault picks a branch by name;
 * the small parsers above it cut the value at colons, check numbers against a range and map frame
 * names to targets. They share no state: the whole description travels through them so that an
 * error can quote it. What is not understood ends in BadFault, which throws ESim. A call sets only
 * the fields of its own fault, so calls for different faults add up on one TSimFaults.
 */
#include "SimOptions.h"

#include "SimWire.h"

#include <charconv>
#include <utility>

namespace sim {
namespace {

[[noreturn]] void BadFault(const std::string& Description, const std::string& Why)
{
    throw ESim("unknown fault '" + Description + "': " + Why);
}

// The whole text must be the number. from_chars skips no blanks and takes no plus sign; "12x"
// stops with Ptr short of End, and a value too large for int comes back as an error in Ec, so
// neither reaches the caller as a truncated number.
int Number(const std::string& Description, const std::string& Text, int Min, int Max)
{
    int Value = 0;
    const char* End = Text.data() + Text.size();
    auto [Ptr, Ec] = std::from_chars(Text.data(), End, Value);
    if (Text.empty() || Ec != std::errc() || Ptr != End || Value < Min || Value > Max)
        BadFault(Description, "'" + Text + "' is not a number from " + std::to_string(Min) + " to " +
                           std::to_string(Max));
    return Value;
}

// "A:B" -> {A, B}; without a colon B is empty.
std::pair<std::string, std::string> SplitAt(const std::string& Text, char Sep)
{
    // Only the first separator counts, so a value of three parts is taken apart by two calls:
    // "3:1:2" gives {"3", "1:2"}, and the rest gives {"1", "2"}.
    const auto Pos = Text.find(Sep);
    if (Pos == std::string::npos)
        return {Text, ""};
    return {Text.substr(0, Pos), Text.substr(Pos + 1)};
}

// Upper limits only. The callers' lower limits are 0 or 1, so a typed number can never be taken
// for the -1 that means Always, default status or no block.
constexpr int MaxCount = 1000000;
constexpr int MaxMs = 600000;

// A response of the boot loader named as poll, erase, start or block-K;
// ftNone for any other name. Block is set for block-K.
TFaultTarget ResponseTarget(const std::string& Description, const std::string& Name, int& Block)
{
    if (Name == "poll")
        return TFaultTarget::ftPoll;
    if (Name == "erase")
        return TFaultTarget::ftErase;
    if (Name == "start")
        return TFaultTarget::ftStartApp;
    // rfind from position 0 tests the prefix alone. A bare "block-" leaves an empty number, which
    // Number refuses, so this branch never falls through to ftNone.
    if (Name.rfind("block-", 0) == 0) {
        Block = Number(Description, Name.substr(6), 0, static_cast<int>(FlashBlocks) - 1);
        return TFaultTarget::ftBlock;
    }
    // Not an error here: FrameTarget and the "twice" fault accept different names, and each
    // reports its own list.
    return TFaultTarget::ftNone;
}

// Any frame of the device: a reply named as boot, upgrade or fwid, or a
// response as ResponseTarget names it.
TFaultTarget FrameTarget(const std::string& Description, const std::string& Name, int& Block)
{
    if (Name == "boot")
        return TFaultTarget::ftBootReply;
    if (Name == "upgrade")
        return TFaultTarget::ftUpgradeReply;
    if (Name == "fwid")
        return TFaultTarget::ftFwIdReply;
    const TFaultTarget Target = ResponseTarget(Description, Name, Block);
    if (Target == TFaultTarget::ftNone)
        BadFault(Description, "the frame must be boot, upgrade, fwid, poll, erase, start or block-K");
    return Target;
}

// "N" or "always"; 1 when empty.
int Times(const std::string& Description, const std::string& Text)
{
    if (Text.empty())
        return 1;
    // Zero is refused, because a fault that is asked for must happen at least once.
    return Text == "always" ? TSimFaults::Always : Number(Description, Text, 1, MaxCount);
}

std::chrono::milliseconds Millis(const std::string& Description, const std::string& Text)
{
    return std::chrono::milliseconds(Number(Description, Text, 0, MaxMs));
}

}  // namespace

// A fault given again overwrites its earlier settings, so only one block at a time can have a
// forced status, for example.
void ParseFault(const std::string& Description, TSimFaults& F)
{
    const auto [Name, Value] = SplitAt(Description, '=');
    // Kept apart from Value because both "echo" and "echo=" give an empty Value, yet only the
    // first is accepted.
    const bool HasValue = Description.find('=') != std::string::npos;
    // A bare name means every time here, whereas a count left out in Times means once.
    auto Count = [&] { return HasValue ? Number(Description, Value, 1, MaxCount) : TSimFaults::Always; };
    // Checks for the '=' only. An empty value, as in "erase-status=", passes and is then refused
    // by the parser that reads it.
    auto NeedValue = [&] {
        if (!HasValue)
            BadFault(Description, "a value is needed after '='");
    };
    auto NoValue = [&] {
        if (HasValue)
            BadFault(Description, "it takes no value");
    };

    if (Name == "no-boot-answer") {
        F.BootUnanswered = Count();
    } else if (Name == "no-upgrade-answer") {
        F.UpgradeUnanswered = Count();
    } else if (Name == "silent-offline") {
        NoValue();
        F.UpgradeGoesOfflineSilently = true;
    } else if (Name == "erase-status") {
        NeedValue();
        // A status is one byte on the wire. StatusDefault is -1, outside this range, so no
        // description can put the device's own choice back.
        F.EraseStatus = Number(Description, Value, 0, 255);
    } else if (Name == "block-status") {
        NeedValue();
        const auto [K, Rest] = SplitAt(Value, ':');
        // Inner parts may be empty: "3::2" gives K "3", S "" and Times "2", so block 3 gets
        // StatusFail two times.
        const auto [S, Times] = SplitAt(Rest, ':');
        F.FailBlock = Number(Description, K, 0, static_cast<int>(FlashBlocks) - 1);
        F.FailBlockStatus = S.empty() ? StatusFail : Number(Description, S, 0, 255);
        // The local Times hides the function of that name in this branch, and an omitted count
        // means Always instead of 1.
        F.FailBlockTimes = Times.empty() ? TSimFaults::Always : Number(Description, Times, 1, MaxCount);
    } else if (Name == "start-status") {
        NeedValue();
        F.StartAppStatus = Number(Description, Value, 0, 255);
    } else if (Name == "bad-checksum") {
        NeedValue();
        const auto [Target, N] = SplitAt(Value, ':');
        F.BadChecksumTimes = Times(Description, N);
        // The block number is written through the reference for block-K alone; other frames leave
        // the old one in place. "block-5:2" gives ftBlock, block 5 and two times.
        F.BadChecksumOn = FrameTarget(Description, Target, F.BadChecksumBlock);
    } else if (Name == "lose-answer") {
        NeedValue();
        const auto [Target, N] = SplitAt(Value, ':');
        F.LoseAnswerTimes = Times(Description, N);
        F.LoseAnswerOn = FrameTarget(Description, Target, F.LoseAnswerBlock);
    } else if (Name == "twice") {
        NeedValue();
        const auto [Target, Gap] = SplitAt(Value, ':');
        F.TwiceOn = ResponseTarget(Description, Target, F.TwiceBlock);
        // The command replies boot, upgrade and fwid are known frames but end here too, since only
        // responses of the boot loader can be sent twice.
        if (F.TwiceOn == TFaultTarget::ftNone)
            BadFault(Description, "the frame must be poll, erase, start or block-K");
        F.TwiceGap = Gap.empty() ? std::chrono::milliseconds(0) : Millis(Description, Gap);
        // Set although 1 is the default: the device counts it down, so giving the fault again must
        // arm it anew.
        F.TwiceTimes = 1;
    } else if (Name == "stray") {
        NeedValue();
        const auto [K, Gap] = SplitAt(Value, ':');
        F.StrayAfterBlock = Number(Description, K, 0, static_cast<int>(FlashBlocks) - 1);
        F.StrayGap = Gap.empty() ? std::chrono::milliseconds(0) : Millis(Description, Gap);
    } else if (Name == "hold-start") {
        NeedValue();
        F.StartAppHold = Millis(Description, Value);
    } else if (Name == "noise") {
        NeedValue();
        F.NoiseBytes = Number(Description, Value, 0, 4096);
    } else if (Name == "split") {
        NeedValue();
        const auto [Chunk, Gap] = SplitAt(Value, ':');
        // Tested before the number is read, as "bytes" would fail in Number. SplitChunk keeps its
        // value and has no part in this mode.
        if (Chunk == "bytes") {
            F.Split = TSplitMode::smBytes;
        } else {
            F.Split = TSplitMode::smChunks;
            F.SplitChunk = Number(Description, Chunk, 1, 4096);
        }
        // Without a gap the one already in F stays, 2 ms in a fresh TSimFaults, while "twice" and
        // "stray" go back to 0. The limit is 10 seconds, not MaxMs.
        if (!Gap.empty())
            F.SplitGap = std::chrono::milliseconds(Number(Description, Gap, 0, 10000));
    } else if (Name == "echo") {
        NoValue();
        F.Echo = true;
    } else if (Name == "unsolicited") {
        NoValue();
        F.Unsolicited = true;
    } else if (Name == "vanish") {
        NeedValue();
        const auto [K, Rest] = SplitAt(Value, ':');
        const auto [Back, Mode] = SplitAt(Rest, ':');
        F.VanishAfterBlock = Number(Description, K, 0, static_cast<int>(FlashBlocks) - 1);
        // The time may be left out only together with the mode. "5" gives -1, so the device stays
        // away; "5:200:boot" brings it back after 200 ms; "5::boot" hands an empty time to Millis
        // and is refused.
        F.ComeBackAfter = Back.empty() && Mode.empty() ? std::chrono::milliseconds(-1) : Millis(Description, Back);
        // An omitted mode sets dmCommand explicitly, so that a boot mode from an earlier "vanish"
        // does not linger.
        if (Mode.empty() || Mode == "app")
            F.ComeBackMode = TDeviceMode::dmCommand;
        else if (Mode == "boot")
            F.ComeBackMode = TDeviceMode::dmData;
        else
            BadFault(Description, "it comes back as 'app' or 'boot'");
    } else if (Name == "reset") {
        NeedValue();
        F.ResetAfterBlock = Number(Description, Value, 0, static_cast<int>(FlashBlocks) - 1);
    } else if (Name == "ignore-polls") {
        NeedValue();
        F.PollsIgnored = Value == "always" ? TSimFaults::Always : Number(Description, Value, 1, MaxCount);
    } else if (Name == "late-poll") {
        NeedValue();
        const auto [Ms, Times] = SplitAt(Value, ':');
        F.LatePollDelay = std::chrono::milliseconds(Number(Description, Ms, 0, MaxMs));
        // The local Times hides the function here as well; the default of 1 is therefore spelled
        // out, and the word "always" is not accepted.
        F.LatePolls = Times.empty() ? 1 : Number(Description, Times, 1, MaxCount);
    } else if (Name == "delay") {
        NeedValue();
        F.ResponseDelay = std::chrono::milliseconds(Number(Description, Value, 0, MaxMs));
    } else {
        BadFault(Description, "see --help for the list");
    }
}

// Returns a string literal, valid for the whole run and not to be freed. The text is written by
// hand, so a new fault, default or range in ParseFault must be entered here too.
const char* FaultHelp()
{
    return "  no-boot-answer[=N]      leave the boot command unanswered (N times, default always)\n"
           "  no-upgrade-answer[=N]   leave the upgrade command unanswered (N times, default always)\n"
           "  silent-offline          an unanswered upgrade command still starts the boot loader\n"
           "  erase-status=S          answer Erase Flash with status S (1 fail, 253 command error)\n"
           "  block-status=K[:S[:N]]  answer Program block K (0..39) with status S (default 1),\n"
           "                          N times (default always)\n"
           "  start-status=S          answer Start Application with status S\n"
           "  bad-checksum=F[:N]      send frame F with a wrong checksum N times (default 1, or\n"
           "                          'always'); F: boot upgrade fwid poll erase start block-K\n"
           "  lose-answer=F[:N]       do what is asked but never send the answer F, N times\n"
           "                          (default 1, or 'always'); F: boot upgrade fwid poll erase\n"
           "                          start block-K\n"
           "  noise=N                 write N noise bytes before every frame\n"
           "  split=bytes|C[:MS]      write frames byte by byte or in chunks of C bytes, MS apart\n"
           "  echo                    echo each command frame before the reply\n"
           "  unsolicited             send NUM_PAIRED_DEV_RESP and BT_STATUS_RESP before each reply\n"
           "  vanish=K[:MS[:app|boot]]\n"
           "                          disappear after answering block K; come back after MS in\n"
           "                          the application (app, the default) or in the boot loader,\n"
           "                          nothing erased (boot)\n"
           "  reset=K                 after storing and answering block K, reset to the\n"
           "                          application at 4800 baud on the same line: the flash as\n"
           "                          written so far, nothing started (one time)\n"
           "  delay=MS                delay every reply and response by MS milliseconds\n"
           "  ignore-polls=N          leave the next N Polls unanswered (booting; or 'always')\n"
           "  late-poll=MS[:N]        answer the next N Polls (default 1) MS milliseconds late\n"
           "  twice=F[:MS]            send the response F once more, in the same write (MS 0, the\n"
           "                          default) or MS later; F: poll erase start block-K\n"
           "  stray=K[:MS]            MS after answering block K, send a response with status 0\n"
           "                          that answers nothing (one time)\n"
           "  hold-start=MS           answer Start Application MS milliseconds late\n";
}

}  // namespace sim
