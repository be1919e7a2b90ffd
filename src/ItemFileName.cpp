/*
 * Turns item ids into cache file names and back. Both directions ask keepsItsName, so they agree
 * on which ids pass unchanged and which are written in hex.
 */
#include "ItemFileName.h"

#include <QByteArray>

namespace velmor {

namespace {

bool keepsItsName(const QString &id) {
    if (id.isEmpty() || id == QLatin1String(".") || id == QLatin1String(".."))
        return false;
    for (QChar c : id) {
        ushort u = c.unicode();
        bool plain = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_' ||
                     u == '-' || u == '.' || u == ':';
        if (!plain)
            return false;
    }
    return true;
}

} // namespace

QString fileNameForItemId(const QString &itemId) {
    if (keepsItsName(itemId))
        return itemId;
    // "a/b" gives "~612f62", and the empty id gives just "~".
    return QLatin1Char('~') + QString::fromLatin1(itemId.toUtf8().toHex());
}

std::optional<QString> itemIdFromFileName(const QString &fileName) {
    if (!fileName.startsWith(QLatin1Char('~')))
        return keepsItsName(fileName) ? std::optional<QString>(fileName) : std::nullopt;
    QByteArray hex = fileName.mid(1).toLatin1();
    if (hex.size() % 2 != 0)
        return std::nullopt;
    // toHex writes lowercase digits, so uppercase ones are refused; otherwise "~2F" and "~2f"
    // would both decode to "/".
    for (char c : hex)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return std::nullopt;
    QString id = QString::fromUtf8(QByteArray::fromHex(hex));
    // For example, "~61" decodes to "a", whose file is named "a".
    if (keepsItsName(id))
        return std::nullopt; // such an id keeps its own name; this is not a name we make
    return id;
}

} // namespace velmor
