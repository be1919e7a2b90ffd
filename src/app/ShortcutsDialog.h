// ShortcutsDialog: the window's keys, listed (F1).
#pragma once

#include <QDialog>

namespace velmor {

class ShortcutsDialog : public QDialog {
    Q_OBJECT

  public:
    struct Entry {
        const char *keys;
        const char *what;
    };
    // Every key the window knows, in the order the dialog lists them.
    static const std::vector<Entry> &entries();

    explicit ShortcutsDialog(QWidget *parent = nullptr);
};

} // namespace velmor
