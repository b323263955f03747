/*
 * Fills a side pane from one NetPrintInfo and deletes that registration on request.
 * setRepresentedObject keeps the info and redraws it: four text lines, then a placeholder picture
 * and, for a registered entry with a thumbnail address, a fetch on a worker whose bytes return on
 * the main queue. pictureArrived drops any answer that no longer matches the info shown. Deleting
 * removes the file on the service, lists the registrations again, replaces the shared list and
 * asks the nearest ancestor to reload its first column. QPointer guards let the pane be destroyed
 * while a request is out.
 */
#include "ui/dialogs/NetPrintInfoController.h"

#include "app/AppDataManager.h"
#include "http/ASIHTTPRequest.h"
#include "platform/LimitedQueue.h"
#include "platform/MainQueue.h"
#include "storage/StorageServiceLogic.h"
#include "ui/toolkit/FileIcons.h"
#include "ui/toolkit/LocalDateText.h"
#include "ui/toolkit/UiText.h"

#include <QLabel>
#include <QMetaMethod>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include <optional>

namespace tarnwick {

namespace {

// Pixel edge of the preview square: the label's minimum size and the bound for shrinking, so
// 400x200 becomes 180x90.
constexpr int pictureEdge = 180;
// A preview is a small picture; an address answering more is not one.
constexpr std::uint64_t largestPicture = 8ull * 1024 * 1024;

// Fetched on a worker and handed back on the main queue; nothing when the
// exchange failed.
void fetchPicture(const std::string& address, std::function<void(std::optional<std::string>)> done)
{
    // address and done are copied into the worker closure, since the caller's string may be gone
    // before the request runs.
    LimitedQueue::global().async([address, done] {
        auto request = ASIHTTPRequest::requestWithURL(address);
        request->setMaximumResponseSize(largestPicture);
        request->startSynchronous();
        std::optional<std::string> bytes;
        if (!request->error())
            bytes = request->takeResponseData();
        // done always runs on the main queue, with nullopt on error, so callers may touch widgets
        // directly.
        MainQueue::shared().async([done, bytes] { done(bytes); });
    });
}

// The desktop theme's warning icon, or the style's standard one when the theme has none.
QIcon cautionIcon(const QWidget* widget)
{
    const QIcon themed = QIcon::fromTheme("dialog-warning");
    return themed.isNull() ? widget->style()->standardIcon(QStyle::SP_MessageBoxWarning) : themed;
}

}  // namespace

NetPrintInfoController::NetPrintInfoController(QWidget* parent) : QWidget(parent)
{
    setObjectName("NetPrintInfoController");
    setAccessibleName(uiText("word_netprint_detail"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    thumbView_ = new QLabel(this);
    thumbView_->setObjectName("_thumbView");
    thumbView_->setAlignment(Qt::AlignCenter);
    thumbView_->setMinimumSize(pictureEdge, pictureEdge);
    thumbView_->setAccessibleName(uiText("word_preview"));
    layout->addWidget(thumbView_, 0, Qt::AlignHCenter);
    resultView_ = addInfoLine(this, "_resultView");
    QFont bold = resultView_->font();
    bold.setBold(true);
    resultView_->setFont(bold);
    fileNameView_ = addInfoLine(this, "_fileNameView");
    uploadDateView_ = addInfoLine(this, "_uploadDateView");
    endDateView_ = addInfoLine(this, "_endDateView");
    layout->addStretch(1);
    auto* buttons = new QHBoxLayout;
    delete_ = makeButton(this, "doDelete", "menu_file_delete");
    buttons->addStretch(1);
    buttons->addWidget(delete_);
    layout->addLayout(buttons);
    connect(delete_, &QPushButton::clicked, this, [this] { doDelete(); });
}

void NetPrintInfoController::setRepresentedObject(std::shared_ptr<const NetPrintInfo> info)
{
    if (!info)
        return;
    info_ = std::move(info);
    refreshInfoView();
}

void NetPrintInfoController::refreshInfoView()
{
    if (!info_)
        return;
    const NetPrintInfo& info = *info_;
    // A registered entry shows its print number; any other shows its result code.
    resultView_->setText(info.isRegistered() ? uiFormat("custom_print_number", {info.printID}) : uiFormat("custom_can_not_print", {info.resultCode}));
    fileNameView_->setText(qs(info.fileName));
    uploadDateView_->setText(uiFormat("custom_print_upload_date", {LocalDateText::serverDate(info.uploadDate).toStdString()}));
    endDateView_->setText(uiFormat("custom_print_end_date", {LocalDateText::serverDate(info.endDate).toStdString()}));
    // Accessible names copy the visible text, so assistive tools read the values rather than a
    // fixed label.
    for (QLabel* line : {resultView_, fileNameView_, uploadDateView_, endDateView_})
        line->setAccessibleName(line->text());
    showPicture();
}

void NetPrintInfoController::showPicture()
{
    const NetPrintInfo& info = *info_;
    // Cleared at each redraw, so it turns true only when a picture for the current info has been
    // loaded.
    fetched_ = false;
    if (!info.isRegistered()) {
        thumbView_->setPixmap(cautionIcon(this).pixmap(128, 128));
        thumbView_->setAccessibleDescription(resultView_->text());
        return;
    }
    // The file-type icon stands until a fetched picture replaces it; with no thumbnail address it
    // stays.
    thumbView_->setPixmap(FileIcons::iconForFileName(qs(info.fileName)).pixmap(128, 128));
    thumbView_->setAccessibleDescription(QString());
    if (info.thumbnail.empty())
        return;
    // The pane may be destroyed before the worker answers; the callback checks self, and the
    // address travels along for the staleness test.
    QPointer<NetPrintInfoController> self(this);
    const std::string address = info.thumbnail;
    fetchPicture(address, [self, address](std::optional<std::string> bytes) {
        if (self && bytes)
            self->pictureArrived(address, *bytes);
    });
}

void NetPrintInfoController::pictureArrived(const std::string& address, const std::string& bytes)
{
    // The pane may show another registration by the time the picture arrives.
    if (!info_ || !info_->isRegistered() || info_->thumbnail != address)
        return;
    QPixmap picture;
    // Bytes that do not decode leave the placeholder and fetched_ false.
    if (!picture.loadFromData(reinterpret_cast<const uchar*>(bytes.data()), static_cast<uint>(bytes.size())))
        return;
    // Shrunk to fit, never blown up: a small preview stays sharp.
    if (picture.width() > pictureEdge || picture.height() > pictureEdge)
        picture = picture.scaled(pictureEdge, pictureEdge, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    thumbView_->setPixmap(picture);
    fetched_ = true;
}

void NetPrintInfoController::doDelete()
{
    if (!info_)
        return;
    // Disabled for the whole exchange, so a second click cannot delete twice; re-enabled on
    // failure or when the relist answers.
    delete_->setEnabled(false);
    QPointer<NetPrintInfoController> self(this);
    StorageServiceLogic::deleteFile("/NETPRINT/" + info_->key, [self](int result) {
        if (!self)
            return;
        // Any result other than 1 ends the exchange with the list untouched.
        if (result != 1) {
            self->delete_->setEnabled(true);
            return;
        }
        // The shared list is replaced and the column reloaded only when listing returns 1 with a
        // list; otherwise the old list stays.
        StorageServiceLogic::getNetPrintInfo([self](int listed, std::optional<std::vector<Dictionary>> list) {
            if (!self)
                return;
            self->delete_->setEnabled(true);
            if (listed != 1 || !list)
                return;
            AppDataManager::shardAppDataManager().netPrintList() = std::move(*list);
            // The result is ignored: with no ancestor offering loadColumnZero nothing reloads.
            self->sendRequest("loadColumnZero");
        });
    });
}

bool NetPrintInfoController::sendRequest(const char* action)
{
    // The search starts at the parent, not the pane, and matches only parameterless methods known
    // to the meta-object; the first ancestor with one is invoked, and false comes back when none
    // has it.
    const QByteArray signature = QByteArray(action) + "()";
    for (QObject* responder = parent(); responder; responder = responder->parent()) {
        const int method = responder->metaObject()->indexOfMethod(signature.constData());
        if (method >= 0)
            return responder->metaObject()->method(method).invoke(responder);
    }
    return false;
}

QString NetPrintInfoController::lineText(const char* name) const
{
    // Looks a label up by object name, such as "_fileNameView"; an unknown name gives an empty
    // string.
    auto* line = findChild<QLabel*>(name);
    return line ? line->text() : QString();
}

QPixmap NetPrintInfoController::picture() const
{
    // Either the placeholder icon or the fetched picture, whichever was set last.
    return thumbView_->pixmap();
}

}  // namespace tarnwick
