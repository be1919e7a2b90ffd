#include "app/ShortcutsDialog.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QTableWidget>
#include <QVBoxLayout>

namespace velmor {

const std::vector<ShortcutsDialog::Entry> &ShortcutsDialog::entries() {
    static const std::vector<Entry> list = {
        {"Ctrl+1 … Ctrl+5", "вкладки: Подборка, Поиск, Плеер, Избранное, Плейлисты"},
        {"Стрелки, Page Up/Down, Home, End", "движение по списку"},
        {"Return", "выбрать строку"},
        {"Ctrl+I", "кнопка подробностей строки (действия с плейлистом)"},
        {"Delete", "удалить строку, где список это позволяет"},
        {"Пробел", "играть / пауза (когда фокус в списке)"},
        {"Alt+Left, Backspace", "назад"},
        {"Ctrl+F, Escape", "поле поиска; выйти из него"},
        {"F5, Ctrl+R", "обновить список"},
        {"Alt+Shift+Right, Alt+Shift+Left", "перемотка на 10 секунд вперёд и назад"},
        {"Alt+Up, Alt+Down", "громкость"},
        {"Ctrl+., Ctrl+,", "следующий и предыдущий трек"},
        {"Ctrl+Shift+S", "перемешать очередь: вкл. / выкл."},
        {"Ctrl+Shift+R", "повтор: выкл., вся очередь, один трек"},
        {"Ctrl+Z", "отменить последнее изменение очереди (удаление, перемещение, «Убрать всё»)"},
        {"Медиаклавиши", "играть, пауза, следующий, предыдущий"},
        {"Ctrl+Shift+L", "выйти из аккаунта"},
        {"F1", "этот список"},
        {"Ctrl+Q", "закрыть программу"},
    };
    return list;
}

ShortcutsDialog::ShortcutsDialog(QWidget *parent) : QDialog(parent) {
    setWindowTitle(tr("Горячие клавиши"));
    setAccessibleName(windowTitle());
    auto *layout = new QVBoxLayout(this);
    auto *table = new QTableWidget(int(entries().size()), 2, this);
    table->setAccessibleName(windowTitle());
    table->setHorizontalHeaderLabels({tr("Клавиши"), tr("Действие")});
    table->verticalHeader()->hide();
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    for (int row = 0; row < int(entries().size()); ++row) {
        table->setItem(row, 0, new QTableWidgetItem(QString::fromUtf8(entries()[row].keys)));
        table->setItem(row, 1, new QTableWidgetItem(QString::fromUtf8(entries()[row].what)));
    }
    table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    table->horizontalHeader()->setStretchLastSection(true);
    layout->addWidget(table);
    auto *buttons = new QDialogButtonBox(this);
    buttons->addButton(tr("Закрыть"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    resize(620, 520);
}

} // namespace velmor
