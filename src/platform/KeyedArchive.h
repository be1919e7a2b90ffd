#pragma once

// A keyed archive: named values of a few plain kinds, turned into bytes and back.
//
// The bytes are one CBOR map with text keys. Values are texts, integers, booleans, doubles and
// byte strings; an absent value (none) is simply not written, and decoding a key that is
// absent or holds another kind gives the kind's zero or none, as a keyed unarchiver does.
// fromBytes() gives none for bytes that are not such a map: malformed or cut-short CBOR, a
// value of another kind (array, nested map, tag), a non-text key or bytes after the map.
//
// Threads: a value type; any thread.
#include <QByteArray>
#include <QCborMap>
#include <QString>

#include <optional>

namespace velmor {

class KeyedArchive {
  public:
    void encodeString(const QString &key, const std::optional<QString> &value);
    void encodeInteger(const QString &key, qint64 value);
    void encodeBool(const QString &key, bool value);
    void encodeDouble(const QString &key, double value);
    void encodeBytes(const QString &key, const std::optional<QByteArray> &value);

    bool contains(const QString &key) const;
    std::optional<QString> decodeString(const QString &key) const;
    qint64 decodeInteger(const QString &key) const;
    bool decodeBool(const QString &key) const;
    double decodeDouble(const QString &key) const; // an integer value is widened
    std::optional<QByteArray> decodeBytes(const QString &key) const;

    QByteArray toBytes() const;
    static std::optional<KeyedArchive> fromBytes(const QByteArray &bytes);

  private:
    QCborMap m_map;
};

} // namespace velmor
