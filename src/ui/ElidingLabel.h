// ElidingLabel: a one-line plain-text label that cuts its text with "…" to the width it has,
// again whenever that width changes. The whole text stays its accessible name's source and its
// tooltip, so nothing is lost to the cut.
//
// Threads: main thread only.
#pragma once

#include <QLabel>

namespace velmor {

class ElidingLabel : public QLabel {
    Q_OBJECT

  public:
    explicit ElidingLabel(QWidget *parent = nullptr);

    // The whole text; what shows is it, cut to the label's width.
    QString fullText() const { return m_fullText; }
    void setFullText(const QString &text);

    // As wide as the whole text would like, yet content with little.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

  private:
    void elide();

    QString m_fullText;
};

} // namespace velmor
