#include "app/StartupWarmUp.h"

#include <QBuffer>
#include <QFontDatabase>
#include <QImageReader>

#include <fontconfig/fontconfig.h>
#include <sched.h>

namespace velmor {

namespace {

// A new thread starts on the CPU of the thread that made it and shares that CPU with it until
// the scheduler next spreads the load, which can take as long as the whole start: the workers
// keep off the main thread's CPU instead of slowing it down. (A thread they started would inherit
// the narrower set; they start none.)
void keepOffCpu(int cpu) {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (cpu < 0 || sched_getaffinity(0, sizeof allowed, &allowed) != 0 ||
        !CPU_ISSET(cpu, &allowed) || CPU_COUNT(&allowed) < 2)
        return;
    CPU_CLR(cpu, &allowed);
    sched_setaffinity(0, sizeof allowed, &allowed);
}

} // namespace

StartupWarmUp::StartupWarmUp() {
    m_fonts = std::jthread([this, mainCpu = sched_getcpu()] {
        keepOffCpu(mainCpu);
        // Before Qt asks for it. The main thread makes no text until this is done: a second
        // reader meanwhile would read it all again.
        FcInit();
        m_configurationRead.release();
        m_applicationMade.acquire();
        // Qt's database comes with the application's platform. Its calls take its lock, so a
        // first font on the main thread meanwhile waits for this instead of filling it again.
        if (m_applicationExists)
            QFontDatabase::families();
    });
}

StartupWarmUp::~StartupWarmUp() {
    finish();
}

void StartupWarmUp::applicationMade() {
    if (m_released)
        return;
    m_applicationExists = true;
    m_released = true;
    m_applicationMade.release();
    m_imageFormats = std::jthread([mainCpu = sched_getcpu()] {
        keepOffCpu(mainCpu);
        QBuffer empty;
        QImageReader(&empty, "png").canRead();
    });
}

void StartupWarmUp::waitForFonts() {
    if (!m_configurationAwaited && m_fonts.joinable()) {
        m_configurationAwaited = true;
        m_configurationRead.acquire();
    }
}

void StartupWarmUp::finish() {
    if (!m_released) {
        m_released = true;
        m_applicationMade.release(); // no application came: the worker ends without Qt
    }
    if (m_fonts.joinable())
        m_fonts.join();
    if (m_imageFormats.joinable())
        m_imageFormats.join();
}

} // namespace velmor
