#pragma once

#include "model/fileInformation.h"

#include <QWidget>

#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;

namespace tarnwick {

// Registers one file at the network-print service: keeping period, an
// optional four-digit password, and the service's terms to accept first.
class NetPrintWindowController : public QWidget {
    Q_OBJECT
public:
    explicit NetPrintWindowController(std::shared_ptr<fileInformation> fileInfo, QWidget* parent = nullptr);

    void usePasswordButtonClicked();
    void agreeRuleButtonClicked();
    void agreementButtonClicked();
    // Exactly four characters, each a decimal digit.
    bool checkPassword() const;
    static bool checkPassword(const QString& text);
    void doCommit();
    std::function<void()> didClose;

    QComboBox* period() const { return period_; }
    QRadioButton* usePassword() const { return withPassword_; }
    QLineEdit* password() const { return password_; }
    QCheckBox* agreeRule() const { return agreeRule_; }
    QPushButton* commit() const { return commit_; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    std::shared_ptr<fileInformation> fileInfo_;
    QComboBox* period_ = nullptr;
    QRadioButton* withoutPassword_ = nullptr;
    QRadioButton* withPassword_ = nullptr;
    QLineEdit* password_ = nullptr;
    QCheckBox* agreeRule_ = nullptr;
    QPushButton* commit_ = nullptr;
    QProgressBar* waittingIndicator_ = nullptr;
};

}  // namespace tarnwick
