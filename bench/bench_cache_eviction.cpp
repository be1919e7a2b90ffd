// A cache budget pass over 10,000 cached files, against its floors measured in the same run
// (listing the folder alone; the file system removing the files alone): the pass lists, sorts
// by age and removes the oldest files until the cache fits its limit, keeping those of a
// 1,000-item queue. Passes: within the limit, a few files over it (the usual one, after a
// download), and half over it (the limit lowered). The pass runs on a worker in the client; the
// goal is under 100 ms. Also what a pass costs the main thread: the set of the queue's names.
#include "cache/CacheBudget.h"
#include "model/Item.h"
#include "platform/FolderListing.h"
#include "platform/Profile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace velmor;

namespace {

constexpr int kFiles = 10000;
constexpr int kBytesPerFile = 4096;
constexpr int kQueued = 1000;

// kFiles audio files of kBytesPerFile bytes, one second apart in age, "t0.mp3" the oldest.
void fillCache(const QString &folder) {
    QDir().mkpath(folder);
    const std::string base = QFile::encodeName(folder).toStdString();
    const std::string bytes(kBytesPerFile, 'x');
    const time_t now = std::time(nullptr);
    for (int i = 0; i < kFiles; ++i) {
        const std::string path = base + "/t" + std::to_string(i) + ".mp3";
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
            std::abort();
        const timespec times[2] = {{now - kFiles + i, 0}, {now - kFiles + i, 0}};
        ::futimens(fd, times);
        ::close(fd);
    }
}

// The queue holds every tenth file.
CacheBudget::KeepSet queuedStems() {
    CacheBudget::KeepSet keep;
    for (int i = 0; i < kFiles; i += kFiles / kQueued)
        keep.insert("t" + std::to_string(i));
    return keep;
}

QTemporaryDir &scratch() {
    static QTemporaryDir dir;
    return dir;
}

void BM_ListingTheFolderAlone(benchmark::State &state) {
    const QString folder = scratch().filePath(QStringLiteral("listing"));
    fillCache(folder);
    for (auto _ : state)
        benchmark::DoNotOptimize(FolderListing::regularFiles(folder));
    QDir(folder).removeRecursively();
}
BENCHMARK(BM_ListingTheFolderAlone)->Unit(benchmark::kMillisecond);

void BM_PassWithinTheLimit(benchmark::State &state) {
    const QString folder = scratch().filePath(QStringLiteral("within"));
    fillCache(folder);
    const CacheBudget::KeepSet keep = queuedStems();
    for (auto _ : state) {
        CacheBudget::Pass pass = CacheBudget::evictFolders(
            {folder}, int64_t(kFiles) * kBytesPerFile,
            [&](const std::string &stem) { return keep.count(stem) > 0; });
        benchmark::DoNotOptimize(pass);
    }
    QDir(folder).removeRecursively();
}
BENCHMARK(BM_PassWithinTheLimit)->Unit(benchmark::kMillisecond);

// Over the limit by half: some 5,000 files go.
void BM_PassRemovingHalf(benchmark::State &state) {
    const QString folder = scratch().filePath(QStringLiteral("half"));
    const CacheBudget::KeepSet keep = queuedStems();
    int64_t removed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QDir(folder).removeRecursively();
        fillCache(folder);
        state.ResumeTiming();
        CacheBudget::Pass pass = CacheBudget::evictFolders(
            {folder}, int64_t(kFiles) * kBytesPerFile / 2,
            [&](const std::string &stem) { return keep.count(stem) > 0; });
        removed = pass.filesRemoved;
    }
    state.counters["files_removed"] = static_cast<double>(removed);
    QDir(folder).removeRecursively();
}
BENCHMARK(BM_PassRemovingHalf)->Unit(benchmark::kMillisecond)->Iterations(8);

// The usual pass: a file or two landed and the cache is a few files over its limit.
void BM_PassRemovingAFew(benchmark::State &state) {
    const QString folder = scratch().filePath(QStringLiteral("few"));
    const CacheBudget::KeepSet keep = queuedStems();
    fillCache(folder);
    int64_t removed = 0;
    int landed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Five files land, newest of all, so the pass removes the five oldest not queued.
        const std::string base = QFile::encodeName(folder).toStdString();
        for (int i = 0; i < 5; ++i) {
            const std::string path = base + "/new" + std::to_string(landed++) + ".mp3";
            const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const std::string bytes(kBytesPerFile, 'x');
            if (fd < 0 ||
                ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
                std::abort();
            ::close(fd);
        }
        state.ResumeTiming();
        CacheBudget::Pass pass = CacheBudget::evictFolders(
            {folder}, int64_t(kFiles) * kBytesPerFile,
            [&](const std::string &stem) { return keep.count(stem) > 0; });
        removed = pass.filesRemoved;
    }
    state.counters["files_removed"] = static_cast<double>(removed);
    QDir(folder).removeRecursively();
}
BENCHMARK(BM_PassRemovingAFew)->Unit(benchmark::kMillisecond)->Iterations(20);

// The floor of a pass that removes half: the file system removing 5,000 files, nothing else.
void BM_UnlinkingHalfAlone(benchmark::State &state) {
    const QString folder = scratch().filePath(QStringLiteral("unlink"));
    for (auto _ : state) {
        state.PauseTiming();
        QDir(folder).removeRecursively();
        fillCache(folder);
        const std::string base = QFile::encodeName(folder).toStdString();
        state.ResumeTiming();
        for (int i = 0; i < kFiles; i += 2)
            ::unlink((base + "/t" + std::to_string(i) + ".mp3").c_str());
    }
    QDir(folder).removeRecursively();
}
BENCHMARK(BM_UnlinkingHalfAlone)->Unit(benchmark::kMillisecond)->Iterations(8);

// On the main thread, before each pass: the file names of a queue of 1,000 items.
void BM_KeepSetOfTheQueue(benchmark::State &state) {
    std::vector<std::shared_ptr<Item>> queue;
    for (int i = 0; i < kQueued; ++i) {
        auto item = Item::create();
        item->setItemId(QString::number(300000 + i));
        queue.push_back(item);
    }
    for (auto _ : state) {
        CacheBudget::KeepSet keep;
        keep.reserve(queue.size());
        for (const auto &item : queue)
            keep.insert(CacheBudget::stemOf(*item));
        benchmark::DoNotOptimize(keep);
    }
}
BENCHMARK(BM_KeepSetOfTheQueue)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    Profile::setDirectory(scratch().path());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
