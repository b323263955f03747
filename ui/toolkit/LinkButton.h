#pragma once

#include <QPushButton>

namespace tarnwick {

// A flat button that reads as a link, shown as a plain button while it has
// the keyboard focus: this style draws no focus on a flat button, so a
// person moving through the window with Tab would not see where they are.
class LinkButton : public QPushButton {
    Q_OBJECT
public:
    // Titled and named for screen readers by its text.
    LinkButton(QWidget* parent, const char* name, const QString& text);

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
};

}  // namespace tarnwick
