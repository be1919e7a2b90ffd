/*
 * Keeps named values in one CBOR map: the encode calls fill it, the decode calls read it by key
 * and check the kind, and toBytes() and fromBytes() carry it to and from bytes. Kinds are checked
 * twice, on reading the bytes and again at each typed decode, so a caller asking for the wrong
 * kind gets a default rather than an error.
 */
#include "platform/KeyedArchive.h"

#include <QCborStreamReader>
#include <QCborValue>
#include <QSet>

namespace velmor {

// None removes the key, so a value encoded earlier under it does not survive. An empty text is
// still a value and is kept.
void KeyedArchive::encodeString(const QString &key, const std::optional<QString> &value) {
    if (value)
        m_map.insert(key, *value);
    else
        m_map.remove(key);
}

void KeyedArchive::encodeInteger(const QString &key, qint64 value) {
    m_map.insert(key, value);
}

void KeyedArchive::encodeBool(const QString &key, bool value) {
    m_map.insert(key, value);
}

void KeyedArchive::encodeDouble(const QString &key, double value) {
    m_map.insert(key, value);
}

void KeyedArchive::encodeBytes(const QString &key, const std::optional<QByteArray> &value) {
    if (value)
        m_map.insert(key, *value);
    else
        m_map.remove(key);
}

bool KeyedArchive::contains(const QString &key) const {
    return m_map.contains(key);
}

std::optional<QString> KeyedArchive::decodeString(const QString &key) const {
    // An absent key yields an undefined value, which fails the kind check just as a wrong kind
    // does.
    const QCborValue value = m_map.value(key);
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

qint64 KeyedArchive::decodeInteger(const QString &key) const {
    return m_map.value(key).toInteger(0);
}

bool KeyedArchive::decodeBool(const QString &key) const {
    return m_map.value(key).toBool(false);
}

// An integer 3 under the key comes back as 3.0; a text or an absent key gives 0.0.
double KeyedArchive::decodeDouble(const QString &key) const {
    const QCborValue value = m_map.value(key);
    if (value.isInteger())
        return static_cast<double>(value.toInteger());
    return value.toDouble(0.0);
}

std::optional<QByteArray> KeyedArchive::decodeBytes(const QString &key) const {
    const QCborValue value = m_map.value(key);
    if (!value.isByteArray())
        return std::nullopt;
    return value.toByteArray();
}

QByteArray KeyedArchive::toBytes() const {
    return m_map.toCborValue().toCbor();
}

std::optional<KeyedArchive> KeyedArchive::fromBytes(const QByteArray &bytes) {
    QCborStreamReader reader(bytes);
    const QCborValue value = QCborValue::fromCbor(reader);
    // A reader that stopped short of the end means trailing bytes: not an archive of ours.
    if (reader.lastError() != QCborError::NoError || reader.currentOffset() != bytes.size() ||
        !value.isMap())
        return std::nullopt;
    KeyedArchive archive;
    const QCborMap map = value.toMap();
    // One bad entry refuses the whole archive; nothing is skipped or half taken.
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
        const QCborValue v = it.value();
        const bool plainKind =
            v.isString() || v.isInteger() || v.isBool() || v.isDouble() || v.isByteArray();
        if (!it.key().isString() || !plainKind)
            return std::nullopt;
    }
    // Keys a, b, a make a list of 3 but a set of 2, so the bytes are refused.
    const QList<QCborValue> keys = map.keys();
    if (keys.size() != QSet<QCborValue>(keys.begin(), keys.end()).size())
        return std::nullopt; // a key given twice: which one holds is anybody's guess
    archive.m_map = map;
    return archive;
}

} // namespace velmor
