#include "platform/SingleInstance.h"

#include "platform/Log.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDBusAbstractAdaptor>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace velmor {

namespace {

const QString kLockFileName = QStringLiteral("velmor.lock");

// The bus side of SingleInstance: one method, which the next start of the profile calls.
class InstanceAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "example.velmor.velmor.Instance")

  public:
    explicit InstanceAdaptor(SingleInstance *instance)
        : QDBusAbstractAdaptor(instance), m_instance(instance) {}

  public slots:
    void Activate() { emit m_instance->activationRequested(); }

  private:
    SingleInstance *m_instance;
};

} // namespace

SingleInstance::SingleInstance(QString profileKey, QString lockDirectory, QDBusConnection bus,
                               QObject *parent)
    : QObject(parent), m_profileKey(std::move(profileKey)),
      m_lockDirectory(std::move(lockDirectory)), m_bus(std::move(bus)) {
    new InstanceAdaptor(this);
}

SingleInstance::~SingleInstance() {
    if (!m_busName.isEmpty())
        m_bus.unregisterService(m_busName);
    if (m_objectRegistered)
        m_bus.unregisterObject(kObjectPath);
    if (m_lockFd >= 0)
        ::close(m_lockFd);
}

QString SingleInstance::busNameFor(const QString &profileKey) {
    // A bus name element allows only [A-Za-z0-9_]: the folder goes in as a digest.
    const QByteArray digest =
        QCryptographicHash::hash(profileKey.toUtf8(), QCryptographicHash::Sha256).toHex().left(32);
    return QStringLiteral("example.velmor.velmor.Profile_%1").arg(QString::fromLatin1(digest));
}

SingleInstance::Claim SingleInstance::claim(QString *message) {
    if (m_bus.isConnected() && m_bus.interface()) {
        const QString name = busNameFor(m_profileKey);
        // The object goes up before the name, so that a start that finds the name can call it.
        m_objectRegistered =
            m_bus.registerObject(kObjectPath, this, QDBusConnection::ExportAdaptors);
        QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply =
            m_bus.interface()->registerService(name, QDBusConnectionInterface::DontQueueService,
                                               QDBusConnectionInterface::DontAllowReplacement);
        if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered) {
            m_busName = name;
        } else {
            QDBusMessage call = QDBusMessage::createMethodCall(name, kObjectPath, kInterface,
                                                               QStringLiteral("Activate"));
            const QDBusMessage answer = m_bus.call(call, QDBus::Block, 5000);
            if (answer.type() == QDBusMessage::ReplyMessage) {
                *message =
                    QStringLiteral("velmor runs already with this profile; its window is shown");
                return Claim::HandedOver;
            }
            // A name that does not answer: its owner is not a player of ours, or it hangs.
            qCWarning(lcVelmor, "the profile's bus name %s does not answer: %s", qPrintable(name),
                      qPrintable(answer.errorMessage()));
        }
    } else {
        qCInfo(lcVelmor,
               "no session bus (%s): the profile's lock file alone keeps it to one player",
               qPrintable(m_bus.lastError().message()));
    }
    // Also with the bus: a player of the same profile in another session has another bus.
    if (!takeLockFile(message))
        return Claim::ProfileBusy;
    return Claim::First;
}

bool SingleInstance::takeLockFile(QString *message) {
    QDir().mkpath(m_lockDirectory);
    const QString path = QDir(m_lockDirectory).filePath(kLockFileName);
    const QByteArray nativePath = QFile::encodeName(path);
    // An advisory lock on the open file: the system lets go of it when the process ends however
    // it ends, so a crash leaves no lock behind to guess about.
    const int fd = ::open(nativePath.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        *message = QStringLiteral("cannot open the profile's lock file %1: %2")
                       .arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int reason = errno;
        char text[32] = {};
        const ssize_t got = ::pread(fd, text, sizeof text - 1, 0);
        ::close(fd);
        if (reason != EWOULDBLOCK) {
            *message = QStringLiteral("cannot lock the profile's lock file %1: %2")
                           .arg(path, QString::fromLocal8Bit(std::strerror(reason)));
            return false;
        }
        const QString holder = got > 0 ? QString::fromLatin1(text, got).trimmed() : QString();
        *message = QStringLiteral("another velmor (process %1) uses this profile; %2, so its "
                                  "window cannot be shown from here (lock file %3)")
                       .arg(holder.isEmpty() ? QStringLiteral("?") : holder,
                            m_bus.isConnected() ? QStringLiteral("it is not on this session's bus")
                                                : QStringLiteral("there is no session bus"),
                            path);
        return false;
    }
    // The holder's process id, for the message of the next start.
    const QByteArray pid = QByteArray::number(QCoreApplication::applicationPid()) + '\n';
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, pid.constData(), pid.size(), 0) != pid.size())
        qCWarning(lcVelmor, "cannot write the process id into %s", nativePath.constData());
    m_lockFd = fd;
    return true;
}

} // namespace velmor

#include "SingleInstance.moc"
