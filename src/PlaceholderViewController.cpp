/*
 * Sets the title on an otherwise plain ViewController and adds no content.
 */
#include "PlaceholderViewController.h"

namespace velmor {

PlaceholderViewController::PlaceholderViewController(const QString &title, QObject *parent) : ViewController(parent) {
    setTitle(title);
}

} // namespace velmor
