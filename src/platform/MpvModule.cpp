/*
 * Opens the player engine module at most once per MpvModule and creates backends through its entry
 * point. The preload thread and ensureLoaded() both go through m_loadOnce, so load() runs for
 * whichever comes first and the other waits for its result. A failed attempt is not repeated: its
 * message is kept and given to later callers.
 */
#include "platform/MpvModule.h"

#include "platform/Log.h"
#include "platform/ModuleLoader.h"
#include "platform/mpv/MpvEntryPoint.h"

#include <QCoreApplication>
#include <QDir>

namespace velmor {

namespace {
constexpr const char *kModuleFileName = "libvelmor_mpv.so";
}

MpvModule &MpvModule::shared() {
    // The paths are settled at the first call, so QCoreApplication must exist by then for the
    // executable's directory to be searched.
    static MpvModule module(standardCandidatePaths());
    return module;
}

MpvModule::MpvModule(QStringList candidatePaths) : m_candidatePaths(std::move(candidatePaths)) {}

MpvModule::~MpvModule() {
    // The worker uses this object's members, so it must end before they go; destroying a joinable
    // std::thread would also terminate the process.
    std::lock_guard lock(m_preloadMutex);
    if (m_preloadThread.joinable())
        m_preloadThread.join();
}

QStringList MpvModule::standardCandidatePaths() {
    QStringList paths;
    if (QByteArray explicitPath = qgetenv("VELMOR_MPV_MODULE"); !explicitPath.isEmpty())
        paths << QString::fromLocal8Bit(explicitPath);
    if (QCoreApplication::instance())
        paths << QDir(QCoreApplication::applicationDirPath())
                     .filePath(QString::fromLatin1(kModuleFileName));
#ifdef VELMOR_MPV_MODULE_RELATIVE_PATH
    // An installed program finds the module beside it whatever prefix it was installed to; a
    // build tree of the same sources that still exists must not win over its own install.
    if (QCoreApplication::instance())
        paths << QDir(QCoreApplication::applicationDirPath())
                     .filePath(QStringLiteral(VELMOR_MPV_MODULE_RELATIVE_PATH));
#endif
#ifdef VELMOR_MPV_MODULE_BUILD_PATH
    paths << QStringLiteral(VELMOR_MPV_MODULE_BUILD_PATH);
#endif
#ifdef VELMOR_MPV_MODULE_INSTALL_PATH
    paths << QStringLiteral(VELMOR_MPV_MODULE_INSTALL_PATH);
#endif
    return paths;
}

void MpvModule::preloadInBackground() {
    std::lock_guard lock(m_preloadMutex);
    // The thread stays joinable after its work is done, until the destructor joins it, so a second
    // call does not start another.
    if (m_preloadThread.joinable())
        return;
    m_preloadThread = std::thread([this] { std::call_once(m_loadOnce, [this] { load(); }); });
}

bool MpvModule::ensureLoaded(QString *error) {
    std::call_once(m_loadOnce, [this] { load(); });
    if (!m_createFunction && error)
        *error = m_loadError;
    return m_createFunction != nullptr;
}

void MpvModule::load() {
    QString why;
    m_createFunction = openModuleEntryPoint(m_candidatePaths, VELMOR_MPV_ENTRY_POINT, &why);
    if (!m_createFunction)
        m_loadError = QStringLiteral("player engine module not loaded (%1)").arg(why);
    // Set last, and after a failure too, so that hasFinishedLoading() does not report an attempt
    // still under way.
    m_loadFinished.store(true, std::memory_order_release);
}

std::unique_ptr<PlayerBackend> MpvModule::createBackend(const PlayerBackend::Options &options,
                                                        QString *error) {
    if (!ensureLoaded(error))
        return nullptr;
    // The loader returns an untyped address; this type must match the function the module exports.
    auto create = reinterpret_cast<velmor_mpv_create_backend_fn>(m_createFunction);
    // The module writes its message into the caller's buffer, so no string changes owner. It
    // starts empty, so a failure without a message still gives a valid, empty error text.
    char why[512] = "";
    std::unique_ptr<PlayerBackend> backend(create(&options, why, sizeof why));
    if (!backend && error)
        *error = QString::fromUtf8(why);
    return backend;
}

} // namespace velmor
