#include "playback/PlayReportOutbox.h"

#include "cVelmorMusic.h"
#include "platform/Log.h"
#include "platform/MainThread.h"
#include "platform/OperationQueue.h"
#include "platform/StateFileWriter.h"
#include "platform/Timer.h"
#include "platform/UserDefaults.h"
#include "uuid4.h"

#include <QCborArray>
#include <QCborMap>

#include <cstdlib>
#include <string>

namespace velmor {

namespace {

const QString kFileKind = QStringLiteral("velmor.play-report-outbox");
constexpr int kFileVersion = 1;

const QString kPlayIdKey = QStringLiteral("playId");
const QString kTrackIdKey = QStringLiteral("trackId");
const QString kLengthKey = QStringLiteral("trackLengthSeconds");
const QString kPlayedKey = QStringLiteral("totalPlayedSeconds");
const QString kUidKey = QStringLiteral("uid");
const QString kRefusalsKey = QStringLiteral("refusals");

// What one attempt heard from the library: its first error text, if any, and the outcome that
// text stands for (only the callback can tell it: the library answers for the text it lends).
struct Attempt {
    bool failed = false;
    PlayReportOutbox::Outcome outcome = PlayReportOutbox::Outcome::Taken;
    std::string error;
};

void post_error(void *userData, const char *error) {
    auto *attempt = static_cast<Attempt *>(userData);
    if (!error || attempt->failed)
        return;
    attempt->failed = true;
    attempt->outcome = PlayReportOutbox::outcomeOfError(error);
    attempt->error = error;
}

std::pair<std::optional<QString>, int> storedCredentials() {
    UserDefaults &defaults = UserDefaults::standard();
    return {defaults.token(), static_cast<int>(defaults.integerForKey(QStringLiteral("uid")))};
}

QCborArray encodeReports(const std::vector<PlayReport> &reports) {
    QCborArray list;
    for (const PlayReport &report : reports) {
        QCborMap entry;
        entry.insert(kPlayIdKey, report.playId);
        entry.insert(kTrackIdKey, report.trackId);
        entry.insert(kLengthKey, report.trackLengthSeconds);
        entry.insert(kPlayedKey, report.totalPlayedSeconds);
        entry.insert(kUidKey, report.uid);
        entry.insert(kRefusalsKey, report.refusals);
        list.append(entry);
    }
    return list;
}

bool isInt(const QCborValue &value) {
    return value.isInteger() && value.toInteger() >= INT32_MIN && value.toInteger() <= INT32_MAX;
}

// The reports of a file's payload; none when any entry is not a report of ours.
std::optional<std::vector<PlayReport>> decodeReports(const QCborValue &payload) {
    if (!payload.isArray())
        return std::nullopt;
    std::vector<PlayReport> reports;
    for (const QCborValue &value : payload.toArray()) {
        if (!value.isMap())
            return std::nullopt;
        const QCborMap entry = value.toMap();
        const QCborValue playId = entry.value(kPlayIdKey), trackId = entry.value(kTrackIdKey);
        const QCborValue length = entry.value(kLengthKey), played = entry.value(kPlayedKey);
        const QCborValue uid = entry.value(kUidKey), refusals = entry.value(kRefusalsKey);
        if (!playId.isString() || playId.toString().isEmpty() || !trackId.isString() ||
            !isInt(length) || !isInt(played) || !isInt(uid) || !isInt(refusals))
            return std::nullopt;
        PlayReport report;
        report.playId = playId.toString();
        report.trackId = trackId.toString();
        report.trackLengthSeconds = static_cast<int>(length.toInteger());
        report.totalPlayedSeconds = static_cast<int>(played.toInteger());
        report.uid = static_cast<int>(uid.toInteger());
        report.refusals = static_cast<int>(refusals.toInteger());
        reports.push_back(std::move(report));
    }
    return reports;
}

} // namespace

PlayReportOutbox::Outcome PlayReportOutbox::sendThroughLibrary(const PlayReport &report,
                                                               const QString &token) {
    Attempt attempt;
    const QByteArray tokenText = token.toUtf8();
    const QByteArray playId = report.playId.toUtf8();
    const QByteArray trackId = report.trackId.toUtf8();
    // With a play id given the library returns none; only the callback tells of a failure.
    char *none = c_velmor_music_post_current(
        tokenText.constData(), playId.constData(), trackId.constData(), report.trackLengthSeconds,
        report.totalPlayedSeconds, report.uid, &attempt, post_error);
    std::free(none);
    if (!attempt.failed)
        return Outcome::Taken;
    qCWarning(lcVelmor, "%s", attempt.error.c_str());
    return attempt.outcome;
}

PlayReportOutbox::PlayReportOutbox() : PlayReportOutbox(sendThroughLibrary, storedCredentials) {}

PlayReportOutbox::PlayReportOutbox(Sender sender, Credentials credentials)
    : m_sender(std::move(sender)), m_credentials(std::move(credentials)) {}

PlayReportOutbox::~PlayReportOutbox() {
    *m_alive = false;
    if (m_retryTimer)
        m_retryTimer->invalidate();
    if (m_writeTimer)
        m_writeTimer->invalidate();
}

QString PlayReportOutbox::defaultPath() {
    return StateFile::pathInProfile(QStringLiteral("play-reports.cbor"));
}

QString PlayReportOutbox::newPlayId() {
    uuid4_state_t state;
    uuid4_seed(&state);
    uuid4_t uuid;
    uuid4_gen(&state, &uuid);
    char text[37];
    if (!uuid4_to_s(&uuid, text, sizeof text))
        return {};
    return QString::fromLatin1(text);
}

PlayReportOutbox::Outcome PlayReportOutbox::outcomeOfError(const char *error) {
    if (!error)
        return Outcome::Taken;
    if (c_velmor_music_is_authorization_failure(error))
        return Outcome::Unauthorized;
    // No connection, a time-out, a reply cut short or unreadable, a failing or busy service:
    // the report may or may not have arrived; the play id keeps it from counting twice.
    if (c_velmor_music_is_transient_failure(error))
        return Outcome::Failed;
    // What remains is the service's own error message, or the library refusing the report's
    // texts before sending: the report itself is what they object to.
    return Outcome::Refused;
}

void PlayReportOutbox::setRetryWaits(double firstSeconds, double longestSeconds) {
    m_firstRetrySeconds = firstSeconds;
    m_longestRetrySeconds = std::max(firstSeconds, longestSeconds);
}

void PlayReportOutbox::add(PlayReport report) {
    m_reports.push_back(std::move(report));
    while (m_reports.size() > kCapacity) {
        const PlayReport &oldest = m_reports.front();
        qCWarning(
            lcVelmor,
            "play report outbox full (%zu reports): the oldest, of track %s, is dropped unsent",
            kCapacity, qPrintable(oldest.trackId));
        m_reports.pop_front();
    }
    changed();
    sendNext();
}

void PlayReportOutbox::sendNext() {
    if (m_isSending || m_reports.empty() || (m_retryTimer && m_retryTimer->isValid()))
        return;
    while (!m_reports.empty()) {
        PlayReport report = m_reports.front();
        // A token the library would refuse to send is no token: the report waits for the next
        // one, as for a token the service refused, and is never dropped for it.
        if (report.token && !UserDefaults::isSendableToken(*report.token)) {
            m_reports.front().token.reset();
            report.token.reset();
        }
        if (!report.token) {
            auto [token, uid] = m_credentials();
            if (uid != 0 && report.uid != 0 && uid != report.uid) {
                qCWarning(
                    lcVelmor,
                    "a play report kept for account %d is dropped: account %d is signed in now",
                    report.uid, uid);
                m_reports.pop_front();
                changed();
                continue;
            }
            if (!token || !UserDefaults::isSendableToken(*token)) {
                waitBeforeNextAttempt(); // signed out, or the token store still loading
                return;
            }
            report.token = token;
        }
        m_isSending = true;
        auto alive = m_alive;
        Sender sender = m_sender;
        OperationQueue().addOperation([this, alive, sender, report] {
            const Outcome outcome = sender(report, *report.token);
            runOnMain([this, alive, playId = report.playId, outcome] {
                if (*alive)
                    finished(playId, outcome);
            });
        });
        return;
    }
}

void PlayReportOutbox::finished(const QString &playId, Outcome outcome) {
    m_isSending = false;
    // The report may have been dropped meanwhile (the outbox overflowed): then the outcome
    // concerns nothing kept any more.
    const bool isFront = !m_reports.empty() && m_reports.front().playId == playId;
    switch (outcome) {
    case Outcome::Taken:
        if (isFront) {
            m_reports.pop_front();
            changed();
        }
        m_nextWaitSeconds = 0;
        break;
    case Outcome::Refused:
        if (isFront) {
            PlayReport &report = m_reports.front();
            if (++report.refusals >= kMaxRefusals) {
                qCWarning(lcVelmor,
                          "play report of track %s refused %d times by the service: dropped",
                          qPrintable(report.trackId), report.refusals);
                m_reports.pop_front();
                m_nextWaitSeconds = 0;
                changed();
                break;
            }
            changed();
        }
        waitBeforeNextAttempt();
        break;
    case Outcome::Unauthorized:
        // The token has expired or was taken back: the report waits, and goes with the token
        // the listener gets when signing in again.
        if (isFront)
            m_reports.front().token.reset();
        waitBeforeNextAttempt();
        break;
    case Outcome::Failed:
        waitBeforeNextAttempt();
        break;
    }
    // A report that was not taken is on the disk before anything else happens: the process
    // may not live through the second the write would otherwise wait.
    if (outcome != Outcome::Taken)
        writeAtOnce();
    sendNext();
}

void PlayReportOutbox::waitBeforeNextAttempt() {
    m_nextWaitSeconds = m_nextWaitSeconds == 0
                            ? m_firstRetrySeconds
                            : std::min(m_nextWaitSeconds * 2, m_longestRetrySeconds);
    auto alive = m_alive;
    m_retryTimer = Timer::scheduledTimer(
        m_nextWaitSeconds,
        [this, alive] {
            if (*alive)
                sendNext();
        },
        false);
}

// ---- the file ----------------------------------------------------------------------------

void PlayReportOutbox::keepInFile(const QString &path) {
    if (m_writer)
        return;
    m_writer = std::make_unique<StateFileWriter>(StateFile(path, kFileKind, kFileVersion));
    StateFile::Contents contents = m_writer->file().read();
    std::vector<PlayReport> kept;
    if (contents.status == StateFile::Status::Read) {
        if (std::optional<std::vector<PlayReport>> decoded = decodeReports(contents.payload))
            kept = std::move(*decoded);
        else
            qCWarning(
                lcVelmor,
                "the play report outbox %s holds entries that are no reports; they are dropped",
                qPrintable(path));
    } else if (contents.status != StateFile::Status::Missing) {
        qCWarning(lcVelmor, "the play report outbox %s %s; the reports in it are lost",
                  qPrintable(path), qPrintable(contents.problem));
    }
    m_written.clear();
    for (const PlayReport &report : kept)
        m_written.emplace_back(report.playId, report.refusals);
    if (contents.status == StateFile::Status::Damaged ||
        contents.status == StateFile::Status::Unknown)
        m_written.emplace_back(QString(),
                               -1); // differs from any outbox: the next write replaces it
    m_reports.insert(m_reports.begin(), kept.begin(), kept.end());
    while (m_reports.size() > kCapacity)
        m_reports.pop_front();
    changed();
    sendNext();
}

std::vector<std::pair<QString, int>> PlayReportOutbox::fingerprint() const {
    std::vector<std::pair<QString, int>> ids;
    ids.reserve(m_reports.size());
    for (const PlayReport &report : m_reports)
        ids.emplace_back(report.playId, report.refusals);
    return ids;
}

void PlayReportOutbox::changed() {
    ++m_changes;
    if (m_writer)
        writeSoon();
}

// A second's grace: a report taken within it never reaches the disk, and a run of changes
// (a backlog draining) costs one write a second.
void PlayReportOutbox::writeSoon() {
    if (m_writeTimer && m_writeTimer->isValid())
        return;
    auto alive = m_alive;
    m_writeTimer = Timer::scheduledTimer(
        kWriteDelaySeconds,
        [this, alive] {
            if (*alive)
                handOutWrite();
        },
        false);
}

// On this thread: the outbox is small (a few hundred bytes a report), a failure comes at most
// once per retry wait, and once this returns the report is on the disk.
void PlayReportOutbox::writeAtOnce() {
    if (!m_writer)
        return;
    if (m_writeTimer)
        m_writeTimer->invalidate();
    std::vector<std::pair<QString, int>> now = fingerprint();
    if (now == m_written)
        return;
    m_written = std::move(now);
    m_scheduledWrite = m_changes;
    std::vector<PlayReport> snapshot(m_reports.begin(), m_reports.end());
    m_writer->writeNow(m_changes, [&] { return QCborValue(encodeReports(snapshot)); });
}

// Gives a worker a write of the outbox as it is now, unless the file shows it already.
void PlayReportOutbox::handOutWrite() {
    std::vector<std::pair<QString, int>> now = fingerprint();
    if (now == m_written)
        return;
    m_written = std::move(now);
    m_scheduledWrite = m_changes;
    m_writer->writeLater(m_changes,
                         [snapshot = std::vector<PlayReport>(m_reports.begin(), m_reports.end())] {
                             return QCborValue(encodeReports(snapshot));
                         });
}

// A write handed to a worker may not have run yet, and the process may end right after this:
// the newest state is written here, and a queued write of the same number then finds it done.
void PlayReportOutbox::flush() {
    if (!m_writer)
        return;
    if (m_writeTimer)
        m_writeTimer->invalidate();
    std::vector<std::pair<QString, int>> now = fingerprint();
    if (now != m_written) {
        m_written = std::move(now);
        m_scheduledWrite = m_changes;
    }
    std::vector<PlayReport> snapshot(m_reports.begin(), m_reports.end());
    m_writer->writeNow(m_scheduledWrite, [&] { return QCborValue(encodeReports(snapshot)); });
}

} // namespace velmor
