// Memory of a streamed download against a whole-content fetch of the same reply, for growing
// sizes. The figure is this process's peak resident growth during the transfer; the HTTPS
// fixture runs in a child process, so its copy of the reply is not counted. A streamed
// download should stay flat whatever the size; the whole-content fetch (the baseline) holds
// the reply and grows with it.
#include "FixtureServer.h"
#include "platform/Url.h"
#include "platform/UrlFetch.h"

#include "cVelmorSettings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

const long kSizesMb[] = {16, 64, 256};

long residentKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return 0;
}

// Samples the resident size every millisecond while fn runs; returns the peak growth in MB.
template <typename Fn> double peakGrowthMb(Fn fn) {
    const long before = residentKb();
    std::atomic<bool> running{true};
    std::atomic<long> peak{before};
    std::thread sampler([&] {
        while (running) {
            long now = residentKb();
            if (now > peak)
                peak = now;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    fn();
    running = false;
    sampler.join();
    return (peak - before) / 1024.0;
}

// Child: serves /N for each size, tells the parent its port and CA file, waits for the pipe
// to close.
[[noreturn]] void serve(int toParent, int fromParent) {
    velmor::test::FixtureServer server;
    for (long mb : kSizesMb) {
        velmor::test::CannedReply reply;
        reply.body.assign(static_cast<size_t>(mb) * 1024 * 1024, 'a');
        reply.headers = {{"Content-Type", "audio/mpeg"}};
        server.route("/" + std::to_string(mb), reply);
    }
    const std::string hello =
        std::to_string(server.port()) + "\n" + velmor::test::testCaFile() + "\n";
    if (write(toParent, hello.data(), hello.size()) < 0)
        _exit(1);
    char byte;
    while (read(fromParent, &byte, 1) > 0) {
    }
    _exit(0);
}

} // namespace

int main() {
    int up[2], down[2];
    if (pipe(up) != 0 || pipe(down) != 0)
        return 1;
    const pid_t child = fork(); // before any thread exists in this process
    if (child == 0) {
        close(up[0]);
        close(down[1]);
        serve(up[1], down[0]);
    }
    close(up[1]);
    close(down[0]);
    std::string hello;
    char c;
    while (std::count(hello.begin(), hello.end(), '\n') < 2 && read(up[0], &c, 1) == 1)
        hello += c;
    const std::string port = hello.substr(0, hello.find('\n'));
    const std::string caFile =
        hello.substr(hello.find('\n') + 1, hello.size() - hello.find('\n') - 2);
    c_velmor_set_setting(C_VELMOR_CA_FILE, caFile.c_str());

    QTemporaryDir dir;
    std::printf("%-10s %-24s %-24s\n", "reply", "download: peak growth",
                "whole fetch: peak growth");
    for (long mb : kSizesMb) {
        const auto url = *velmor::Url::fromString(
            QString::fromStdString("https://127.0.0.1:" + port + "/" + std::to_string(mb)));
        const QString target = dir.filePath(QStringLiteral("track.mp3"));
        bool downloaded = false;
        const double streamed =
            peakGrowthMb([&] { downloaded = velmor::UrlFetch::downloadToFile(url, target); });
        const bool sizeRight = QFile(target).size() == mb * 1024 * 1024;
        QFile::remove(target);
        std::optional<QByteArray> whole;
        const double held = peakGrowthMb([&] { whole = velmor::UrlFetch::contentsOfUrl(url); });
        const bool wholeRight = whole && whole->size() == mb * 1024 * 1024;
        whole.reset();
        std::printf("%4ld MB    %8.1f MB%s          %8.1f MB%s\n", mb, streamed,
                    downloaded && sizeRight ? "" : " (FAILED)", held,
                    wholeRight ? "" : " (FAILED)");
    }
    close(down[1]);
    waitpid(child, nullptr, 0);
    return 0;
}
