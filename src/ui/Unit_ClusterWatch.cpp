#include "Unit_ClusterWatch.h"

#include <QObject>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "queue/Unit_ClusterRun.h"

namespace {

constexpr auto LookEvery = std::chrono::milliseconds(1500);

} // namespace

// A thread's way back to its owner, cut when the owner goes. News is posted
// under the lock, so that none is posted once the owner is going (Qt drops
// what was posted to it before).
struct TOwnerLink {
    explicit TOwnerLink(QObject* Owner) : Owner(Owner) {}

    void Post(std::function<void()> Task) {
        const std::lock_guard Lock(Mutex);
        if (Owner)
            QMetaObject::invokeMethod(Owner, std::move(Task), Qt::QueuedConnection);
    }
    void Cut() {
        const std::lock_guard Lock(Mutex);
        Owner = nullptr;
        Changed.notify_all();
    }
    // Waits Time; true when the link was cut by then.
    bool CutWithin(std::chrono::milliseconds Time) {
        std::unique_lock Lock(Mutex);
        return Changed.wait_for(Lock, Time, [this] { return Owner == nullptr; });
    }

    std::mutex Mutex;
    std::condition_variable Changed;
    QObject* Owner;
};

namespace {

// The thread's own store: the owner's serves the owner's thread.
void FollowCluster(const std::shared_ptr<TOwnerLink>& Link, const std::string& Folder,
                   const TSlurmOptions& Options,
                   const std::function<void(const TClusterNews&)>& OnNews) {
    TQueueStore Store(Folder);
    TClusterRun Run(Store, Options);
    const auto Tell = [&](TClusterNews News) {
        News.Messages = Store.TakeMessages();
        News.Done = News.Done || (!News.Refused && Run.Done());
        Link->Post([OnNews, News] { OnNews(News); });
    };
    TClusterNews Submitted;
    Submitted.Refused = !Run.Submit(Submitted.Error);
    Tell(Submitted);
    if (Submitted.Refused)
        return;
    while (!Run.Done()) {
        if (Link->CutWithin(LookEvery))
            return;
        std::vector<TQueueJob> Ended;
        TClusterNews Looked;
        Run.Look(Ended, Looked.Error);
        Tell(Looked);
    }
}

} // namespace

void AskSlurmUsable(QObject* Owner, std::function<void(const std::string& Why)> Answer) {
    auto Link = std::make_shared<TOwnerLink>(Owner);
    QObject::connect(Owner, &QObject::destroyed, Owner, [Link] { Link->Cut(); });
    std::thread([Link, Answer = std::move(Answer)] {
        const std::string Why = SlurmUnavailable();
        Link->Post([Answer, Why] { Answer(Why); });
    }).detach();
}

// Detached: a call to Slurm may hang for its timeout, and nobody waits for
// it; the thread holds what it uses.
TClusterWatch::TClusterWatch(QObject* Owner, const std::string& Folder, TSlurmOptions Options,
                             std::function<void(const TClusterNews&)> OnNews)
    : Link(std::make_shared<TOwnerLink>(Owner)) {
    std::thread([Link = Link, Folder, Options = std::move(Options), OnNews = std::move(OnNews)] {
        FollowCluster(Link, Folder, Options, OnNews);
    }).detach();
}

TClusterWatch::~TClusterWatch() {
    Link->Cut();
}
