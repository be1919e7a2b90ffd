#include "platform/StateFile.h"

#include "platform/AtomicFile.h"
#include "platform/Files.h"
#include "platform/Profile.h"

#include <QCborMap>
#include <QCborStreamReader>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <cstring>

namespace velmor {

namespace {

const QString kKindKey = QStringLiteral("kind");
const QString kVersionKey = QStringLiteral("version");
const QString kPayloadKey = QStringLiteral("payload");
const QString kCheckKey = QStringLiteral("check64");

// A 64-bit check of the payload against damage (not against anyone: the file is the user's
// own). Word by word, each step a bijection of the running value, so any one changed word
// always changes the result; ten times the speed of a cryptographic digest, which took
// milliseconds of a restore at start.
qint64 checkOf(const QByteArray &bytes) {
    constexpr quint64 kPrime = 0x100000001b3ULL;
    quint64 h = 0xcbf29ce484222325ULL ^ static_cast<quint64>(bytes.size());
    const char *data = bytes.constData();
    qsizetype left = bytes.size();
    for (; left >= 8; data += 8, left -= 8) {
        quint64 word;
        std::memcpy(&word, data, 8);
        h = (h ^ qFromLittleEndian(word)) * kPrime;
    }
    quint64 tail = 0;
    std::memcpy(&tail, data, static_cast<size_t>(left));
    h = (h ^ qFromLittleEndian(tail)) * kPrime;
    // The finaliser of SplitMix64: every bit of h reaches every bit of the result.
    h = (h ^ (h >> 30)) * 0xbf58476d1ce4e5b9ULL;
    h = (h ^ (h >> 27)) * 0x94d049bb133111ebULL;
    return static_cast<qint64>(h ^ (h >> 31));
}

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
    return Files::appendingPathComponent(QFileInfo(Profile::settingsFilePath()).absolutePath(),
                                         fileName);
}

StateFile::Contents StateFile::read() const {
    QFile file(m_path);
    if (!file.exists())
        return {};
    if (!file.open(QIODevice::ReadOnly))
        return failure(Status::Damaged,
                       QStringLiteral("cannot be opened: %1").arg(file.errorString()));
    if (file.size() > kMaxFileBytes)
        return failure(Status::Damaged,
                       QStringLiteral("is %1 bytes, more than any of ours").arg(file.size()));
    const QByteArray bytes = file.readAll();
    if (bytes.isEmpty())
        return failure(Status::Damaged, QStringLiteral("is empty"));

    QCborValue document;
    if (!parseWhole(bytes, document) || !document.isMap())
        return failure(Status::Damaged,
                       QStringLiteral("is not a whole document (cut short or overwritten)"));
    const QCborMap map = document.toMap();
    const QCborValue kind = map.value(kKindKey);
    const QCborValue version = map.value(kVersionKey);
    if (!kind.isString() || kind.toString() != m_kind)
        return failure(Status::Unknown, QStringLiteral("is not a %1 document").arg(m_kind));
    if (!version.isInteger() || version.toInteger() != m_version)
        return failure(Status::Unknown,
                       QStringLiteral("has version %1; this client reads version %2")
                           .arg(version.isInteger() ? QString::number(version.toInteger())
                                                    : QStringLiteral("(none)"))
                           .arg(m_version));
    const QCborValue payload = map.value(kPayloadKey);
    const QCborValue check = map.value(kCheckKey);
    if (!payload.isByteArray() || !check.isInteger())
        return failure(Status::Damaged, QStringLiteral("lacks its payload or its check"));
    const QByteArray payloadBytes = payload.toByteArray();
    if (checkOf(payloadBytes) != check.toInteger())
        return failure(Status::Damaged, QStringLiteral("does not match its check (damaged)"));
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
    map.insert(kCheckKey, checkOf(payloadBytes));
    Files::createDirectory(QFileInfo(m_path).absolutePath());
    // Listening history is the listener's own: no one else on the machine reads it.
    AtomicFile file(m_path, AtomicFile::Access::Private);
    return file.open() && file.write(map.toCborValue().toCbor()) && file.commit();
}

} // namespace velmor
