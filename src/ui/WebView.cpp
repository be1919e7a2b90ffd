#include "ui/WebView.h"

#include "platform/ModuleLoader.h"

#include <QCoreApplication>
#include <QDir>
#include <QLoggingCategory>
#include <QStringList>

#include <mutex>
#include <unistd.h>

namespace velmor {

namespace {

constexpr const char *kModuleFileName = "libvelmor_webengine.so";

QStringList candidatePaths() {
    QStringList paths;
    if (QByteArray explicitPath = qgetenv("VELMOR_WEBENGINE_MODULE"); !explicitPath.isEmpty())
        paths << QString::fromLocal8Bit(explicitPath);
    if (QCoreApplication::instance())
        paths << QDir(QCoreApplication::applicationDirPath())
                     .filePath(QString::fromLatin1(kModuleFileName));
#ifdef VELMOR_WEBENGINE_MODULE_RELATIVE_PATH
    // An installed program finds the module beside it whatever prefix it was installed to.
    if (QCoreApplication::instance())
        paths << QDir(QCoreApplication::applicationDirPath())
                     .filePath(QStringLiteral(VELMOR_WEBENGINE_MODULE_RELATIVE_PATH));
#endif
#ifdef VELMOR_WEBENGINE_MODULE_BUILD_PATH
    paths << QStringLiteral(VELMOR_WEBENGINE_MODULE_BUILD_PATH);
#endif
#ifdef VELMOR_WEBENGINE_MODULE_INSTALL_PATH
    paths << QStringLiteral(VELMOR_WEBENGINE_MODULE_INSTALL_PATH);
#endif
    return paths;
}

struct Module {
    std::once_flag once;
    velmor_create_web_view_fn create = nullptr;
    QString error;
};

Module &module() {
    static Module instance;
    return instance;
}

void loadModule(Module &m) {
    QString why;
    m.create = reinterpret_cast<velmor_create_web_view_fn>(
        openModuleEntryPoint(candidatePaths(), VELMOR_WEB_VIEW_ENTRY_POINT, &why));
    if (!m.create)
        m.error = QStringLiteral("browser engine module not loaded (%1)").arg(why);
}

} // namespace

void WebView::prepareApplication() {
    // The engine shares its rendering contexts with the application; this must be asked before
    // the application object exists, and costs nothing when no web view is ever made.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // The engine's sandbox cannot run as root; for everyone else it stays on.
    if (geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
}

WebView *WebView::create(const Options &options, QString *error, QWidget *parent) {
    Module &m = module();
    std::call_once(m.once, [&m] { loadModule(m); });
    if (!m.create) {
        if (error)
            *error = m.error;
        return nullptr;
    }
    QString why;
    WebView *view = m.create(&options, parent, &why);
    if (!view && error)
        *error = why.isEmpty() ? QStringLiteral("the browser engine made no view") : why;
    return view;
}

} // namespace velmor
