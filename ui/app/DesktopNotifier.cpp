/*
 * Turns watched-file upload results and the file window's transfer endings into desktop
 * notifications. Upload results arrive as NotificationCenter posts on the uploading thread and are
 * queued onto this object's thread, so failedEdits_ is touched from one thread only. A failed edit
 * is always announced, and a later success is announced only if an earlier failure was recorded.
 * transferEnded filters by result, by whether the user is looking at the window, and by duration.
 * The two observers are registered in the constructor and removed in the destructor.
 */
#include "ui/app/DesktopNotifier.h"

#include "platform/Localization.h"
#include "ui/toolkit/Workspace.h"

#include <QApplication>
#include <QWidget>

#include <map>

namespace tarnwick {

namespace {

QString text(const std::string& key)
{
    return QString::fromStdString(Localization::text(key));
}

// Why a transfer failed, by its result, in the words its alert uses.
std::string failureReason(int result)
{
    // The map is built once. Results 9 and 12 share a text, and any result not listed falls back
    // to "download_file_failed": result 8 gives its own text, result 5 the fallback.
    static const std::map<int, const char*> reasons{
        {3, "Can't connect to network."},
        {7, "message_file_updating_please_try_again"},
        {8, "message_space_max_please_delete_file_or_add_space"},
        {9, "file_not_exist"},
        {12, "file_not_exist"},
        {14, "message_upload_failed_name_may_be_changed"},
        {16, "message_device_failed"},
        {26, "message_error_bad_requst_400"},
        {27, "message_network_error_ex_css"},
    };
    const auto found = reasons.find(result);
    return Localization::text(found == reasons.end() ? "download_file_failed" : found->second);
}

// The window, or a sheet or dialog over it, has the keyboard: the user sees
// the transfer end there.
bool watched(const QWidget* window)
{
    // Walks up from the active window through its parents, so a dialog owned by the window also
    // counts. With no active window the loop never runs and the result is false.
    for (const QWidget* active = QApplication::activeWindow(); active; active = active->parentWidget())
        if (active == window)
            return true;
    return false;
}

}  // namespace

DesktopNotifier::DesktopNotifier(QObject* parent) : QObject(parent)
{
    // The "Show in folder" action of a download notification opens that folder.
    notifications_.setFolderOpener([](const QString& folder) { Workspace::shared().openFile(folder.toStdString()); });
    auto& center = NotificationCenter::defaultCenter();
    // Posted on the thread that ended the upload.
    auto onMain = [this](const Notification& note, std::optional<int> failure) {
        // The strings are copied out because the notification is only a reference during this
        // call; the queued call keeps its own copies.
        const std::string uk = note.userInfo.stringOr("watchInfo", "");
        const std::string name = note.userInfo.stringOr("name", "");
        // Queued with this object as context: the call runs on its thread's event loop, and Qt
        // drops it if the notifier is destroyed first.
        QMetaObject::invokeMethod(
            this, [this, uk, name, failure] { editUploadEnded(uk, name, failure); }, Qt::QueuedConnection);
    };
    // The tokens are kept so the destructor can remove exactly these observers.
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
        // Remembered so that the next success of this edit is announced too.
        failedEdits_.insert(uk);
        // Result 14 picks the conflict wording; any other failure gets the general one.
        const char* key = *failure == 14 ? "custom_watch_file_conflict" : "custom_watch_file_upload_failed";
        notifications_.notify(text("notify_edit_not_saved"), QString::fromStdString(Localization::format(key, {name})),
                              DesktopNotifications::Urgency::critical);
        return;
    }
    // erase returns 0 when no failure was recorded, and that success stays silent. After a
    // failure, one success is announced and the entry is gone.
    if (failedEdits_.erase(uk) == 0)
        return;
    notifications_.notify(text("notify_edit_saved"), QString::fromStdString(Localization::format("custom_watch_file_saved_after_failure", {name})));
}

void DesktopNotifier::transferEnded(const TransferEnd& how, const QWidget* window)
{
    // Only result 1 counts as success.
    const bool failed = how.result != 1;
    // With the default five seconds, a 3-second success stays silent and a 6-second one is
    // announced. A failure is silent only while the window or one of its dialogs is active.
    if (how.result == 4 || watched(window) || (!failed && how.took < longTransfer_))
        return;
    // With 3 files, the first named "a.txt", the text is formatted from "a.txt" and "2".
    const QString name = how.count > 1
                             ? QString::fromStdString(Localization::format("custom_notify_more_files", {how.name, std::to_string(how.count - 1)}))
                             : QString::fromStdString(how.name);
    if (failed) {
        notifications_.notify(
            text(how.download ? "notify_download_failed" : "notify_upload_failed"),
            QString::fromStdString(Localization::format("custom_notify_failed_because", {name.toStdString(), failureReason(how.result)})),
            DesktopNotifications::Urgency::critical);
        return;
    }
    // Upload notifications carry no action.
    if (!how.download) {
        notifications_.notify(text("notify_upload_finished"), name);
        return;
    }
    // A finished download offers "Show in folder". how.shown is the folder the opener receives.
    notifications_.notify(text("notify_download_finished"), name, DesktopNotifications::Urgency::normal, QString::fromStdString(how.shown),
                          text("word_show_in_folder"));
}

void DesktopNotifier::signedOutAutomatically()
{
    notifications_.notify(text("notify_signed_out"), text("message_signed_out_automatically"));
}

}  // namespace tarnwick
