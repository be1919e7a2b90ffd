#include "platform/TokenStoreKeyring.h"

#include <QTimer>

#include <qt6keychain/keychain.h>

#include <memory>
#include <utility>

namespace velmor {

namespace {

// Calls the completion once: with the job's answer, or with a time-out when the keyring has not
// answered in time (a locked collection waiting for a prompt nobody can see, a service that
// hangs). A late answer after the time-out is dropped; the job still cleans up after itself.
template <typename Done, typename Answer>
void startWithDeadline(QKeychain::Job *job, int timeoutMs, Done done, Answer answer) {
    auto pending = std::make_shared<Done>(std::move(done));
    QObject::connect(job, &QKeychain::Job::finished, job,
                     [pending, answer](QKeychain::Job *finished) {
                         if (Done once = std::exchange(*pending, Done()))
                             answer(finished, once);
                     });
    // The job is the timer's context: once it has answered and gone, no time-out comes.
    QTimer::singleShot(timeoutMs, job, [pending, timeoutMs] {
        if (Done once = std::exchange(*pending, Done()))
            TokenStoreKeyring::timedOut(once, timeoutMs);
    });
    job->start();
}

} // namespace

TokenStoreKeyring::TokenStoreKeyring(QString service, QString key, int timeoutMs)
    : m_service(std::move(service)), m_key(std::move(key)), m_timeoutMs(timeoutMs) {}

QString TokenStoreKeyring::timeoutError(int timeoutMs) {
    return QStringLiteral("the keyring did not answer within %1 s").arg(timeoutMs / 1000.0);
}

void TokenStoreKeyring::timedOut(const ReadDone &done, int timeoutMs) {
    ReadResult result;
    result.error = timeoutError(timeoutMs);
    done(result);
}

void TokenStoreKeyring::timedOut(const WriteDone &done, int timeoutMs) {
    done(false, timeoutError(timeoutMs));
}

void TokenStoreKeyring::read(ReadDone done) {
    auto *job = new QKeychain::ReadPasswordJob(m_service);
    job->setAutoDelete(true);
    job->setInsecureFallback(false); // never the plain settings file
    job->setKey(m_key);
    startWithDeadline(
        job, m_timeoutMs, std::move(done), [](QKeychain::Job *finished, const ReadDone &answer) {
            ReadResult result;
            switch (finished->error()) {
            case QKeychain::NoError:
                result.answered = true;
                result.token = static_cast<QKeychain::ReadPasswordJob *>(finished)->textData();
                break;
            case QKeychain::EntryNotFound:
                result.answered = true;
                break;
            default:
                result.error = finished->errorString();
                break;
            }
            answer(result);
        });
}

void TokenStoreKeyring::write(const std::optional<QString> &token, WriteDone done) {
    QKeychain::Job *job;
    if (token) {
        auto *writeJob = new QKeychain::WritePasswordJob(m_service);
        writeJob->setTextData(*token);
        job = writeJob;
    } else {
        job = new QKeychain::DeletePasswordJob(m_service);
    }
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    job->setKey(m_key);
    const bool removing = !token;
    startWithDeadline(job, m_timeoutMs, std::move(done),
                      [removing](QKeychain::Job *finished, const WriteDone &answer) {
                          // Removing what is not there leaves the keyring as asked.
                          const bool written =
                              finished->error() == QKeychain::NoError ||
                              (removing && finished->error() == QKeychain::EntryNotFound);
                          answer(written, written ? QString() : finished->errorString());
                      });
}

QString TokenStoreKeyring::description() const {
    return QStringLiteral("the keyring entry \"%1\" of \"%2\"").arg(m_key, m_service);
}

} // namespace velmor
