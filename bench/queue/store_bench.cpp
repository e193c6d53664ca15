// What the saved queue costs per change as it grows: one job's change
// (UpdateJob), a run's bookkeeping of one job (Claim + Finish), and, for
// scale, reading the whole queue (Load) and a change made through the
// whole queue (Update). The queues of every size live side by side and the
// sizes take turns in each round, so a change of the machine's load falls
// on all of them alike.

#include "queue/Unit_QueueStore.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using TClock = std::chrono::steady_clock;

const std::vector<size_t> Sizes = {200, 2000, 10000};
constexpr int Rounds = 5;

double Milliseconds(const std::function<void()>& Work) {
    const auto Start = TClock::now();
    Work();
    return std::chrono::duration<double, std::milli>(TClock::now() - Start).count();
}

[[noreturn]] void Fail(TQueueStore& Store, const std::string& What) {
    std::fprintf(stderr, "%s failed\n", What.c_str());
    for (const std::string& Message : Store.TakeMessages())
        std::fprintf(stderr, "  %s\n", Message.c_str());
    std::exit(1);
}

// Count waiting jobs, made with one Update as an enqueue makes them.
struct TBenchQueue {
    TBenchQueue(const fs::path& Folder, size_t Count) : Store(Folder.string()) {
        TEncodeJob Like;
        Like.Settings.Preset = "Ultrafast";
        std::vector<std::pair<std::string, std::string>> Names;
        for (size_t I = 0; I < Count; ++I) {
            const std::string Name = "clip-" + std::to_string(I);
            Names.emplace_back("/media/in/" + Name + ".mkv", "/media/out/" + Name + ".mkv");
        }
        std::vector<TQueueJob> Jobs = NewQueueJobs(Names, Like);
        for (const TQueueJob& Job : Jobs)
            Ids.push_back(Job.Id);
        MadeIn = Milliseconds([&] {
            if (!Store.Update([&](TQueue& Queue) { Queue.Jobs = std::move(Jobs); }))
                Fail(Store, "making the queue");
        });
    }
    // The K-th of Of picks, spread over the whole queue.
    const std::string& Spread(size_t K, size_t Of) const { return Ids[K * Ids.size() / Of]; }

    TQueueStore Store;
    std::vector<std::string> Ids;
    double MadeIn = 0;
};

void FlipFirstPass(TBenchQueue& Queue, size_t K, size_t Of) {
    if (!Queue.Store.UpdateJob(Queue.Spread(K, Of), [](TQueueJob& Job) {
            Job.FirstPassDone = !Job.FirstPassDone;
            return true;
        }))
        Fail(Queue.Store, "UpdateJob");
}

void ClaimAndFinish(TBenchQueue& Queue, size_t K, size_t Of) {
    const std::string& Id = Queue.Spread(K, Of);
    TQueueJob Job;
    const auto Start = [](TQueueJob& Claimed) {
        Claimed.State = TJobState::Running;
        Claimed.RunId = NewJobId();
    };
    if (Queue.Store.Claim(Id, Start, Job) != TClaimResult::Claimed)
        Fail(Queue.Store, "Claim of " + Id);
    if (!Queue.Store.Finish(Id, Job.RunId, [](TQueueJob& Ended) {
            Ended.State = TJobState::Completed;
            Ended.Finished = NowIso8601();
        }))
        Fail(Queue.Store, "Finish of " + Id);
}

void LoadAll(TBenchQueue& Queue, size_t, size_t) {
    if (Queue.Store.Load().Jobs.size() != Queue.Ids.size())
        Fail(Queue.Store, "Load");
}

void FlipThroughWholeQueue(TBenchQueue& Queue, size_t K, size_t Of) {
    const std::string& Id = Queue.Spread(K, Of);
    if (!Queue.Store.Update([&](TQueue& Saved) {
            if (TQueueJob* Job = Saved.Find(Id))
                Job->FirstPassDone = !Job->FirstPassDone;
        }))
        Fail(Queue.Store, "Update");
}

struct TMeasure {
    const char* Name;
    void (*Work)(TBenchQueue&, size_t, size_t);
    // Repetitions over all rounds, per queue size.
    int Runs;
};

struct TFigures {
    double Median;
    double Low;
    double High;
};

// Median with the 10th and 90th percentile.
TFigures FiguresOf(std::vector<double> Times) {
    std::sort(Times.begin(), Times.end());
    const auto At = [&](double Share) { return Times[size_t(Share * double(Times.size() - 1))]; };
    return {At(0.5), At(0.1), At(0.9)};
}

} // namespace

int main(int Argc, char** Argv) {
    const int Changes = Argc > 1 ? std::atoi(Argv[1]) : 200;
    const int WholeQueue = Argc > 2 ? std::atoi(Argv[2]) : 20;
    if (Changes < Rounds || WholeQueue < Rounds || Changes % Rounds || WholeQueue % Rounds) {
        std::fprintf(stderr,
                     "usage: bench_queue_store [CHANGES [WHOLE_QUEUE_RUNS]], "
                     "each a multiple of %d\n",
                     Rounds);
        return 2;
    }
    const fs::path Root =
        fs::temp_directory_path() / ("qm-store-bench-" + std::to_string(::getpid()));
    const std::vector<TMeasure> Measures = {
        {"UpdateJob", FlipFirstPass, Changes},
        {"Claim+Finish", ClaimAndFinish, Changes},
        {"Load", LoadAll, WholeQueue},
        {"Update, 1 job", FlipThroughWholeQueue, WholeQueue},
    };

    std::vector<std::unique_ptr<TBenchQueue>> Queues;
    for (size_t Size : Sizes) {
        Queues.push_back(std::make_unique<TBenchQueue>(Root / std::to_string(Size), Size));
        std::printf("made %zu jobs with one Update in %.0f ms\n", Size, Queues.back()->MadeIn);
    }
    std::map<std::pair<size_t, size_t>, std::vector<double>> Times;
    for (int Round = 0; Round < Rounds; ++Round)
        for (size_t M = 0; M < Measures.size(); ++M)
            for (size_t Q = 0; Q < Queues.size(); ++Q) {
                const int Each = Measures[M].Runs / Rounds;
                for (int I = 0; I < Each; ++I) {
                    const size_t K = size_t(Round * Each + I);
                    Times[{M, Q}].push_back(Milliseconds(
                        [&] { Measures[M].Work(*Queues[Q], K, size_t(Measures[M].Runs)); }));
                }
            }

    std::printf("\nms per call: median [10th, 90th percentile]; %d and %d runs per size\n", Changes,
                WholeQueue);
    std::printf("%-14s", "");
    for (size_t Size : Sizes)
        std::printf("  %24zu", Size);
    std::printf("  %12s\n", "last/first");
    for (size_t M = 0; M < Measures.size(); ++M) {
        std::printf("%-14s", Measures[M].Name);
        for (size_t Q = 0; Q < Queues.size(); ++Q) {
            const TFigures F = FiguresOf(Times[{M, Q}]);
            std::printf("  %8.2f [%6.2f, %6.2f]", F.Median, F.Low, F.High);
        }
        std::printf("  %11.2fx\n", FiguresOf(Times[{M, Queues.size() - 1}]).Median /
                                       FiguresOf(Times[{M, 0}]).Median);
    }
    Queues.clear();
    fs::remove_all(Root);
    return 0;
}
