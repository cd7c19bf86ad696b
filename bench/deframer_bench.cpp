// The de-framer and the Program block builder, timed on the traffic of a
// whole upgrade. The de-framer is fed as the receive handler feeds it: each
// read appended with AppendRx, then ScanRxBuffer again while RxCount is not
// 0, each completed frame checked and consumed.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "LineTraffic.h"
#include "image/WorkingImage.h"
#include "link/Deframer.h"
#include "link/Frames.h"

namespace {

using namespace devlink;

// Bytes per read: what the port typically holds when the handler runs.
constexpr int32_t kReadSize = 64;

using TReads = std::vector<bench::TBytes>;

// The stream cut into reads of ReadSize bytes.
TReads CutIntoReads(const bench::TBytes& Stream, size_t ReadSize)
{
    TReads Reads;
    for (size_t Pos = 0; Pos < Stream.size(); Pos += ReadSize)
        Reads.emplace_back(Stream.begin() + long(Pos), Stream.begin() + long(std::min(Stream.size(), Pos + ReadSize)));
    return Reads;
}

// Feeds the reads through the de-framer; returns the number of frames that
// passed their checks.
int FeedLikeRx(TLinkState& S, const TReads& Reads)
{
    int Good = 0;
    for (const bench::TBytes& Read : Reads) {
        if (S.RxCount + int32_t(Read.size()) > RxBufferSize && S.RxScanPos >= S.RxCount) {
            S.RxCount = 0;  // all examined: the drain starts over
            S.RxScanPos = 0;
        }
        AppendRx(S, Read.data(), int32_t(Read.size()));
        do {
            ScanRxBuffer(S);
            if (S.RxFrameReady) {
                S.RxFrameReady = false;
                Good += (S.ProgrammerStatus == 1 ? ResponseOk(S) : ReplyOk(S)) ? 1 : 0;
            }
        } while (S.RxCount != 0 && S.RxScanPos < S.RxCount);
    }
    return Good;
}

// Reads of State.range(0) bytes, or with 0 the frames one per read (data
// mode: one response is outstanding at a time, so each comes on its own).
void RunDeframer(benchmark::State& State, const TReads& Frames, uint8_t Mode, int ExpectedGood)
{
    bench::TBytes Stream;
    for (const bench::TBytes& Frame : Frames)
        Stream.insert(Stream.end(), Frame.begin(), Frame.end());
    const TReads Reads = State.range(0) == 0 ? Frames : CutIntoReads(Stream, size_t(State.range(0)));
    auto S = std::make_unique<TLinkState>();
    S->ProgrammerStatus = Mode;
    for (auto _ : State) {
        const int Good = FeedLikeRx(*S, Reads);
        if (ExpectedGood >= 0 && Good != ExpectedGood) {
            State.SkipWithError("the de-framer lost frames of the recorded traffic");
            break;
        }
        benchmark::DoNotOptimize(Good);
    }
    State.SetBytesProcessed(int64_t(State.iterations()) * int64_t(Stream.size()));
}

void BM_DeframerCommandMode(benchmark::State& State)
{
    RunDeframer(State, {bench::CommandModeTraffic()}, 0, 6);  // six replies; the two echoes are skipped
}

void BM_DeframerDataModeResponses(benchmark::State& State)
{
    RunDeframer(State, bench::ResponseTraffic(), 1, 43);
}

void BM_DeframerDataModeRequests(benchmark::State& State)
{
    // The other direction through the same machine: 41 KB of stuffed
    // Program blocks, none of which is a response.
    RunDeframer(State, {bench::RequestTraffic()}, 1, 0);
}

BENCHMARK(BM_DeframerCommandMode)->Arg(kReadSize)->Arg(2048);
BENCHMARK(BM_DeframerDataModeResponses)->Arg(0);
BENCHMARK(BM_DeframerDataModeRequests)->Arg(kReadSize)->Arg(2048);

void BM_BuildProgramBlock(benchmark::State& State)
{
    uint8_t Frame[ProgramBlockMaxSize];
    int32_t Pos = 0;
    for (auto _ : State) {
        if (Pos >= image::ImageSize)
            Pos = 0;
        const TBlockResult Block = BuildProgramBlock(image::BuiltInImage, image::ImageSize, Pos,
                                                     image::DefaultAddressOffset, Frame, sizeof Frame);
        benchmark::DoNotOptimize(Block);
        benchmark::ClobberMemory();
    }
    State.SetItemsProcessed(int64_t(State.iterations()));
}
BENCHMARK(BM_BuildProgramBlock);

}  // namespace

BENCHMARK_MAIN();
