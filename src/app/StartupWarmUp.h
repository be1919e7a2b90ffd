// StartupWarmUp: work the first window needs that workers can do while the main thread makes
// the application and claims the profile.
//
// - The font configuration: the system's font set-up (its configuration files and caches, some
//   milliseconds) begins at once, and once the application exists Qt's font database is filled
//   from it. The window's first text would otherwise do both on the main thread. The window is
//   made as soon as the configuration is read: its first text then waits on the database's own
//   lock while the worker fills it, and what the window makes before that text comes free.
// - The image-format plugins: the first image opened makes Qt load every one of them to ask what
//   it reads, and the style opens its own PNGs while the window is made.
//
// Made at the top of main, before the application object; applicationMade() once that exists;
// waitForFonts() before the first window (it returns once the configuration is read); finish()
// before the application object goes, since the workers use it. Threads: the calls on the main
// thread; the work on workers of its own.
#pragma once

#include <atomic>
#include <semaphore>
#include <thread>

namespace velmor {

class StartupWarmUp {
  public:
    StartupWarmUp();
    ~StartupWarmUp();
    StartupWarmUp(const StartupWarmUp &) = delete;
    StartupWarmUp &operator=(const StartupWarmUp &) = delete;

    void applicationMade();
    void waitForFonts();
    void finish();

  private:
    std::binary_semaphore m_applicationMade{0};
    std::binary_semaphore m_configurationRead{0};
    bool m_configurationAwaited = false;
    std::atomic<bool> m_applicationExists{false};
    bool m_released = false;
    std::jthread m_fonts;
    std::jthread m_imageFormats;
};

} // namespace velmor
