#include "model/ItemFileName.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QList>

namespace velmor {

namespace {

bool keepsItsName(const QString &id) {
    if (id.isEmpty() || id == QLatin1String(".") || id == QLatin1String(".."))
        return false;
    for (QChar c : id) {
        ushort u = c.unicode();
        bool plain = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') ||
                     u == '_' || u == '-' || u == '.' || u == ':';
        if (!plain)
            return false;
    }
    return true;
}

QString hexName(const QString &id) {
    return QLatin1Char('~') + QString::fromLatin1(id.toUtf8().toHex());
}

qsizetype utf8Bytes(char32_t codePoint) {
    return codePoint < 0x80 ? 1 : codePoint < 0x800 ? 2 : codePoint < 0x10000 ? 3 : 4;
}

// The readable start of a long id. Whole code points only, so no UTF-8 sequence is cut; "." is
// left out as well, so the name is never hidden.
QString readableStart(const QString &id, qsizetype maxBytes) {
    QString start;
    qsizetype bytes = 0;
    for (char32_t c : id.toUcs4()) {
        const bool shownAsIs = c == '_' || c == '-' || c == ':' || QChar::isLetterOrNumber(c);
        const char32_t shown = shownAsIs ? c : U'_';
        if (bytes + utf8Bytes(shown) > maxBytes)
            break;
        bytes += utf8Bytes(shown);
        start.append(QString::fromUcs4(&shown, 1));
    }
    return start;
}

QString digestName(const QString &id) {
    const QString digest = QString::fromLatin1(
        QCryptographicHash::hash(id.toUtf8(), QCryptographicHash::Sha256).toHex());
    return readableStart(id, kMaxItemFileNameBytes - 1 - digest.size()) + QLatin1Char('~') + digest;
}

bool fits(const QString &name) {
    return name.toUtf8().size() <= kMaxItemFileNameBytes;
}

} // namespace

QString fileNameForItemId(const QString &itemId) {
    const QString name = keepsItsName(itemId) ? itemId : hexName(itemId);
    return fits(name) ? name : digestName(itemId);
}

std::optional<QString> itemIdFromFileName(const QString &fileName) {
    if (!fits(fileName))
        return std::nullopt; // a name too long to be one of ours
    if (!fileName.startsWith(QLatin1Char('~')))
        return keepsItsName(fileName) ? std::optional<QString>(fileName) : std::nullopt;
    QByteArray hex = fileName.mid(1).toLatin1();
    if (hex.size() % 2 != 0)
        return std::nullopt;
    for (char c : hex)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return std::nullopt;
    QString id = QString::fromUtf8(QByteArray::fromHex(hex));
    if (keepsItsName(id))
        return std::nullopt; // such an id keeps its own name; this is not a name we make
    return id;
}

} // namespace velmor
