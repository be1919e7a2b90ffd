#include "StateFile.h"

#include "AtomicFile.h"
#include "Files.h"
#include "Profile.h"

#include <QCborMap>
#include <QCborStreamReader>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

namespace velmor {

namespace {

const QString kKindKey = QStringLiteral("kind");
const QString kVersionKey = QStringLiteral("version");
const QString kPayloadKey = QStringLiteral("payload");
const QString kDigestKey = QStringLiteral("sha256");

QByteArray digestOf(const QByteArray &bytes) { return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256); }

// One whole CBOR value and nothing after it.
bool parseWhole(const QByteArray &bytes, QCborValue &value) {
    QCborStreamReader reader(bytes);
    value = QCborValue::fromCbor(reader);
    return reader.lastError() == QCborError::NoError && reader.currentOffset() == bytes.size();
}

StateFile::Contents failure(StateFile::Status status, const QString &problem) {
    StateFile::Contents contents;
    contents.status = status;
    contents.problem = problem;
    return contents;
}

} // namespace

StateFile::StateFile(QString path, QString kind, int version)
    : m_path(std::move(path)), m_kind(std::move(kind)), m_version(version) {}

QString StateFile::pathInProfile(const QString &fileName) {
    return Files::appendingPathComponent(QFileInfo(Profile::settingsFilePath()).absolutePath(), fileName);
}

StateFile::Contents StateFile::read() const {
    QFile file(m_path);
    if (!file.exists())
        return {};
    if (!file.open(QIODevice::ReadOnly))
        return failure(Status::Damaged, QStringLiteral("cannot be opened: %1").arg(file.errorString()));
    if (file.size() > kMaxFileBytes)
        return failure(Status::Damaged, QStringLiteral("is %1 bytes, more than any of ours").arg(file.size()));
    const QByteArray bytes = file.readAll();
    if (bytes.isEmpty())
        return failure(Status::Damaged, QStringLiteral("is empty"));

    QCborValue document;
    if (!parseWhole(bytes, document) || !document.isMap())
        return failure(Status::Damaged, QStringLiteral("is not a whole document (cut short or overwritten)"));
    const QCborMap map = document.toMap();
    const QCborValue kind = map.value(kKindKey);
    const QCborValue version = map.value(kVersionKey);
    if (!kind.isString() || kind.toString() != m_kind)
        return failure(Status::Unknown, QStringLiteral("is not a %1 document").arg(m_kind));
    if (!version.isInteger() || version.toInteger() != m_version)
        return failure(Status::Unknown, QStringLiteral("has version %1; this client reads version %2")
                                            .arg(version.isInteger() ? QString::number(version.toInteger())
                                                                     : QStringLiteral("(none)"))
                                            .arg(m_version));
    const QCborValue payload = map.value(kPayloadKey);
    const QCborValue digest = map.value(kDigestKey);
    if (!payload.isByteArray() || !digest.isByteArray())
        return failure(Status::Damaged, QStringLiteral("lacks its payload or digest"));
    const QByteArray payloadBytes = payload.toByteArray();
    if (digestOf(payloadBytes) != digest.toByteArray())
        return failure(Status::Damaged, QStringLiteral("does not match its digest"));
    Contents contents;
    if (!parseWhole(payloadBytes, contents.payload))
        return failure(Status::Damaged, QStringLiteral("holds a payload that does not parse"));
    contents.status = Status::Read;
    return contents;
}

bool StateFile::writeEncoded(const QByteArray &payloadBytes) const {
    QCborMap map;
    map.insert(kKindKey, m_kind);
    map.insert(kVersionKey, m_version);
    map.insert(kPayloadKey, payloadBytes);
    map.insert(kDigestKey, digestOf(payloadBytes));
    Files::createDirectory(QFileInfo(m_path).absolutePath());
    // Listening history is the listener's own: no one else on the machine reads it.
    AtomicFile file(m_path, AtomicFile::Access::Private);
    return file.open() && file.write(map.toCborValue().toCbor()) && file.commit();
}

} // namespace velmor
