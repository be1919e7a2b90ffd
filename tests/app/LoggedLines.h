// What the client logs in its category while a test runs, for tests that expect exactly one
// warning (or none) from a path that meets bad input.
#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <mutex>
#include <vector>

namespace velmor::test {

class LoggedLines {
  public:
    LoggedLines() {
        std::lock_guard lock(mutex());
        lines().clear();
        m_previous = qInstallMessageHandler(keep);
    }
    ~LoggedLines() { qInstallMessageHandler(m_previous); }
    LoggedLines(const LoggedLines &) = delete;
    LoggedLines &operator=(const LoggedLines &) = delete;

    // The warnings logged so far, and those holding a text.
    std::vector<QString> warnings() const {
        std::lock_guard lock(mutex());
        return lines();
    }
    size_t warningsWith(const QString &text) const {
        size_t n = 0;
        for (const QString &line : warnings())
            n += line.contains(text);
        return n;
    }

  private:
    static std::mutex &mutex() {
        static std::mutex m;
        return m;
    }
    static std::vector<QString> &lines() {
        static std::vector<QString> kept;
        return kept;
    }
    static void keep(QtMsgType type, const QMessageLogContext &context, const QString &message) {
        if (type != QtWarningMsg || !context.category || QByteArray(context.category) != "velmor")
            return;
        std::lock_guard lock(mutex());
        lines().push_back(message);
    }

    QtMessageHandler m_previous = nullptr;
};

} // namespace velmor::test
