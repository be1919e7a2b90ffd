// DemoTour: the headless demo, the path a new listener walks from a fresh profile. It drives the
// real window the way a listener's keys do (arrows, Return, Space, Ctrl+digit): the sign-in
// screen in front with its login field taking the keys, the sign-in with the demo login, the
// feed that fills by itself, a feed track played long enough for play reports, a search for a
// word of its title with the best match played, the like and the favourites, the queue saved as
// a playlist and found on the playlists tab, and a screenshot of each tab. It prints each step
// as it happens and fails on the first that does not come true in time.
//
// The login comes from VELMOR_DEMO_LOGIN and VELMOR_DEMO_PASSWORD (the stand-in service prints
// them); the play reports it prints are read back from the stand-in's report list.
//
// Threads: main thread only.
#pragma once

#include <QElapsedTimer>
#include <QJsonValue>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <vector>

namespace velmor {

class AppDelegate;

class DemoTour : public QObject {
    Q_OBJECT

  public:
    DemoTour(AppDelegate &delegate, const QString &screenshotDirectory);

    void start();

  signals:
    void finished(int exitCode);

  private:
    struct Step {
        QString what;
        std::function<bool()> done; // polled until true
        int timeoutMs;
    };

    void addStep(const QString &what, std::function<bool()> done, int timeoutMs = 20000);
    void poll();
    void fail(const QString &why);
    void say(const QString &text);
    void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    void screenshot(const QString &name);
    // One part per screen walked.
    void planSignIn();
    void planFeed();
    void planSearch();
    void planLike();
    void planSaveQueue();
    void screenshotTabs(const QString &prefix);
    int reportsAccepted();
    // The service's read-back document at path (/debug/…), its "result"; null when unreadable.
    QJsonValue debugDocument(const QString &path);

    AppDelegate &m_delegate;
    QString m_directory;
    std::vector<Step> m_steps;
    size_t m_next = 0;
    QTimer m_timer;
    QElapsedTimer m_stepClock;
    QElapsedTimer m_playClock;
    QString m_pageState;
    int m_reportsAtStart = -1;
    bool m_askedPage = false;
    bool m_tookLikeAway = false; // the played track was liked already
    QString m_searchWord;
    QString m_bestId;      // the best match the tour plays
    QString m_savedTitle;  // the playlist the queue is saved as
    int m_queueLength = 0; // the queue when it was saved
};

} // namespace velmor
