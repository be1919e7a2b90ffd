// Where a list row shows an item's thumbnail. The list screens give each item the view of the
// row it is drawn in; a thumbnail that arrives later is handed to that view.
//
// Threads: setImage() is called on the main thread.
#pragma once

#include <QImage>

namespace velmor {

class ImageView {
  public:
    virtual ~ImageView() = default;
    virtual void setImage(const QImage &image) = 0;
};

} // namespace velmor
