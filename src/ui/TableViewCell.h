// One row's content in a TableView (the phone's table cell): text, detail text, the image view
// the row's cover is drawn into, and the accessory on the right.
//
// Cells are made by the screen and reused by the table: a cell that scrolled out of sight or
// outlived a reload goes back to the table's pool and is handed out again by
// dequeueReusableCellWithIdentifier(). A reused cell gets a fresh image view, so a cover that
// arrives late for the row the cell showed before never lands in the row it shows now.
//
// Threads: main thread only.
#pragma once

#include "ui/ImageView.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>

namespace velmor {

class ActivityIndicatorView;
class TableViewCell;

// The image view of a cell: holds the shown image and tells the cell when it changes.
class CellImageView : public ImageView {
  public:
    explicit CellImageView(TableViewCell *cell) : m_cell(cell) {}
    void setImage(const QImage &image) override;
    const QImage &image() const { return m_image; }
    void detach() { m_cell = nullptr; }

  private:
    TableViewCell *m_cell;
    QImage m_image;
};

class TableViewCell : public QObject {
    Q_OBJECT

  public:
    enum Style { StyleDefault = 0, StyleValue1 = 1, StyleValue2 = 2, StyleSubtitle = 3 };
    enum AccessoryType {
        AccessoryNone = 0,
        AccessoryDisclosureIndicator = 1,
        AccessoryDetailDisclosureButton = 2,
        AccessoryCheckmark = 3
    };

    TableViewCell(int style, const QString &reuseIdentifier);
    ~TableViewCell() override;

    int style() const { return m_style; }
    QString reuseIdentifier() const { return m_reuseIdentifier; }

    QString text() const { return m_text; }
    void setText(const QString &text);
    QString detailText() const { return m_detailText; }
    void setDetailText(const QString &text);
    std::shared_ptr<CellImageView> imageView() const { return m_imageView; }
    // A short text at the right end of the row, in even-width digits: a track's length.
    QString trailingText() const { return m_trailingText; }
    void setTrailingText(const QString &text);
    // A third text, in a column of its own before the trailing text where the row is wide
    // enough (a track's album); a screen reader hears it at any width.
    QString columnText() const { return m_columnText; }
    void setColumnText(const QString &text);

    int accessoryType() const { return m_accessoryType; }
    void setAccessoryType(int type);
    // The cell owns its accessory view; setting another deletes the one it had.
    ActivityIndicatorView *accessoryView() const { return m_accessoryView; }
    void setAccessoryView(ActivityIndicatorView *view);

    // A widget shown in the row beside its cover and texts, in the row's trailing part (the
    // player's transport controls in the playing row). The cell does not own it; the table
    // places it in the row while the cell is on screen and hides it when the cell goes back to
    // the pool.
    QWidget *embeddedView() const { return m_embeddedView; }
    void setEmbeddedView(QWidget *view);

    // The row stands for what plays: it is drawn highlighted with a playing mark, and a screen
    // reader hears that it plays.
    bool isMarkedPlaying() const { return m_markedPlaying; }
    void setMarkedPlaying(bool marked);

    // Called by the table when it hands the cell out again.
    void prepareForReuse();

  signals:
    void contentChanged(velmor::TableViewCell *cell);

  private:
    friend class CellImageView;

    int m_style;
    QString m_reuseIdentifier;
    QString m_text;
    QString m_detailText;
    QString m_trailingText;
    QString m_columnText;
    std::shared_ptr<CellImageView> m_imageView;
    int m_accessoryType = AccessoryNone;
    QPointer<ActivityIndicatorView> m_accessoryView;
    QPointer<QWidget> m_embeddedView;
    bool m_markedPlaying = false;
};

} // namespace velmor
