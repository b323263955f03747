#include "ui/app/DesktopNotifier.h"

#include "platform/Localization.h"
#include "ui/toolkit/Workspace.h"

namespace tarnwick {

namespace {

QString text(const std::string& key)
{
    return QString::fromStdString(Localization::text(key));
}

}  // namespace

DesktopNotifier::DesktopNotifier(QObject* parent) : QObject(parent)
{
    notifications_.setFolderOpener([](const QString& folder) { Workspace::shared().openFile(folder.toStdString()); });
    auto& center = NotificationCenter::defaultCenter();
    // Posted on the thread that ended the upload.
    auto onMain = [this](const Notification& note, std::optional<int> failure) {
        const std::string uk = note.userInfo.stringOr("watchInfo", "");
        const std::string name = note.userInfo.stringOr("name", "");
        QMetaObject::invokeMethod(
            this, [this, uk, name, failure] { editUploadEnded(uk, name, failure); }, Qt::QueuedConnection);
    };
    uploaded_ = center.addObserver("NOTIFICATION_WATCH_FILE_UPLOADED", [onMain](const Notification& note) { onMain(note, std::nullopt); });
    failed_ = center.addObserver("NOTIFICATION_WATCH_FILE_UPLOAD_FAILED",
                                 [onMain](const Notification& note) { onMain(note, static_cast<int>(note.userInfo.integerOr("result", 0))); });
}

DesktopNotifier::~DesktopNotifier()
{
    auto& center = NotificationCenter::defaultCenter();
    center.removeObserver(uploaded_);
    center.removeObserver(failed_);
}

void DesktopNotifier::editUploadEnded(const std::string& uk, const std::string& name, std::optional<int> failure)
{
    if (failure) {
        failedEdits_.insert(uk);
        const char* key = *failure == 14 ? "custom_watch_file_conflict" : "custom_watch_file_upload_failed";
        notifications_.notify(text("notify_edit_not_saved"), QString::fromStdString(Localization::format(key, {name})),
                              DesktopNotifications::Urgency::critical);
        return;
    }
    if (failedEdits_.erase(uk) == 0)
        return;
    notifications_.notify(text("notify_edit_saved"), QString::fromStdString(Localization::format("custom_watch_file_saved_after_failure", {name})));
}

void DesktopNotifier::signedOutAutomatically()
{
    notifications_.notify(text("notify_signed_out"), text("message_signed_out_automatically"));
}

}  // namespace tarnwick
