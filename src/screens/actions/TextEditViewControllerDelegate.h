// What the text entry screen tells whoever asked for a text: the text, when the listener saves.
#pragma once

#include <QString>

namespace velmor {

class TextEditViewControllerDelegate {
  public:
    virtual ~TextEditViewControllerDelegate() = default;
    // Optional: the default takes no action.
    virtual void textEditViewControllerSaveText(const QString &) {}
};

} // namespace velmor
