/*
 * Builds the dialog that lists the window's keys from one static table of pairs, the key names and
 * what they do. The constructor turns each pair into a table row in the same order, so a new pair
 * needs no other change here. The table is then measured and its minimum size set from that, which
 * is why filling, resizing and measuring must happen in this order.
 */
#include "app/ShortcutsDialog.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QTableWidget>
#include <QVBoxLayout>

namespace velmor {

// Keys by the names a Russian keyboard and its users give them: the labels of the modifier and
// function keys (Ctrl, Alt, Shift, Esc, F1, Home, End, PgUp, PgDn, Del), Russian words for the
// rest, one name per key throughout.
const std::vector<ShortcutsDialog::Entry> &ShortcutsDialog::entries() {
    // Built on the first call and kept until the process ends, so the returned reference stays
    // valid and later calls cost nothing. The entries hold plain pointers to string literals,
    // which live as long.
    static const std::vector<Entry> list = {
        {"Ctrl+1 … Ctrl+5", "вкладки Подборка, Поиск, Плеер, Избранное, Плейлисты; фокус в списке"},
        {"Tab, Shift+Tab", "следующий и предыдущий элемент окна"},
        {"Стрелки, PgUp, PgDn, Home, End", "движение по списку"},
        {"Стрелки, PgUp, PgDn, Home, End на позиции",
         "перемотка на 5 с, на 30 с, в начало, в конец трека"},
        {"Ввод", "выбрать строку; нажать кнопку в фокусе"},
        {"Ctrl+I", "действия с плейлистом строки"},
        {"Del", "удалить строку, где список это позволяет"},
        {"Пробел", "играть / пауза (фокус в списке)"},
        {"Alt+Влево, Забой", "назад"},
        {"Ctrl+F, Esc", "поле поиска; выйти из него"},
        {"F5, Ctrl+R", "обновить список"},
        {"Ctrl+L", "нравится / не нравится играющий трек"},
        {"Ctrl+S", "сохранить очередь как плейлист (вкладка Плеер)"},
        {"Alt+Shift+Вправо, Alt+Shift+Влево", "перемотка на 10 секунд вперёд, назад"},
        {"Alt+Вверх, Alt+Вниз", "громкость выше, ниже"},
        {"Ctrl+. (точка), Ctrl+, (запятая)", "следующий, предыдущий трек"},
        {"Ctrl+Shift+S", "перемешать очередь: вкл. / выкл."},
        {"Ctrl+Shift+R", "повтор: выкл., вся очередь, один трек"},
        {"Ctrl+Z", "отменить последнее изменение очереди (удаление, перемещение, «Убрать всё»)"},
        {"Медиаклавиши", "играть, пауза, следующий, предыдущий"},
        {"Esc", "закрыть меню или окно (кнопка отмены)"},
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
        // The table takes ownership of the items. The literals are read as UTF-8, which the
        // Cyrillic text needs.
        table->setItem(row, 0, new QTableWidgetItem(QString::fromUtf8(entries()[row].keys)));
        table->setItem(row, 1, new QTableWidgetItem(QString::fromUtf8(entries()[row].what)));
    }
    table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    // Row heights are settled once the texts are in; the vertical header's length, used below, is
    // their sum even though that header is hidden.
    table->resizeRowsToContents();
    table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    layout->addWidget(table);
    auto *buttons = new QDialogButtonBox(this);
    // The reject role makes the button emit rejected(), so it ends the dialog the same way Esc
    // does.
    buttons->addButton(tr("Закрыть"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    // The whole list at once, no scrolling: the table as tall and wide as its rows and columns.
    const int frame = 2 * table->frameWidth();
    // With a frame width of 1, frame is 2: 24 rows of 30 pixels under a 30 pixel header give 720 +
    // 30 + 2 + 2 = 754 high. With the scroll bars off, a smaller table would cut off rows.
    table->setMinimumSize(table->horizontalHeader()->length() + frame + 4,
                          table->horizontalHeader()->height() + table->verticalHeader()->length() +
                              frame + 2);
    // The layout's size hint respects the table's minimum, so this comes after it is set.
    resize(sizeHint());
}

} // namespace velmor
