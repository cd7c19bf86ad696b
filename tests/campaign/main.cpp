// corlith-campaign: the fault campaign. Runs seeded schedules of device
// faults and key presses against the upgrade core in virtual time and checks
// the upgrade's promises after every step (Runner.h).
//
//   corlith-campaign --seeds N [--from S]    seeds S .. S+N-1 (S default 1)
//   corlith-campaign --seconds T             fresh seeds for T seconds
//   corlith-campaign --short                 CI: the kept histories, seeds
//                                            1..2000, then fresh seeds for
//                                            30 s, the failures still open
//                                            passed over
//   corlith-campaign --seed N [--trace]      one seed, replayed exactly
//   corlith-campaign --history 'TEXT' [--trace]   one history (as printed)
//   corlith-campaign --bench T               schedules a minute, one bench row
//
// A broken promise prints the seed, the promise, what happened and the
// shortest history found that still breaks it; the exit status is then 1.
// --with chatter | back-to-app | all gives fresh and numbered seeds the
// kinds of device behaviour that are off by default (Schedule.h,
// kDefaultKinds: the chatter, a boot loader back in its application as it
// is polled); the seed's schedule then differs from the one without.
// --stop-at-first ends the run at the first failure (the mutant table of
// scripts/campaign.sh). --waive 'KEY' passes over a known failure (its key is the promise and the
// first words, e.g. '2: command 246 written at 38400 baud') so that it does
// not hide the others.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <random>
#include <set>
#include <string>

#include "KeptHistories.h"
#include "OpenFailures.h"
#include "Runner.h"
#include "Schedule.h"
#include "Shrink.h"

namespace {

using namespace campaign;
using Clock = std::chrono::steady_clock;

struct TTotals {
    uint64_t Schedules = 0;
    uint64_t Broken = 0;
    uint64_t ByPromise[10] = {};
    TRunStats Sum;

    void Add(const TRunResult& R)
    {
        ++Schedules;
        if (R.Promise) {
            ++Broken;
            ++ByPromise[R.Promise];
        }
        const TRunStats& S = R.Stats;
        Sum.UpgradesStarted += S.UpgradesStarted;
        Sum.Programmed += S.Programmed;
        Sum.Failed += S.Failed;
        for (int I = 0; I < 3; ++I)
            Sum.UserActions[I] += S.UserActions[I];
        for (int I = 0; I < 2; ++I)
            Sum.Moments[I] += S.Moments[I];
        for (int I = 0; I < sim::TAnswerFault::KindCount; ++I)
            Sum.FaultsApplied[I] += S.FaultsApplied[I];
        Sum.BlocksWritten += S.BlocksWritten;
        Sum.Steps += S.Steps;
        Sum.Checks += S.Checks;
        Sum.Waived += S.Waived;
        Sum.QueuedExcused += S.QueuedExcused;
        Sum.Chatter += S.Chatter;
        Sum.BackToApplication += S.BackToApplication;
        Sum.VirtualTime += S.VirtualTime;
    }
};

struct TCampaign {
    TTotals Totals;
    int Reported = 0;
    int MaxReports = 5;
    int Others = 0;
    bool Shrinking = true;
    bool StopAtFirst = false;  // a broken promise or missed reach ends the run
    std::set<std::string> Seen;  // promise and first words: one report each

    TRunOptions Options;
    TScheduleKinds Kinds = kDefaultKinds;

    void Run(uint64_t Seed)
    {
        const TSchedule S = Generate(Seed, Kinds);
        const TRunResult R = RunSchedule(S, Options);
        Totals.Add(R);
        if (R.Promise) {
            Report(S, R);
            if (StopAtFirst)
                std::exit(1);
        }
    }

    void Report(const TSchedule& S, const TRunResult& R)
    {
        if (Reported >= MaxReports || !Seen.insert(FailureKey(R)).second) {
            if (++Others <= 20)
                std::printf("seed %llu broke promise %d too\n", static_cast<unsigned long long>(S.Seed), R.Promise);
            return;
        }
        ++Reported;
        std::printf("\nseed %llu broke promise %d (%s) at %.6f s:\n  %s\n", static_cast<unsigned long long>(S.Seed),
                    R.Promise, PromiseText(R.Promise), static_cast<double>(R.At) / sim::kSecond, R.What.c_str());
        if (Shrinking) {
            const TShrinkResult Small = Shrink(S, R, Options);
            const TRunResult Again = RunSchedule(Small.Schedule, Options);
            std::printf("  shortest history found (%zu of %zu items, %d runs):\n    %s\n  which ends: %s\n",
                        Small.Schedule.Items.size(), S.Items.size(), Small.Runs, ToText(Small.Schedule).c_str(),
                        Again.What.c_str());
        }
        std::printf("  replay: corlith-campaign --seed %llu --trace\n", static_cast<unsigned long long>(S.Seed));
        std::fflush(stdout);
    }
};

void PrintSummary(const TTotals& T, double Seconds)
{
    const TRunStats& S = T.Sum;
    std::printf("\n%llu schedules in %.1f s (%.0f a minute), %.1f hours of virtual time; %llu broke a promise",
                static_cast<unsigned long long>(T.Schedules), Seconds, Seconds > 0 ? T.Schedules * 60.0 / Seconds : 0.0,
                static_cast<double>(S.VirtualTime) / sim::kSecond / 3600, static_cast<unsigned long long>(T.Broken));
    if (T.Broken) {
        std::printf(" (");
        for (int P = 1; P <= 9; ++P)
            if (T.ByPromise[P])
                std::printf(" promise %d: %llu", P, static_cast<unsigned long long>(T.ByPromise[P]));
        std::printf(" )");
    }
    std::printf("\n  upgrades started %d: programmed %d, failed %d; %d Program blocks written\n", S.UpgradesStarted,
                S.Programmed, S.Failed, S.BlocksWritten);
    std::printf("  user: START %d, F8 %d, port dialog %d; device: line lost %d, silent restarts %d\n",
                S.UserActions[0], S.UserActions[1], S.UserActions[2], S.Moments[0], S.Moments[1]);
    std::printf("  answer faults applied:");
    for (int K = 0; K < sim::TAnswerFault::KindCount; ++K)
        std::printf(" %s %d", sim::AnswerFaultName(static_cast<sim::TAnswerFault::TKind>(K)), S.FaultsApplied[K]);
    std::printf("\n  core events %llu, promise checks %llu", static_cast<unsigned long long>(S.Steps),
                static_cast<unsigned long long>(S.Checks));
    if (S.Waived)
        std::printf(", waived failures passed over %d", S.Waived);
    std::printf("\n  requests that met a busy boot loader where the schedule made it possible: %d", S.QueuedExcused);
    std::printf("\n  the application's status frames and stray replies %d, boot loaders back in the application as polled %d",
                S.Chatter, S.BackToApplication);
    std::printf("\n");
}

int Usage()
{
    std::fprintf(stderr,
                 "usage: corlith-campaign --seeds N [--from S] | --seconds T | --short | --seed N [--trace] |\n"
                 "       --history 'TEXT' [--trace] | --bench T    [--no-shrink] [--stop-at-first] [--reports N]\n"
                 "       [--waive 'KEY']... [--with chatter|back-to-app|all]...\n");
    return 2;
}

uint64_t FreshBase()
{
    std::random_device Device;
    return (static_cast<uint64_t>(Device()) << 32 | Device()) & 0x7FFFFFFFFFFFull;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string Mode;
    uint64_t Count = 0, From = 1, One = 0;
    double Seconds = 0;
    bool Trace = false;
    std::string History;
    TCampaign C;
    for (int I = 1; I < argc; ++I) {
        const std::string A = argv[I];
        auto Next = [&]() -> const char* { return I + 1 < argc ? argv[++I] : nullptr; };
        if (A == "--seeds" || A == "--seed" || A == "--seconds" || A == "--bench" || A == "--history") {
            const char* V = Next();
            if (!V)
                return Usage();
            Mode = A;
            if (A == "--seeds")
                Count = std::strtoull(V, nullptr, 10);
            else if (A == "--seed")
                One = std::strtoull(V, nullptr, 10);
            else if (A == "--history")
                History = V;
            else
                Seconds = std::strtod(V, nullptr);
        } else if (A == "--from") {
            const char* V = Next();
            if (!V)
                return Usage();
            From = std::strtoull(V, nullptr, 10);
        } else if (A == "--reports") {
            const char* V = Next();
            if (!V)
                return Usage();
            C.MaxReports = std::atoi(V);
        } else if (A == "--waive") {
            const char* V = Next();
            if (!V)
                return Usage();
            C.Options.Waived.push_back(V);
        } else if (A == "--with") {
            const char* V = Next();
            const std::string W = V ? V : "";
            if (W == "chatter" || W == "all")
                C.Kinds.Chatter = true;
            if (W == "back-to-app" || W == "all")
                C.Kinds.BackWhenPolled = true;
            if (W != "chatter" && W != "back-to-app" && W != "all")
                return Usage();
        } else if (A == "--short") {
            Mode = A;
        } else if (A == "--trace") {
            Trace = true;
        } else if (A == "--no-shrink") {
            C.Shrinking = false;
        } else if (A == "--stop-at-first") {
            C.StopAtFirst = true;
        } else {
            return Usage();
        }
    }

    if (Mode == "--seed" || Mode == "--history") {
        TSchedule S;
        if (Mode == "--seed") {
            S = Generate(One, C.Kinds);
        } else {
            std::string Error;
            if (!Parse(History, S, Error)) {
                std::fprintf(stderr, "corlith-campaign: the history cannot be read: %s\n", Error.c_str());
                return 2;
            }
        }
        std::printf("%s\n", ToText(S).c_str());
        TRunOptions O = C.Options;
        O.Trace = Trace ? &std::cout : nullptr;
        const TRunResult R = RunSchedule(S, O);
        std::cout.flush();
        C.Totals.Add(R);
        if (R.Promise)
            C.Report(S, R);
        else
            std::printf("every promise held (%.1f s of virtual time, %d upgrade(s) started, %d programmed)\n",
                        static_cast<double>(R.Stats.VirtualTime) / sim::kSecond, R.Stats.UpgradesStarted,
                        R.Stats.Programmed);
        return R.Promise ? 1 : 0;
    }

    const auto Began = Clock::now();
    auto Elapsed = [&] { return std::chrono::duration<double>(Clock::now() - Began).count(); };
    if (Mode == "--seeds") {
        for (uint64_t S = From; S < From + Count; ++S)
            C.Run(S);
    } else if (Mode == "--short" || Mode == "--seconds") {
        if (Mode == "--short") {
            // The failures still open are passed over, so that they hide no new one.
            for (const std::string& Key : OpenFailures()) {
                C.Options.Waived.push_back(Key);
                std::printf("passed over (open): %s\n", Key.c_str());
            }
            // The histories kept as cases: each keeps every promise and
            // reaches what it was written for.
            for (const TKeptHistory& K : KeptHistories()) {
                const std::string Missed = RunKept(K, C.Options);
                ++C.Totals.Schedules;
                if (!Missed.empty()) {
                    ++C.Totals.Broken;
                    std::printf("kept history \"%s\" failed: %s\n    %s\n", K.Name, Missed.c_str(), K.History);
                    std::fflush(stdout);
                    if (C.StopAtFirst)
                        return 1;
                }
            }
            for (uint64_t S = 1; S <= 2000; ++S)
                C.Run(S);
            Seconds = 30;
        }
        const uint64_t Base = FreshBase();
        std::printf("fresh seeds from %llu\n", static_cast<unsigned long long>(Base));
        const double Until = Elapsed() + Seconds;
        for (uint64_t S = Base; Elapsed() < Until; ++S)
            C.Run(S);
    } else if (Mode == "--bench") {
        // Whole runs only: the failures still open are passed over, nothing printed but the row.
        C.Shrinking = false;
        C.MaxReports = 0;
        C.Others = 1000;
        C.Options.Waived = OpenFailures();
        const uint64_t Base = 1'000'000;
        uint64_t S = Base;
        while (Elapsed() < Seconds)
            C.Run(S++);
        const double PerMinute = (S - Base) * 60.0 / Elapsed();
        std::printf("fault campaign (schedules of faults and keys, one core)\t%.0f\tschedules/min\t>= 10000\t%s\n",
                    PerMinute, PerMinute >= 10000 ? "met" : "MISSED");
        return 0;
    } else {
        return Usage();
    }
    PrintSummary(C.Totals, Elapsed());
    return C.Totals.Broken ? 1 : 0;
}
