// Rows of a table as the listener sees them: the third text (a track's album) takes a column of
// its own only where the row is wide enough, and a screen reader hears it at any width.
#include "ui/ActivityIndicatorView.h"
#include "ui/TableView.h"
#include "ui/TableViewCell.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QImage>

#include <gtest/gtest.h>

using namespace velmor;

namespace {

// Feeds a table one fixed track whose only variable text is the album, so two pictures of the same
// width can differ only through it. showRow builds the table around this source, lets it paint and
// returns the picture together with the accessible text. The test compares rows with and without
// an album on both sides of kWideRowWidth.
class OneTrackRow : public TableViewDataSource {
  public:
    OneTrackRow(TableView *table, QString album) : m_table(table), m_album(std::move(album)) {}
    int numberOfRowsInSection(int) override { return 1; }
    TableViewCell *cellForRowAtIndexPath(const IndexPath &) override {
        TableViewCell *cell = m_table->dequeueReusableCellWithIdentifier(QStringLiteral("track"));
        if (!cell)
            cell = new TableViewCell(TableViewCell::StyleSubtitle, QStringLiteral("track"));
        cell->setText(QStringLiteral("Северный ветер"));
        cell->setDetailText(QStringLiteral("Вера Орлова"));
        // Set even when the album is null, because a dequeued cell may still hold the text of an
        // earlier use.
        cell->setColumnText(m_album);
        cell->setTrailingText(QStringLiteral("3:25"));
        return cell;
    }

  private:
    TableView *m_table;
    QString m_album;
};

struct ShownRow {
    QImage picture;
    QString spoken;
};

ShownRow showRow(int width, const QString &album) {
    TableView table;
    OneTrackRow rows(&table, album);
    table.setDataSource(&rows);
    table.resize(width, 2 * TableView::kRowHeight);
    table.show();
    table.reloadData();
    // Handles the events queued by show and reloadData before the picture is taken.
    QApplication::processEvents();
    ShownRow shown;
    shown.picture = table.viewport()->grab().toImage();
    shown.spoken =
        table.model()->data(table.model()->index(0, 0), Qt::AccessibleTextRole).toString();
    return shown;
}

TEST(TableRows, TheAlbumTakesAColumnOnlyOnWideRowsAndIsHeardAtAnyWidth) {
    for (int width : {TableView::kWideRowWidth - 200, TableView::kWideRowWidth + 160}) {
        SCOPED_TRACE(width);
        const ShownRow withAlbum = showRow(width, QStringLiteral("Без паузы"));
        const ShownRow withoutAlbum = showRow(width, QString());
        // Two booleans are compared: at 200 below kWideRowWidth the pictures must be identical, at
        // 160 above it they must differ.
        EXPECT_EQ(withAlbum.picture != withoutAlbum.picture, width >= TableView::kWideRowWidth);
        EXPECT_EQ(withAlbum.spoken, QStringLiteral("Северный ветер, Вера Орлова, Без паузы, 3:25"));
        EXPECT_EQ(withoutAlbum.spoken, QStringLiteral("Северный ветер, Вера Орлова, 3:25"));
    }
}

} // namespace
