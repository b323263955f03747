/*
 * Builds a window that deletes itself on close and registers one file with the net-print service.
 * The user picks a keeping period, optionally a four-digit password, and must tick the agreement
 * box before the register button is enabled. doCommit checks the password, shows a busy indicator
 * and calls StorageServiceLogic::netPrint with the file's uk. Result 1 closes the window, and
 * closeEvent then runs didClose.
 */
#include "ui/dialogs/NetPrintWindowController.h"

#include "app/AppDataManager.h"
#include "platform/AlertView.h"
#include "storage/StorageServiceLogic.h"
#include "ui/toolkit/EscapeKey.h"
#include "ui/toolkit/ReturnKey.h"
#include "ui/toolkit/UiText.h"
#include "ui/toolkit/Workspace.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace tarnwick {

namespace {

// The keeping periods offered, in days; the service is sent the index + 1.
constexpr int keepingPeriods = 7;

}  // namespace

NetPrintWindowController::NetPrintWindowController(std::shared_ptr<fileInformation> fileInfo, QWidget* parent)
    : QWidget(parent, Qt::Window), fileInfo_(std::move(fileInfo))
{
    setObjectName("NetPrintWindowController");
    setWindowTitle(uiText("title_netprint"));
    ReturnKey::pressesFocusedButton(this);
    // The window deletes itself when closed, which is why the commit callback holds a QPointer.
    setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(this);
    auto* name = new QLabel(qs(fileInfo_->displayName()), this);
    name->setObjectName("_displayName");
    name->setAccessibleName(uiText("word_web_share_file"));
    layout->addWidget(name);
    auto* form = new QFormLayout;
    period_ = new QComboBox(this);
    period_->setObjectName("_period");
    period_->setAccessibleName(uiText("word_netprint_period"));
    // Entries for 1 to 7 days get indices 0 to 6; doCommit sends index + 1, so the third entry
    // sends "3".
    for (int day = 1; day <= keepingPeriods; ++day)
        period_->addItem(uiFormat("word_netprint_period_entry", {std::to_string(day)}));
    period_->setCurrentIndex(0);
    form->addRow(uiText("word_netprint_period"), period_);
    layout->addLayout(form);
    withoutPassword_ = new QRadioButton(uiText("word_netprint_no_password"), this);
    withoutPassword_->setObjectName("_usePassword0");
    withoutPassword_->setAccessibleName(withoutPassword_->text());
    // No password is the default, so the password field starts disabled until the second button is
    // chosen.
    withoutPassword_->setChecked(true);
    withPassword_ = new QRadioButton(uiText("word_netprint_use_password"), this);
    withPassword_->setObjectName("_usePassword1");
    withPassword_->setAccessibleName(withPassword_->text());
    password_ = new QLineEdit(this);
    password_->setObjectName("_password");
    password_->setAccessibleName(uiText("word_password"));
    // Eight characters can be typed, but checkPassword accepts only four, so longer entries are
    // refused at commit.
    password_->setMaxLength(8);
    password_->setEnabled(false);
    layout->addWidget(withoutPassword_);
    layout->addWidget(withPassword_);
    layout->addWidget(password_);
    // The two radio buttons are exclusive, so watching withPassword_ toggle either way covers both
    // choices.
    connect(withPassword_, &QRadioButton::toggled, this, [this] { usePasswordButtonClicked(); });

    auto* terms = new QHBoxLayout;
    agreeRule_ = new QCheckBox(uiText("word_netprint_agree"), this);
    agreeRule_->setObjectName("_agreeRule");
    agreeRule_->setAccessibleName(agreeRule_->text());
    auto* termsPage = new QPushButton(uiText("word_netprint_terms"), this);
    termsPage->setObjectName("agreementButtonClicked");
    termsPage->setAccessibleName(termsPage->text());
    terms->addWidget(agreeRule_);
    terms->addStretch(1);
    terms->addWidget(termsPage);
    layout->addLayout(terms);
    connect(agreeRule_, &QCheckBox::toggled, this, [this] { agreeRuleButtonClicked(); });
    connect(termsPage, &QPushButton::clicked, this, [this] { agreementButtonClicked(); });

    auto* buttons = new QHBoxLayout;
    waittingIndicator_ = new QProgressBar(this);
    waittingIndicator_->setObjectName("_waittingIndicator");
    waittingIndicator_->setAccessibleName(uiText("word_loading"));
    // A range of 0 to 0 makes the progress bar an indeterminate busy indicator.
    waittingIndicator_->setRange(0, 0);
    waittingIndicator_->setMaximumWidth(80);
    waittingIndicator_->hide();
    auto* cancel = new QPushButton(uiText("alert_cancel"), this);
    cancel->setObjectName("doCancel");
    cancel->setAccessibleName(cancel->text());
    EscapeKey::presses(this, cancel);
    commit_ = new QPushButton(uiText("word_netprint_register"), this);
    commit_->setObjectName("doCommit");
    commit_->setAccessibleName(commit_->text());
    // Stays disabled until the agreement box is ticked; agreeRuleButtonClicked mirrors the box's
    // state onto it.
    commit_->setEnabled(false);
    buttons->addWidget(waittingIndicator_);
    buttons->addStretch(1);
    buttons->addWidget(cancel);
    buttons->addWidget(commit_);
    layout->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, this, [this] { close(); });
    connect(commit_, &QPushButton::clicked, this, [this] { doCommit(); });
}

void NetPrintWindowController::usePasswordButtonClicked()
{
    password_->setEnabled(withPassword_->isChecked());
}

void NetPrintWindowController::agreeRuleButtonClicked()
{
    commit_->setEnabled(agreeRule_->isChecked());
}

void NetPrintWindowController::agreementButtonClicked()
{
    Workspace::shared().openURL(AppDataManager::shardAppDataManager().authenticationAddress("/Web/NetPrint/licence.html"));
}

bool NetPrintWindowController::checkPassword(const QString& text)
{
    // Example: "0123" passes and is sent with its leading zero, while "123", "12345" and "12a4"
    // fail.
    if (text.size() != 4)
        return false;
    for (QChar c : text)
        if (c < '0' || c > '9')
            return false;
    const int value = text.toInt();
    return value >= 0 && value <= 9999;
}

bool NetPrintWindowController::checkPassword() const
{
    return checkPassword(password_->text());
}

void NetPrintWindowController::doCommit()
{
    const bool withPassword = withPassword_->isChecked();
    if (withPassword && !checkPassword()) {
        // An empty field and a field of the wrong form get different messages.
        AlertView::alertWithTitle(password_->text().isEmpty() ? "message_please_set_password" : "message_please_set_password_num").show();
        return;
    }
    waittingIndicator_->show();
    commit_->setEnabled(false);
    // Without the password option an empty string is sent, whatever the field holds.
    const std::string password = withPassword ? password_->text().toStdString() : std::string();
    QPointer<NetPrintWindowController> self(this);
    StorageServiceLogic::netPrint(fileInfo_->uk(), password, std::to_string(period_->currentIndex() + 1), [self](int result) {
        if (!self)
            return;
        self->waittingIndicator_->hide();
        // The button comes back for any result, so a failed registration can be tried again; only
        // result 1 closes the window.
        self->commit_->setEnabled(true);
        if (result == 1)
            self->close();
    });
}

void NetPrintWindowController::closeEvent(QCloseEvent* event)
{
    // didClose runs on every accepted close: the cancel button, the Escape key, the title bar or a
    // successful registration.
    event->accept();
    if (didClose)
        didClose();
}

}  // namespace tarnwick
