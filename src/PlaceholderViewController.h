// A tab whose screen is not there yet: a plain empty screen with its title.
#pragma once

#include "ViewController.h"

namespace velmor {

class PlaceholderViewController : public ViewController {
    Q_OBJECT

public:
    explicit PlaceholderViewController(const QString &title, QObject *parent = nullptr);
};

} // namespace velmor
