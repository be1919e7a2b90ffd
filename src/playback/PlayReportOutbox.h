// PlayReportOutbox: the play reports on their way to the service. Every report goes through
// it: it is sent at once when nothing waits before it, and kept when the service did not take
// it (no connection, a time-out, a server error or a busy service, a reply cut short or
// malformed), then sent
// again after growing waits, oldest first, one at a time, so the service receives the reports
// in the order they were played.
//
// Each report carries its play id from the moment it is made, and every attempt sends the same
// one: the service counts a play id once, so a report whose reply was lost (it did arrive)
// counts once however often it is sent. What a report says (track, length, seconds played)
// is fixed when it is made, never read again when it is resent.
//
// A report the service refused for what it says (an error reply naming the report, not the
// transfer) is tried kMaxRefusals times in all and then dropped with a log line, so one bad
// report never holds up those behind it for good. A refused token is no fault of the report:
// it waits for the listener to sign in again and goes with the new token; so does a report
// whose token the library could not send (a line break in it). At most kCapacity
// reports are kept; beyond, the oldest is dropped with a log line.
//
// Kept in a file (keepInFile()), the outbox survives restarts: the file is written atomically,
// at most once a second while the outbox changes (a report taken within that second never
// reaches the disk), at once after an attempt the service did not take, and read back at the
// next start. The access token is a secret and never
// goes to the file: a report from an earlier run is sent with the token stored now, and only
// while the account id stored now is its own (another listener's reports are dropped).
//
// Threads: main thread only. Sends run on a worker each; their outcome comes back to the main
// thread. File writes run on a worker, in order.
#pragma once

#include <QString>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace velmor {

class StateFileWriter;
class Timer;

struct PlayReport {
    QString playId;
    QString trackId;
    int trackLengthSeconds = 0;
    int totalPlayedSeconds = 0;
    int uid = 0;
    std::optional<QString> token; // memory only; none for a report read from the file
    int refusals = 0;             // attempts the service refused for the report's content
};

class PlayReportOutbox {
  public:
    static constexpr size_t kCapacity = 10000;
    static constexpr int kMaxRefusals = 3;
    static constexpr double kFirstRetrySeconds = 5;
    static constexpr double kLongestRetrySeconds = 600;
    static constexpr double kWriteDelaySeconds = 1;

    // Taken: the service has it. Failed: the transfer or the reply failed, try again later.
    // Refused: the service refused what the report says. Unauthorized: the service refused the
    // token; try again later with the token stored then.
    enum class Outcome { Taken, Failed, Refused, Unauthorized };
    // Sends one report with this token and tells how it went. Runs on a worker thread.
    using Sender = std::function<Outcome(const PlayReport &report, const QString &token)>;
    // The token and account id stored now, for reports without a token of their own.
    using Credentials = std::function<std::pair<std::optional<QString>, int>()>;

    // Sends through the service-client library, with the settings store's token and uid.
    PlayReportOutbox();
    PlayReportOutbox(Sender sender, Credentials credentials);
    ~PlayReportOutbox();
    PlayReportOutbox(const PlayReportOutbox &) = delete;
    PlayReportOutbox &operator=(const PlayReportOutbox &) = delete;

    // The profile's outbox file.
    static QString defaultPath();
    // A new play id, as the library makes them (a random version-4 UUID in lower case).
    static QString newPlayId();
    // How the library's error text for a report classes it: a refused token is Unauthorized, a
    // failure the library calls transient (a failed transfer, an unreadable reply, a failing or
    // busy service) is Failed (try again), anything else the service said about the report is
    // Refused. Only inside the library's callback, with the text it lends.
    static Outcome outcomeOfError(const char *error);
    // The sender of the outbox made without one: one report through the service-client library,
    // its error text logged. Blocks; any thread.
    static Outcome sendThroughLibrary(const PlayReport &report, const QString &token);

    void add(PlayReport report);
    // Reads the reports kept at path (they go before any added since, being older) and from
    // now on keeps the file up to date. A damaged or unknown file is logged once and replaced.
    void keepInFile(const QString &path);
    // Writes the file now, on the calling thread, if it is behind; for the application's quit.
    void flush();

    // Waits between attempts: the first, doubling up to the longest. For tests.
    void setRetryWaits(double firstSeconds, double longestSeconds);

    size_t count() const { return m_reports.size(); }
    const std::deque<PlayReport> &reports() const { return m_reports; }
    bool isSending() const { return m_isSending; }

  private:
    void sendNext();
    void finished(const QString &playId, Outcome outcome);
    void waitBeforeNextAttempt();
    void changed();
    void writeSoon();
    void writeAtOnce();
    void handOutWrite();
    std::vector<std::pair<QString, int>> fingerprint() const;

    Sender m_sender;
    Credentials m_credentials;
    std::deque<PlayReport> m_reports;
    bool m_isSending = false;
    std::shared_ptr<Timer> m_retryTimer;
    double m_firstRetrySeconds = kFirstRetrySeconds;
    double m_longestRetrySeconds = kLongestRetrySeconds;
    double m_nextWaitSeconds = 0; // 0 while the last attempt went through

    std::unique_ptr<StateFileWriter> m_writer; // set once the outbox is kept in a file
    std::shared_ptr<Timer> m_writeTimer;
    std::vector<std::pair<QString, int>> m_written; // play ids and refusals the file holds
    uint64_t m_changes = 0;        // counts changes; a write carries the count it shows
    uint64_t m_scheduledWrite = 0; // the count of the last write handed out

    // Outcomes and timers that come after the outbox is gone check this first.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace velmor
