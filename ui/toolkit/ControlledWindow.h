#pragma once

#include <QWidget>

#include <functional>

namespace tarnwick {

// A top-level window that tells its controller when it becomes the main
// window (shown or activated) and when it is about to close.
class ControlledWindow : public QWidget {
    Q_OBJECT
public:
    explicit ControlledWindow(QWidget* parent = nullptr);

    std::function<void()> didBecomeMain;
    // Asked when the user closes the window; false keeps it open.
    std::function<bool()> shouldClose;
    std::function<void()> willClose;

    // Centres the window on its screen, shows, raises and activates it.
    static void bringForwardCentred(QWidget* window);

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void hideEvent(QHideEvent* event) override;
};

}  // namespace tarnwick
