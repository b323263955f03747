#pragma once

#include "model/fileInformation.h"
#include "platform/Dictionary.h"

#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class QComboBox;
class QGroupBox;
class QLabel;
class QProgressBar;
class QPushButton;

namespace tarnwick {

// Publishes one file as a time-limited download link: validity and count
// chosen within the server's policy, then the link, its password and the end
// of validity to copy or hand to the mail program.
class WebShareWindowController : public QWidget {
    Q_OBJECT
public:
    explicit WebShareWindowController(std::shared_ptr<fileInformation> fileInfo, QWidget* parent = nullptr);

    void doMakeShareLink();
    void doCopyURL();
    void doMail();
    void doClose();
    // Asks before closing once a link was made; false keeps the window.
    bool windowShouldClose();
    // Called when the window has closed (the window-controller list forgets it).
    std::function<void()> didClose;

    // The texts a made link shows, from a publish result.
    static QString hyperlinkFromString(const QString& text, const QString& address);
    static QString validityText(const std::string& validDay);
    // The mailto: address of a mail with this subject and text.
    static std::string mailAddress(const std::string& subject, const std::string& body);

    QComboBox* period() const { return period_; }
    QComboBox* times() const { return times_; }
    QPushButton* makeButton() const { return make_; }
    QWidget* resultView() const { return resultView_; }
    QLabel* urlLink() const { return urlLink_; }
    QLabel* password() const { return password_; }
    QLabel* publicTime() const { return publicTime_; }
    QGroupBox* publicTimeBox() const { return publicTimeBox_; }
    std::int64_t periodNumber() const { return periodNumber_; }
    std::int64_t timesNumber() const { return timesNumber_; }
    const std::string& linkText() const { return linkText_; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void showResult(const Dictionary& record);
    std::string urlPart() const;
    std::string passwordPart() const;

    std::shared_ptr<fileInformation> fileInfo_;
    std::int64_t periodNumber_ = 1;
    std::int64_t timesNumber_ = 1;
    std::string linkText_, boxTitle_, validity_, downloadPassword_;
    QLabel* displayName_ = nullptr;
    QComboBox* period_ = nullptr;
    QComboBox* times_ = nullptr;
    QPushButton* make_ = nullptr;
    QWidget* makeView_ = nullptr;
    QWidget* resultView_ = nullptr;
    QLabel* urlLink_ = nullptr;
    QLabel* password_ = nullptr;
    QLabel* publicTime_ = nullptr;
    QGroupBox* publicTimeBox_ = nullptr;
    QProgressBar* waittingIndicator_ = nullptr;
    bool closing_ = false;
};

}  // namespace tarnwick
