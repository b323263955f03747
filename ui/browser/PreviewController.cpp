/*
 * Fills the preview pane for one entry: a picture and a column of labelled lines (name, kind,
 * size, dates, owner, editor, access, lock). setRepresentedObject stores the entry and rebuilds
 * every line from it. It then shows a file-type or folder icon, and for photos it asks through a
 * replaceable static request for a larger picture that replaces the icon when it arrives. Each
 * line has an object name, so lineText and lineVisible can read the pane back by name. A double
 * click on the picture emits the open request for the current entry.
 */
#include "ui/browser/PreviewController.h"

#include "app/AppDataManager.h"
#include "local/NSDateRFC1123.h"
#include "storage/StorageServiceLogic.h"
#include "ui/toolkit/FileIcons.h"
#include "ui/toolkit/LocalDateText.h"
#include "ui/toolkit/UiText.h"
#include "ui/browser/FolderColumnModel.h"

#include <QEvent>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include <ctime>

namespace tarnwick {

namespace {

constexpr int pictureEdge = 180;
constexpr int photoExt = 2;
constexpr int shortcutExt = 21;

// The unqueued download, unlike the column's. done runs only for result 1 with a non-null image,
// so a failure is never reported to the pane.
void requestFromTheService(const std::shared_ptr<fileInformation>& entry, std::function<void(std::shared_ptr<const std::string>)> done)
{
    StorageServiceLogic::downloadThumbnailImage(entry, pictureEdge, [done](int result, StorageServiceLogic::Image image) {
        if (result == 1 && image)
            done(image);
    });
}

PreviewController::ThumbnailRequest& thumbnailRequest()
{
    static PreviewController::ThumbnailRequest request = requestFromTheService;
    return request;
}

// "custom_create_day" and "custom_update_day" take year, month, day, hour and
// minute; outside Japanese "custom_create_date" and "custom_update_date" take
// the date in the user's locale format.
QString dateLine(const std::string& key, const std::string& localeKey, const std::string& httpDate)
{
    // A date that does not parse as RFC 1123 leaves the line empty.
    const auto when = NSDateRFC1123::dateFromRFC1123(httpDate);
    if (!when)
        return QString();
    if (LocalDateText::usesLocaleFormat())
        return uiFormat(localeKey, {LocalDateText::dateTime(*when).toStdString()});
    const std::time_t seconds = std::chrono::system_clock::to_time_t(*when);
    std::tm parts{};
    localtime_r(&seconds, &parts);
    // Pads to two digits: 5 becomes "05" and 12 stays "12". The year field adds 1900 and the month
    // adds 1, because std::tm counts from those bases.
    auto two = [](int value) { return (value < 10 ? "0" : "") + std::to_string(value); };
    return uiFormat(key, {std::to_string(parts.tm_year + 1900), two(parts.tm_mon + 1), two(parts.tm_mday), two(parts.tm_hour), two(parts.tm_min)});
}

}  // namespace

void PreviewController::setThumbnailRequest(ThumbnailRequest request)
{
    thumbnailRequest() = request ? std::move(request) : requestFromTheService;
}

PreviewController::PreviewController(QWidget* parent) : QWidget(parent)
{
    setObjectName("PreviewView");
    setAccessibleName(uiText("word_preview"));
    setMinimumWidth(260);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    thumbView_ = new QLabel(this);
    // The object names are what lineText and lineVisible look up, so renaming one breaks reading
    // that line back.
    thumbView_->setObjectName("_thumbView");
    thumbView_->setAlignment(Qt::AlignCenter);
    thumbView_->setMinimumSize(pictureEdge, pictureEdge);
    thumbView_->setAccessibleName(uiText("word_open_file"));
    thumbView_->setToolTip(uiText("word_open_file"));
    // The pane filters its own picture label so that eventFilter can turn a double click into the
    // open signal.
    thumbView_->installEventFilter(this);
    layout->addWidget(thumbView_, 0, Qt::AlignHCenter);
    lockIconView_ = new QLabel(this);
    lockIconView_->setObjectName("_lockIconView");
    lockIconView_->setPixmap(QIcon::fromTheme("changes-prevent-symbolic", QIcon::fromTheme("system-lock-screen")).pixmap(16, 16));
    lockIconView_->setAccessibleName(uiText("word_locked"));
    layout->addWidget(lockIconView_, 0, Qt::AlignHCenter);
    fileNameView_ = addInfoLine(this, "_fileNameView");
    QFont bold = fileNameView_->font();
    bold.setBold(true);
    fileNameView_->setFont(bold);
    fileTypeView_ = addInfoLine(this, "_fileTypeView");
    fileSizeView_ = addInfoLine(this, "_fileSizeView");
    fileCreateTimeView_ = addInfoLine(this, "_fileCreateTimeView");
    fileModifyTimeView_ = addInfoLine(this, "_fileModifyTimeView");
    fileOwnerView_ = addInfoLine(this, "_fileOwnerView");
    fileAuthorView_ = addInfoLine(this, "_fileAuthorView");
    accressView_ = addInfoLine(this, "_accressView");
    lockAuthorView_ = addInfoLine(this, "_lockAuthorView");
    layout->addStretch(1);
}

void PreviewController::setRepresentedObject(std::shared_ptr<fileInformation> entry)
{
    entry_ = std::move(entry);
    refreshInfoView();
}

void PreviewController::refreshInfoView()
{
    // With a null entry nothing changes, and the lines keep the text of the previous entry.
    if (!entry_)
        return;
    const fileInformation& e = *entry_;
    // Only entries whose fileExt equals shortcutExt lose the ".fvrt" or ".folder.fvrt" suffix from
    // their name.
    const QString name = e.fileExt() == shortcutExt ? FolderColumnModel::displayText(e.displayName()) : qs(e.displayName());
    fileNameView_->setText(uiFormat("custom_name", {name.toStdString()}));
    fileTypeView_->setText(uiFormat("custom_sort", {fileTypeText(e).toStdString()}));
    fileSizeView_->setText(uiFormat("custom_size", {AppDataManager::formatFileSize(static_cast<std::int64_t>(e.fileSize()))}));
    const bool copying = e.actionType() == "COPY" && e.actionFileType() == "1";
    if (copying) {
        fileCreateTimeView_->setText(uiFormat("custom_copying", {e.actionProgress()}));
        // A copying entry shows progress in grey in place of the creation date. The other branch
        // clears the style, so the grey does not stay for the next entry.
        fileCreateTimeView_->setStyleSheet("color: #8c8c8c;");
    } else {
        fileCreateTimeView_->setText(e.hasCreationdate() ? dateLine("custom_create_day", "custom_create_date", e.creationdate()) : QString());
        fileCreateTimeView_->setStyleSheet(QString());
    }
    fileModifyTimeView_->setText(e.hasLastModifiedTime() ? dateLine("custom_update_day", "custom_update_date", e.lastModifiedTime()) : QString());
    fileOwnerView_->setText(e.ownername().empty() ? uiText("word_file_owner2") : uiFormat("custom_owner2", {e.ownername()}));
    fileAuthorView_->setText(e.authorname().empty() ? uiText("word_update_person_is2") : uiFormat("custom_update_person", {e.authorname()}));
    // accessType is an index into these keys, so 1 and 2 read the same. A value outside 0 to 3
    // gives an empty string rather than reading past the array.
    static const char* access[] = {"word_unset", "word_read_write", "word_read_write", "word_readonly"};
    const auto position = e.accessType();
    const std::string mine = position >= 0 && position < 4 ? uiText(access[position]).toStdString() : std::string();
    if (e.isFile() && AppDataManager::shardAppDataManager().isOwnerFile(e)) {
        // The owner may always write; what changes is what the others may do.
        const std::string others = uiText(e.editpermission() == 1 ? "word_read_write" : "word_readonly").toStdString();
        accressView_->setText(uiFormat("custom_access_permission_owner", {mine, others}));
    } else {
        accressView_->setText(uiFormat("custom_access_permission", {mine}));
    }
    lockAuthorView_->setText(uiFormat("custom_lock_is", {e.lockUserName()}));
    const bool shared = AppDataManager::isShareFile(e);
    accressView_->setVisible(shared);
    lockAuthorView_->setVisible(shared);
    lockIconView_->setVisible(!e.lockUserId().empty());
    // This runs after every setText so that each line's accessible name matches its new text. The
    // picture and lock icon keep their fixed names.
    for (auto* line : findChildren<QLabel*>())
        if (line != thumbView_ && line != lockIconView_)
            line->setAccessibleName(line->text());
    // Must stay last: showPicture dereferences entry_, which only the check at the top guarantees.
    showPicture();
}

void PreviewController::showPicture()
{
    const fileInformation& e = *entry_;
    const QIcon icon = e.isFile() ? FileIcons::iconForFileName(qs(e.displayName())) : FileIcons::folderIcon();
    thumbView_->setPixmap(icon.pixmap(128, 128));
    if (!e.isFile() || e.fileExt() != photoExt)
        return;
    QPointer<PreviewController> self(this);
    // The entry is captured at request time. The check below compares it with the pane's current
    // entry, so a picture that arrives late for an earlier selection is dropped.
    const auto asked = entry_;
    thumbnailRequest()(entry_, [self, asked](std::shared_ptr<const std::string> image) {
        // The pane may show another entry by the time the picture arrives.
        if (!self || self->entry_ != asked || !image)
            return;
        QPixmap picture;
        if (!picture.loadFromData(reinterpret_cast<const uchar*>(image->data()), static_cast<uint>(image->size())))
            return;
        self->thumbView_->setPixmap(picture.scaled(pictureEdge, pictureEdge, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    });
}

QString PreviewController::lineText(const char* name) const
{
    auto* line = findChild<QLabel*>(name);
    return line ? line->text() : QString();
}

bool PreviewController::lineVisible(const char* name) const
{
    auto* line = findChild<QLabel*>(name);
    // isHidden reads the line's own setting, so the answer holds even while the pane itself is not
    // shown.
    return line && !line->isHidden();
}

QPixmap PreviewController::picture() const
{
    return thumbView_->pixmap();
}

bool PreviewController::eventFilter(QObject* watched, QEvent* event)
{
    // Only a double click on the picture with an entry present is consumed. Every other event
    // passes on.
    if (watched == thumbView_ && event->type() == QEvent::MouseButtonDblClick && entry_) {
        emit openFileInformation(entry_);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace tarnwick
