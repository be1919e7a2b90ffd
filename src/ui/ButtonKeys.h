// ButtonKeys: Return and Enter press the focused button, as Space does, everywhere in the
// application (Qt leaves Return to a dialog's default button, so outside dialogs a focused
// button would take only Space); and Space chooses a menu's highlighted entry, as Return does.
//
// Threads: main thread only.
#pragma once

#include <QObject>

namespace velmor {

class ButtonKeys : public QObject {
    Q_OBJECT

  public:
    // Installs the one filter on the application object; later calls do nothing.
    static void install();

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    using QObject::QObject;
};

} // namespace velmor
