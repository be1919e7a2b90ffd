// Opens the player engine module (velmor_mpv) at run time and makes mpv-backed players from it.
//
// libmpv maps some 190 libraries, which would more than quadruple the start-up time of the
// window if it were linked in. The module is opened at first use, or earlier on a worker thread
// through preloadInBackground() once the first window shows; it is never closed, since mpv
// leaves threads and library state behind.
//
// The module is looked for, in order: at $VELMOR_MPV_MODULE when set, next to the executable,
// in the build tree, and in the install location.
#pragma once

#include "platform/PlayerBackend.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

namespace velmor {

class MpvModule {
  public:
    // The process's module, looked for at the standard places.
    static MpvModule &shared();
    // A module looked for only at these paths (the first that opens wins).
    explicit MpvModule(QStringList candidatePaths);
    ~MpvModule();
    MpvModule(const MpvModule &) = delete;
    MpvModule &operator=(const MpvModule &) = delete;

    static QStringList standardCandidatePaths();

    // Starts opening the module on a worker thread; returns at once. Does nothing when the
    // module is open or being opened.
    void preloadInBackground();
    // Opens the module if it is not open yet (waiting for a preload under way). Any thread.
    // False with *error set when no candidate opens or the entry point is missing.
    bool ensureLoaded(QString *error);
    // Whether an attempt to open the module has finished, successfully or not. Never blocks.
    bool hasFinishedLoading() const { return m_loadFinished.load(std::memory_order_acquire); }
    // Makes a new player on the calling thread, which becomes its owner. Null with *error set
    // when the module cannot be opened or mpv refuses to start.
    std::unique_ptr<PlayerBackend> createBackend(const PlayerBackend::Options &options,
                                                 QString *error);

  private:
    void load();

    const QStringList m_candidatePaths;
    std::once_flag m_loadOnce;
    // Written once inside m_loadOnce, read only after it: call_once orders the two.
    void *m_createFunction = nullptr;
    QString m_loadError;
    std::atomic<bool> m_loadFinished{false};

    std::mutex m_preloadMutex; // guards m_preloadThread
    std::thread m_preloadThread;
};

} // namespace velmor
