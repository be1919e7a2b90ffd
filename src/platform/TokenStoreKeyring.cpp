#include "platform/TokenStoreKeyring.h"

#include <qt6keychain/keychain.h>

namespace velmor {

TokenStoreKeyring::TokenStoreKeyring(QString service, QString key)
    : m_service(std::move(service)), m_key(std::move(key)) {}

void TokenStoreKeyring::read(ReadDone done) {
    auto *job = new QKeychain::ReadPasswordJob(m_service);
    job->setAutoDelete(true);
    job->setInsecureFallback(false); // never the plain settings file
    job->setKey(m_key);
    QObject::connect(
        job, &QKeychain::Job::finished, [done = std::move(done)](QKeychain::Job *finished) {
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
            if (done)
                done(result);
        });
    job->start();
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
    QObject::connect(job, &QKeychain::Job::finished,
                     [done = std::move(done), removing](QKeychain::Job *finished) {
                         // Removing what is not there leaves the keyring as asked.
                         const bool written =
                             finished->error() == QKeychain::NoError ||
                             (removing && finished->error() == QKeychain::EntryNotFound);
                         if (done)
                             done(written, written ? QString() : finished->errorString());
                     });
    job->start();
}

QString TokenStoreKeyring::description() const {
    return QStringLiteral("the keyring entry \"%1\" of \"%2\"").arg(m_key, m_service);
}

} // namespace velmor
