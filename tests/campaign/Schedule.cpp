/*
 * Builds the schedules of keys, line events, answer faults and device behaviour that a run plays,
 * and turns them into text and back. Generate draws them from a seed through one TRng, so the
 * order of the draws is part of what a seed means; FromBytes instead folds raw bytes into the
 * ranges each field takes. ToText and Parse share kItemNames and the core's stage names, so a
 * printed history can be read in again. The kind predicates and several casts lean on the order of
 * TItemKind, which has to change together with them.
 */
#include "Schedule.h"

#include "Runner.h"

#include <cstdint>
#include <cstdlib>
#include <sstream>

namespace campaign {
namespace {

using control::TStage;
using sim::kMilli;
using sim::kMicro;
using sim::kSecond;

// Indexed by TItemKind, so the order here must be that of the enumerators. Parse looks kinds up in
// the same table: a changed name makes histories already written down unreadable.
const char* const kItemNames[] = {"Start",    "F8",        "PortDialog", "LineLoss", "Reset",
                                  "Lose",     "Garble",    "Duplicate",  "Delay",    "Status",
                                  "Stray",    "Echo",      "Noise",     "StartsInBootLoader",
                                  "NeverAnswers", "NeverOffline", "BootStart", "AppStart", "CheckTime",
                                  "Chatter"};
// Catches a kind added without its name, but not two names in the wrong order.
static_assert(sizeof kItemNames / sizeof kItemNames[0] == static_cast<size_t>(TItemKind::Count));

// The upper bound of FromBytes' modulo and of Parse's search by name; a stage placed after it
// could be neither drawn from bytes nor read from text.
constexpr TStage kLastStage = TStage::Stopped;

// Stages a moment may follow; the ends of the transfer weigh more, as the
// faults that matter most hide there.
const TStage kAnchorStages[] = {
    TStage::BootSent,  TStage::UpgradeDue,  TStage::UpgradeSent, TStage::Polling,       TStage::SearchPolling,
    TStage::EraseDue,  TStage::EraseSent,   TStage::Programming, TStage::StartSent,     TStage::StartSent,
    TStage::StartSent, TStage::Confirming,  TStage::Confirming,  TStage::ConfirmPolling, TStage::LineDown,
    TStage::Stopped,
};

// A moment: at a time from the start, or after entering a stage.
void PlaceMoment(TRng& R, TItem& Item, TNanos FaultsEnd)
{
    // An item tied to a stage gets Nth 1 or 2 and counts its time from that entry. ToText takes a
    // nonzero Nth as the sign of such a tie, so the other branch leaves it alone.
    if (R.Chance(55)) {
        // The index is drawn evenly over 16 entries, so StartSent, listed three times, comes up
        // three times as often as a stage listed once.
        Item.Stage = kAnchorStages[R.Range(0, sizeof kAnchorStages / sizeof kAnchorStages[0] - 1)];
        Item.Nth = static_cast<uint16_t>(R.Range(1, 2));
        // Microseconds: a byte at 38400 baud takes 260.
        Item.At = R.Chance(50) ? R.Range(0, 300'000) * kMicro : R.Range(0, 3'000'000) * kMicro;
    } else {
        // With FaultsEnd 0 the range is empty and Range gives 0, the very start of the run.
        Item.At = R.Range(0, FaultsEnd / kMicro) * kMicro;
    }
}

// Picks a band first, then a value within it: 4 in 10 up to 300 ms, 3 in 10 up to 2.5 s, 3 in 10
// up to 9 s. One even draw over the whole span would make short delays rare.
int32_t DelayMs(TRng& R)
{
    const int Pick = static_cast<int>(R.Range(0, 9));
    if (Pick < 4)
        return static_cast<int32_t>(R.Range(0, 300));
    if (Pick < 7)
        return static_cast<int32_t>(R.Range(300, 2500));
    return static_cast<int32_t>(R.Range(2500, 9000));  // beyond the longest answer bound at times
}

// Accepts a decimal number only when it fills the text to its end, so "12x" and "" are refused. A
// unit has to be cut off by the caller first. Value may be overwritten even when the result is
// false.
bool ParseInt(const std::string& Text, int64_t& Value)
{
    if (Text.empty())
        return false;
    char* End = nullptr;
    Value = std::strtoll(Text.c_str(), &End, 10);
    return End && *End == 0;
}

}  // namespace

// The SplitMix64 step: the state advances by a fixed odd constant, and the shifts and
// multiplications mix a copy of it into the result. Changing any constant turns every seed into a
// different schedule.
uint64_t TRng::Next()
{
    uint64_t Z = (FState += 0x9E3779B97F4A7C15ull);
    Z = (Z ^ (Z >> 30)) * 0xBF58476D1CE4E5B9ull;
    Z = (Z ^ (Z >> 27)) * 0x94D049BB133111EBull;
    return Z ^ (Z >> 31);
}

// Both ends are included: Range(0, 9) is Next() % 10. When Hi is not above Lo it returns Lo
// without drawing, so the generator does not advance. Hi - Lo + 1 must fit in int64_t.
int64_t TRng::Range(int64_t Lo, int64_t Hi)
{
    if (Hi <= Lo)
        return Lo;
    return Lo + static_cast<int64_t>(Next() % static_cast<uint64_t>(Hi - Lo + 1));
}

const char* ItemName(TItemKind Kind)
{
    const size_t I = static_cast<size_t>(Kind);
    return I < static_cast<size_t>(TItemKind::Count) ? kItemNames[I] : "?";
}

bool IsUserAction(TItemKind Kind)
{
    return Kind <= TItemKind::PortDialog;
}

// The user actions count as moments too: they have a time and may be tied to a stage.
bool IsMoment(TItemKind Kind)
{
    return Kind <= TItemKind::Reset;
}

bool IsAnswerFault(TItemKind Kind)
{
    return Kind >= TItemKind::Lose && Kind <= TItemKind::Noise;
}

// A draw added or removed in the middle shifts all that follow it for the same seed. Kinds is
// consulted only near the end, so the items before that are the same whatever kinds are allowed.
TSchedule Generate(uint64_t Seed, const TScheduleKinds& Kinds)
{
    TRng R(Seed);
    TSchedule S;
    S.Seed = Seed;
    S.TickPhase = R.Range(0, 999'999) * kMicro;
    // Now and then the faults and keys go on past the longest bound of
    // promise 3, so that no wait of the tool hides behind their end.
    S.FaultsEnd = R.Chance(5) ? 0 : (R.Chance(85) ? R.Range(5'000, 90'000) : R.Range(90'000, 240'000)) * kMilli;
    // The reference points into the vector and is good only until the next Add, which may move the
    // items.
    auto Add = [&](TItemKind Kind) -> TItem& {
        S.Items.push_back({});
        S.Items.back().Kind = Kind;
        return S.Items.back();
    };

    // What the device is until the faults stop.
    if (R.Chance(15))
        Add(TItemKind::StartsInBootLoader).Param = R.Chance(50) ? 1 : 0;
    if (R.Chance(4))
        Add(TItemKind::NeverAnswers);
    // Only 1 and 2 are drawn here; 3 and 4 need the caller's consent through Kinds and are drawn
    // at the end.
    if (R.Chance(8))
        Add(TItemKind::NeverOffline).Param = static_cast<int32_t>(R.Range(1, 2));
    // Must not go above kLongestBootStart, since the quiet bound of promise 3 allows for a start
    // of that length and no longer.
    if (R.Chance(25))
        Add(TItemKind::BootStart).Param = static_cast<int32_t>(R.Chance(80) ? R.Range(0, 12'000) : R.Range(12'000, kLongestBootStart / kMilli));
    if (R.Chance(20))
        Add(TItemKind::AppStart).Param = static_cast<int32_t>(R.Range(0, 6'000));
    if (R.Chance(20))
        Add(TItemKind::CheckTime).Param = static_cast<int32_t>(R.Range(0, 9'000));

    // The user: START early on as a rule, then keys and the port dialog.
    if (R.Chance(90))
        Add(TItemKind::Start).At = R.Range(0, 3'000'000) * kMicro;
    // The cast of 0 to 2 needs Start, F8 and PortDialog to stay the first three kinds.
    for (int N = static_cast<int>(R.Range(0, 4)); N > 0; --N) {
        const auto Kind = static_cast<TItemKind>(R.Range(0, 2));
        TItem& Item = Add(Kind);
        PlaceMoment(R, Item, S.FaultsEnd);
        if (Kind == TItemKind::PortDialog)
            Item.Param = static_cast<int32_t>(R.Range(100, 8'000));
    }

    // The line and restarts at any byte.
    for (int N = static_cast<int>(R.Range(0, 3)) - 1; N > 0; --N) {
        const bool Loss = R.Chance(60);
        TItem& Item = Add(Loss ? TItemKind::LineLoss : TItemKind::Reset);
        PlaceMoment(R, Item, S.FaultsEnd);
        Item.Mode = R.Chance(50) ? 1 : 0;
        if (Loss)
            Item.Param = static_cast<int32_t>(R.Chance(70) ? R.Range(10, 5'000) : R.Range(5'000, 40'000));
    }

    // Faults on answers: an upgrade is some 50 answers long.
    for (int N = static_cast<int>(R.Range(0, 7)); N > 0; --N) {
        // Noise lies beyond Echo and is left out on purpose: it has its own draws further down,
        // and widening this range would change the schedules of existing seeds.
        const auto Kind = static_cast<TItemKind>(R.Range(static_cast<int>(TItemKind::Lose), static_cast<int>(TItemKind::Echo)));
        TItem& Item = Add(Kind);
        // Mostly within the first upgrade's answers; ordinals up to 160 reach into upgrades
        // started after it.
        Item.Ordinal = static_cast<uint32_t>(R.Chance(70) ? R.Range(0, 55) : R.Range(0, 160));
        switch (Kind) {
        case TItemKind::Garble: Item.Param = static_cast<int32_t>(R.Range(0, 65535)); break;
        case TItemKind::Duplicate: Item.Param = R.Chance(40) ? 0 : static_cast<int32_t>(R.Range(1, 3000)); break;
        case TItemKind::Delay: Item.Param = DelayMs(R); break;
        case TItemKind::Status: {
            const int32_t Values[] = {1, 1, 1, 2, 7, 0x10, 0xFF, 253};
            // An even draw over eight entries, so the value 1 comes three times in eight.
            Item.Param = Values[R.Range(0, 7)];
            break;
        }
        case TItemKind::Stray: Item.Param = static_cast<int32_t>(R.Range(0, 2000)); break;
        case TItemKind::Echo: Item.Param = static_cast<int32_t>(R.Range(0, 1500)); break;
        default: break;
        }
    }
    if (R.Chance(50))
        S.ReadLatency = R.Range(1, 20'000) * kMicro;

    // Drawn last, so that the draws above make the schedules they made
    // before these came.
    S.ImageSeed = Seed % static_cast<uint64_t>(INT64_MAX) + 1;
    // Range(0, 3) - 1 is -1, 0, 1 or 2, so half the seeds get no noise and the rest one or two
    // items. The loop for line losses and resets counts the same way.
    for (int N = static_cast<int>(R.Range(0, 3)) - 1; N > 0; --N) {
        // Line noise, often right behind an answer so that it is read with it.
        TItem& Item = Add(TItemKind::Noise);
        Item.Ordinal = static_cast<uint32_t>(R.Range(0, 55));
        // Two values in one number: the upper is a multiple of 4096 and the lower stays at 2,000
        // or less, so they cannot overlap. For example 65 and 500 give 266,740, which splits back
        // into 65 and 500.
        Item.Param = static_cast<int32_t>(R.Range(0, 255) * 4096 + (R.Chance(50) ? 0 : R.Range(0, 2'000)));
    }
    if (Kinds.Chatter && R.Chance(30))
        Add(TItemKind::Chatter).Param = static_cast<int32_t>(R.Chance(50) ? R.Range(200, 2'000) : R.Range(2'000, 20'000));
    if ((Kinds.StaysAfterOffline || Kinds.BackWhenPolled) && R.Chance(8)) {
        // NeverOffline drawn above as well: the last one read wins.
        const bool Back = Kinds.BackWhenPolled && (!Kinds.StaysAfterOffline || R.Chance(50));
        // 3 stands for BackWhenPolled and 4 for StaysAfterOffline. When just one of them is
        // allowed it is taken without a further draw.
        Add(TItemKind::NeverOffline).Param = Back ? 3 : 4;
    }
    return S;
}

// Three header bytes, then seven bytes an item, at most 64 items. 17 bytes give two items; a tail
// shorter than seven bytes is ignored, and fewer than three bytes give a default schedule. The
// kind and its values are reduced by modulo or mask, so no input is rejected.
TSchedule FromBytes(const uint8_t* Data, size_t Size)
{
    TSchedule S;
    if (Size < 3)
        return S;
    S.FaultsEnd = ((Data[0] | Data[1] << 8) % 90'001) * kMilli;
    // At most 255 * 3,900 = 994,500 microseconds, which keeps the phase below the one second
    // between ticks.
    S.TickPhase = Data[2] * 3'900 * kMicro;
    for (size_t At = 3; At + 7 <= Size && S.Items.size() < 64; At += 7) {
        const uint8_t* C = Data + At;
        TItem Item;
        Item.Kind = static_cast<TItemKind>(C[0] % static_cast<int>(TItemKind::Count));
        const int32_t Wide = C[5] | C[6] << 8;
        const TNanos Time = (C[2] | C[3] << 8 | C[4] << 16) * kMicro;  // up to 16.7 s
        if (IsMoment(Item.Kind)) {
            // C[1] is a set of bits: 0x80 ties the item to a stage, the low four bits choose the
            // stage, 0x10 the second entry instead of the first, 0x20 the mode. 0xB3 means the
            // second entry into stage 3 with mode 1.
            if (C[1] & 0x80) {
                Item.Stage = static_cast<TStage>((C[1] & 0x0F) % (static_cast<int>(kLastStage) + 1));
                Item.Nth = static_cast<uint16_t>(1 + ((C[1] >> 4) & 1));
                Item.At = Time / 4;
            } else {
                Item.At = Time * 6;  // up to 100 s
            }
            Item.Mode = C[1] & 0x20 ? 1 : 0;
        }
        if (IsAnswerFault(Item.Kind))
            Item.Ordinal = C[2] % 160;
        switch (Item.Kind) {
        case TItemKind::PortDialog: Item.Param = 100 + Wide % 8'000; break;
        case TItemKind::LineLoss: Item.Param = 10 + Wide % 40'000; break;
        case TItemKind::Garble: Item.Param = Wide; break;
        case TItemKind::Duplicate: Item.Param = Wide % 3'001; break;
        case TItemKind::Delay: Item.Param = Wide % 9'001; break;
        case TItemKind::Status: Item.Param = 1 + Wide % 255; break;
        case TItemKind::Stray: Item.Param = Wide % 2'001; break;
        case TItemKind::Echo: Item.Param = Wide % 1'501; break;
        case TItemKind::Noise: Item.Param = Wide; break;
        case TItemKind::StartsInBootLoader: Item.Param = Wide & 1; break;
        // All four variants can come up here, as there is no Kinds to hold any back.
        case TItemKind::NeverOffline: Item.Param = 1 + Wide % 4; break;
        // The + 1 lets the longest start itself be reached, but nothing beyond it.
        case TItemKind::BootStart: Item.Param = static_cast<int32_t>(Wide % (kLongestBootStart / kMilli + 1)); break;
        case TItemKind::AppStart: Item.Param = Wide % 6'001; break;
        case TItemKind::CheckTime: Item.Param = Wide % 9'001; break;
        case TItemKind::Chatter: Item.Param = 200 + Wide % 20'000; break;
        default: break;
        }
        S.Items.push_back(Item);
    }
    return S;
}

std::string ToText(const TItem& Item)
{
    std::ostringstream Out;
    Out << ItemName(Item.Kind);
    if (IsMoment(Item.Kind)) {
        Out << " at=" << Item.At / kMicro << "us";
        if (Item.Nth)
            Out << " after=" << control::StageName(Item.Stage) << "#" << Item.Nth;
    }
    if (IsAnswerFault(Item.Kind))
        Out << " answer=" << Item.Ordinal;
    // A zero is left out for the other kinds, so reading the text back relies on a fresh TItem
    // starting with Param 0.
    if (Item.Param || Item.Kind == TItemKind::Delay || Item.Kind == TItemKind::Duplicate ||
        Item.Kind == TItemKind::Status || Item.Kind == TItemKind::Garble)
        Out << " p=" << Item.Param;
    if (Item.Kind == TItemKind::LineLoss || Item.Kind == TItemKind::Reset)
        Out << " mode=" << (Item.Mode ? "boot" : "app");
    return Out.str();
}

// The header comes first and each item follows a semicolon, the form Parse expects: "seed=7
// faults-end=5000000us tick=0us; Start at=1000us".
std::string ToText(const TSchedule& Schedule)
{
    std::ostringstream Out;
    Out << "seed=" << Schedule.Seed << " faults-end=" << Schedule.FaultsEnd / kMicro << "us tick="
        << Schedule.TickPhase / kMicro << "us";
    if (Schedule.ReadLatency)
        Out << " read=" << Schedule.ReadLatency / kMicro << "us";
    // Generate keeps this between 1 and INT64_MAX, so its schedules always name their image, in a
    // number Parse can read as signed. 0 means the common image and is not written.
    if (Schedule.ImageSeed)
        Out << " image=" << Schedule.ImageSeed;
    for (const TItem& Item : Schedule.Items)
        Out << "; " << ToText(Item);
    return Out.str();
}

// Schedule is reset first and filled as the text is read, so after a false result it may hold a
// part of the history and should not be run. Error is set only on failure.
bool Parse(const std::string& Text, TSchedule& Schedule, std::string& Error)
{
    Schedule = TSchedule{};
    std::vector<std::string> Parts;
    std::string Part;
    std::istringstream In(Text);
    // A semicolon at the very end adds no part, but two in a row, or a blank after the last one,
    // make an empty item, which is refused below.
    while (std::getline(In, Part, ';'))
        Parts.push_back(Part);
    if (Parts.empty()) {
        Error = "an empty history";
        return false;
    }
    for (size_t P = 0; P < Parts.size(); ++P) {
        std::istringstream Words(Parts[P]);
        std::string Word;
        TItem Item;
        bool Header = P == 0;
        // The header has no kind name, so it goes straight to its key=value words; in an item the
        // first word must be the kind.
        bool Named = Header;
        while (Words >> Word) {
            const size_t Eq = Word.find('=');
            if (!Named) {
                size_t K = 0;
                while (K < static_cast<size_t>(TItemKind::Count) && Word != kItemNames[K])
                    ++K;
                if (K == static_cast<size_t>(TItemKind::Count)) {
                    Error = "\"" + Word + "\" is not a kind of item";
                    return false;
                }
                Item.Kind = static_cast<TItemKind>(K);
                Named = true;
                continue;
            }
            if (Eq == std::string::npos) {
                Error = "\"" + Word + "\" is not key=value";
                return false;
            }
            const std::string Key = Word.substr(0, Eq);
            std::string Value = Word.substr(Eq + 1);
            int64_t N = 0;
            if (Key == "after") {
                const size_t Hash = Value.find('#');
                int64_t Nth = 0;
                // The count starts at 1, since an Nth of 0 means the item is not tied to a stage.
                if (Hash == std::string::npos || !ParseInt(Value.substr(Hash + 1), Nth) || Nth < 1) {
                    Error = "\"" + Word + "\" wants after=Stage#n";
                    return false;
                }
                const std::string Name = Value.substr(0, Hash);
                int S = 0;
                while (S <= static_cast<int>(kLastStage) && Name != control::StageName(static_cast<TStage>(S)))
                    ++S;
                if (S > static_cast<int>(kLastStage)) {
                    Error = "\"" + Name + "\" is not a stage";
                    return false;
                }
                Item.Stage = static_cast<TStage>(S);
                Item.Nth = static_cast<uint16_t>(Nth);
                continue;
            }
            if (Key == "mode") {
                Item.Mode = Value == "boot" ? 1 : 0;
                continue;
            }
            // The unit is optional: at=1500us and at=1500 are the same time. A bare "us" is left
            // whole, so that ParseInt refuses it.
            if (Value.size() > 2 && Value.compare(Value.size() - 2, 2, "us") == 0)
                Value.resize(Value.size() - 2);
            if (!ParseInt(Value, N)) {
                Error = "\"" + Word + "\" wants a number";
                return false;
            }
            // Header keys and item keys are kept apart, so "seed" in an item or "at" in the header
            // is an error. Whether a key suits the item's kind is not checked.
            if (Header && Key == "seed")
                Schedule.Seed = static_cast<uint64_t>(N);
            else if (Header && Key == "faults-end")
                Schedule.FaultsEnd = N * kMicro;
            else if (Header && Key == "tick")
                Schedule.TickPhase = N * kMicro;
            else if (Header && Key == "read")
                Schedule.ReadLatency = N * kMicro;
            else if (Header && Key == "image")
                Schedule.ImageSeed = static_cast<uint64_t>(N);
            else if (!Header && Key == "at")
                Item.At = N * kMicro;
            else if (!Header && Key == "answer")
                Item.Ordinal = static_cast<uint32_t>(N);
            else if (!Header && Key == "p")
                Item.Param = static_cast<int32_t>(N);
            else {
                Error = "\"" + Key + "\" is not a key here";
                return false;
            }
        }
        if (!Header) {
            if (!Named) {
                Error = "an empty item";
                return false;
            }
            // Added only once all its words have been read, so an item with an error never enters
            // the schedule.
            Schedule.Items.push_back(Item);
        }
    }
    return true;
}

}  // namespace campaign
