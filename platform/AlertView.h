#pragma once

#include <functional>
#include <string>

namespace tarnwick {

// The one way the system shows a message: an informational modal alert with
// a title, a message and one button. show() may be called from any thread; it
// hands the alert to the main queue and returns at once, never waiting for
// the user. The installed AlertPresenter shows it there.
class AlertView {
public:
    // Called on the main thread after the button was pressed.
    using Delegate = std::function<void()>;

    static AlertView alertWithMessage(const std::string& message);
    static AlertView alertWithTitle(const std::string& title);
    static AlertView alertWithTitle(const std::string& title, const std::string& message);
    static AlertView alertWithTitle(const std::string& title, const std::string& message, Delegate delegate);
    static AlertView alertWithTitle(const std::string& title, const std::string& message, const std::string& buttonTitle);

    void show() const;

    const std::string& title() const { return title_; }
    const std::string& message() const { return message_; }
    const std::string& buttonTitle() const { return buttonTitle_; }
    const Delegate& delegate() const { return delegate_; }

private:
    AlertView(std::string title, std::string message, std::string buttonTitle, Delegate delegate);

    std::string title_;
    std::string message_;
    std::string buttonTitle_;
    Delegate delegate_;
};

}  // namespace tarnwick
