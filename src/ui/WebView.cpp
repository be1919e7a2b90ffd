#include "ui/WebView.h"

#include "platform/ModuleLoader.h"

#include <QCoreApplication>
#include <QDir>
#include <QLoggingCategory>
#include <QOpenGLContext>
#include <QStringList>

#include <mutex>
#include <unistd.h>

// Qt's setter of the context every shared one shares with (exported by QtGui, declared only in
// its private headers). The application object makes it itself when shared contexts are asked
// for before it exists; made later, it must be installed the same way.
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext *context);

namespace velmor {

namespace {

constexpr const char *kModuleFileName = "libvelmor_webengine.so";

QStringList candidatePaths() {
    // A module named in the environment is the only one tried: a run can also do without it.
    if (QByteArray explicitPath = qgetenv("VELMOR_WEBENGINE_MODULE"); !explicitPath.isEmpty())
        return {QString::fromLocal8Bit(explicitPath)};
    QStringList paths;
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

// What the engine needs before it loads: every GL context shares with one made for that, as the
// application sets up when asked before it exists. Made now, it serves the contexts made from
// now on, the engine's among them; the window's widgets draw without GL and need none.
void shareGlContextsFromNow() {
    if (QOpenGLContext::globalShareContext())
        return;
    // Asked for after the application exists Qt says so on the log; here that is on purpose.
    const QtMessageHandler earlier =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    qInstallMessageHandler(earlier);
    auto *context = new QOpenGLContext(QCoreApplication::instance());
    if (!context->create())
        qWarning("velmor: this platform made no GL context to share with the browser engine");
    qt_gl_set_global_share_context(context);
}

} // namespace

void WebView::prepareApplication() {
    // No shared GL contexts here: asked for before the application exists they cost every
    // start a GL context before its first window, for an engine a start with a stored token
    // never loads. shareGlContextsFromNow() makes them when the engine is first needed.
    // On Linux the engine keeps its pages out of the accessibility tree unless asked: without
    // this a screen reader finds an empty document where the sign-in form is. The engine builds
    // the tree only while an assistive technology is listening, so asking costs nothing else.
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_ENABLE_LINUX_ACCESSIBILITY"))
        qputenv("QTWEBENGINE_ENABLE_LINUX_ACCESSIBILITY", "1");
    // The engine's sandbox cannot run as root; for everyone else it stays on.
    if (geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
}

WebView *WebView::create(const Options &options, QString *error, QWidget *parent) {
    Module &m = module();
    std::call_once(m.once, [&m] {
        shareGlContextsFromNow();
        loadModule(m);
    });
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
