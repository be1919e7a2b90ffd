// The cold start benchmark's baseline: a bare five-tab Qt Widgets window, as a program of its
// own so it maps only what such a window needs. Prints one line when the window is first
// exposed, as velmor does under VELMOR_REPORT_STARTUP, and runs until it is sent SIGTERM.
//
//   cold_start_bare_window [--share-gl-contexts]
//
// --share-gl-contexts asks for shared GL contexts before the application exists, which is what
// a browser engine wants: the row beside the plain window shows what that alone costs a start.
#include <QApplication>
#include <QElapsedTimer>
#include <QListWidget>
#include <QMainWindow>
#include <QTabWidget>
#include <QWindow>

#include <cstdio>
#include <cstring>

namespace {

class ExposureLine : public QObject {
  public:
    ExposureLine(QWindow *window, QElapsedTimer sinceMain)
        : QObject(window), m_sinceMain(sinceMain) {
        window->installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::Expose && static_cast<QWindow *>(watched)->isExposed()) {
            watched->removeEventFilter(this);
            std::printf("window shown %.1f ms after main\n",
                        static_cast<double>(m_sinceMain.nsecsElapsed()) / 1e6);
            std::fflush(stdout);
        }
        return false;
    }

  private:
    QElapsedTimer m_sinceMain;
};

} // namespace

int main(int argc, char **argv) {
    QElapsedTimer sinceMain;
    sinceMain.start();
    if (argc == 2 && std::strcmp(argv[1], "--share-gl-contexts") == 0)
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    else if (argc != 1) {
        std::fprintf(stderr, "usage: %s [--share-gl-contexts]\n", argv[0]);
        return 2;
    }
    QApplication app(argc, argv);
    QMainWindow window;
    auto *tabs = new QTabWidget;
    tabs->setTabPosition(QTabWidget::West);
    for (const char *title : {"Подборка", "Поиск", "Плеер", "Избранное", "Плейлисты"}) {
        auto *list = new QListWidget;
        for (int row = 0; row < 20; ++row)
            list->addItem(QStringLiteral("%1 %2").arg(QString::fromUtf8(title)).arg(row));
        tabs->addTab(list, QString::fromUtf8(title));
    }
    window.setCentralWidget(tabs);
    window.resize(900, 640);
    window.winId(); // the platform window, so the filter sees its first exposure
    new ExposureLine(window.windowHandle(), sinceMain);
    window.show();
    return app.exec();
}
