/*
 * An event filter on the application object sees key presses before the widgets they are meant
 * for. It turns Return or Enter on a focused button into a click and plain Space in a menu into
 * Return; all other keys pass on.
 */
#include "ui/ButtonKeys.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>

namespace velmor {

void ButtonKeys::install() {
    // Null again once the application object has deleted its child, so install() can serve a later
    // one.
    static QPointer<ButtonKeys> filter;
    if (filter || !qApp)
        return;
    filter = new ButtonKeys(qApp);
    qApp->installEventFilter(filter);
}

bool ButtonKeys::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() != QEvent::KeyPress)
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    if (auto *menu = qobject_cast<QMenu *>(watched)) {
        // The style leaves Space to the menu's parent, the window, where it would pause the
        // playing track under an open action sheet.
        if (key->key() != Qt::Key_Space || key->modifiers() != Qt::NoModifier ||
            !menu->isVisible() || !menu->activeAction())
            return false;
        // This Return passes through the filter again and gets by, as it is not Space.
        QKeyEvent choose(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QCoreApplication::sendEvent(menu, &choose);
        return true;
    }
    if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
        return false;
    // Enter on the number pad carries KeypadModifier, so it is masked out; a held key clicks once.
    if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier || key->isAutoRepeat())
        return false;
    auto *button = qobject_cast<QAbstractButton *>(watched);
    if (!button || !button->hasFocus() || !button->isEnabled() || !button->isVisible())
        return false;
    button->animateClick();
    return true;
}

} // namespace velmor
