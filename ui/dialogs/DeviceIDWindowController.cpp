/*
 * Shows the stored device identifier in an editable field, lets the user replace it with a newly
 * made one, and saves whatever the field holds. The field is filled from the configuration only on
 * the first becoming-main after each close; the filled_ flag, set in didBecomeMain and cleared in
 * willClose, keeps that order. Saving writes the text to the configuration and to disk, puts it on
 * the pasteboard, asks the copied-identifier question on the main queue, signs out and hides the
 * window.
 */
#include "ui/dialogs/DeviceIDWindowController.h"

#include "app/AppDataManager.h"
#include "app/Questions.h"
#include "local/DeviceIdentifier.h"
#include "platform/QuestionPresenter.h"
#include "ui/app/AppDelegate.h"
#include "ui/toolkit/Pasteboard.h"
#include "ui/toolkit/ReturnKey.h"
#include "ui/toolkit/UiText.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tarnwick {

namespace {

// Each call reaches the one configuration object held by the shared app data manager, so the field
// reads and writes the same settings the sign-in uses.
ConfigInfo& config()
{
    return *AppDataManager::shardAppDataManager().configDefine();
}

}  // namespace

DeviceIDWindowController::DeviceIDWindowController(AppDelegate& application) : application_(application)
{
    setObjectName("DeviceIDWindowController");
    setWindowTitle(uiText("title_device_id"));
    ReturnKey::pressesFocusedButton(this);
    setAccessibleName(uiText("title_device_id"));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    deviceId_ = new QLineEdit(this);
    deviceId_->setObjectName("_deviceId");
    deviceId_->setAccessibleName(uiText("word_device_id"));
    deviceId_->setMinimumWidth(340);
    form->addRow(uiText("word_device_id"), deviceId_);
    layout->addLayout(form);
    auto* buttons = new QHBoxLayout;
    auto* create = new QPushButton(uiText("word_create_device_id"), this);
    create->setObjectName("createDeviceID");
    create->setAccessibleName(create->text());
    auto* save = new QPushButton(uiText("word_save"), this);
    save->setObjectName("doSave");
    save->setAccessibleName(save->text());
    connect(create, &QPushButton::clicked, this, [this] { createDeviceID(); });
    connect(save, &QPushButton::clicked, this, [this] { doSave(); });
    buttons->addStretch(1);
    buttons->addWidget(create);
    buttons->addWidget(save);
    layout->addLayout(buttons);
    // Filled once each time the window is shown: coming back to it from
    // another window must not throw away an identifier made or typed here.
    didBecomeMain = [this] {
        if (filled_)
            return;
        // Only this first fill reads the configuration; later activations before a close leave the
        // field's text alone.
        deviceId_->setText(qs(config().deviceID()));
        filled_ = true;
    };
    willClose = [this] { filled_ = false; };
}

void DeviceIDWindowController::createDeviceID()
{
    // Only the field changes: nothing is stored until Save, so closing without saving keeps the
    // old identifier in the configuration.
    deviceId_->setText(qs(makeDeviceIdentifier("dc09", config().baseUUID())));
}

void DeviceIDWindowController::doSave()
{
    // The text is read once, so the configuration, the pasteboard and the question all get the
    // same string, even an empty one.
    const std::string identifier = deviceId_->text().toStdString();
    config().setDeviceID(identifier);
    // Saved to disk before the sign-out and the hide, so the new identifier is written whatever
    // those calls go on to do.
    config().save();
    Pasteboard::general().setString(identifier);
    QuestionPresenter::askOnMainQueue(Questions::deviceIdentifierCopied(false));
    application_.signOut();
    hide();
}

}  // namespace tarnwick
