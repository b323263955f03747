/*
 * Builds the web-share window for one file and drives it from choosing limits to showing the made
 * link. The constructor fills two choosers from the configuration's maximum and initial values and
 * keeps periodNumber_ and timesNumber_ in step with them. doMakeShareLink sends those numbers to
 * StorageServiceLogic::publishFile, and a successful answer goes to showResult, which swaps the
 * choosers for the result view and fills the link, password and validity fields. urlPart and
 * passwordPart build the texts that doCopyURL and doMail hand on. closeEvent asks
 * windowShouldClose before the window, which is deleted on close, goes away and didClose runs.
 */
#include "ui/dialogs/WebShareWindowController.h"

#include "app/AppDataManager.h"
#include "app/Questions.h"
#include "local/NSDateRFC1123.h"
#include "platform/Localization.h"
#include "platform/QuestionPresenter.h"
#include "storage/StorageServiceLogic.h"
#include "ui/toolkit/EscapeKey.h"
#include "ui/toolkit/BuildSettings.h"
#include "ui/toolkit/LocalDateText.h"
#include "ui/toolkit/Pasteboard.h"
#include "ui/toolkit/ReturnKey.h"
#include "ui/toolkit/UiText.h"
#include "ui/toolkit/Workspace.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace tarnwick {

namespace {

ConfigInfo& config()
{
    // Dereferences configDefine() unchecked, so every caller relies on a configuration being
    // defined before this window is built.
    return *AppDataManager::shardAppDataManager().configDefine();
}

QPushButton* button(QWidget* parent, const char* name, const std::string& key)
{
    // The same text key gives both the caption and the accessible name, so screen readers read
    // what is shown.
    auto* made = new QPushButton(uiText(key), parent);
    made->setObjectName(name);
    made->setAccessibleName(uiText(key));
    return made;
}

void fillChooser(QComboBox* chooser, std::int64_t count, const std::string& one, const std::string& many)
{
    // Entry i stands for the number i + 1, and only the first entry uses the singular key. For
    // example, a count of 3 gives entries for 1, 2 and 3. A count of zero or less leaves the
    // chooser empty.
    for (std::int64_t i = 0; i < count; ++i)
        chooser->addItem(uiFormat(i == 0 ? one : many, {std::to_string(i + 1)}));
}

}  // namespace

WebShareWindowController::WebShareWindowController(std::shared_ptr<fileInformation> fileInfo, QWidget* parent)
    : QWidget(parent, Qt::Window), fileInfo_(std::move(fileInfo))
{
    setObjectName("WebShareWindowController");
    setWindowTitle(uiText("title_web_share"));
    setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(this);
    displayName_ = new QLabel(qs(fileInfo_->displayName()), this);
    displayName_->setObjectName("_displayName");
    displayName_->setAccessibleName(uiText("word_web_share_file"));
    layout->addWidget(displayName_);

    makeView_ = new QWidget(this);
    makeView_->setObjectName("_makeView");
    auto* form = new QFormLayout(makeView_);
    period_ = new QComboBox(makeView_);
    period_->setObjectName("_period");
    period_->setAccessibleName(uiText("word_web_share_period"));
    fillChooser(period_, config().webPublishMaxDay(), "custom_web_share_one_day", "custom_web_share_days");
    times_ = new QComboBox(makeView_);
    times_->setObjectName("_times");
    times_->setAccessibleName(uiText("word_web_share_times"));
    fillChooser(times_, config().webPublishMaxCount(), "custom_web_share_one_time", "custom_web_share_times");
    form->addRow(uiText("word_web_share_period"), period_);
    form->addRow(uiText("word_web_share_times"), times_);
    layout->addWidget(makeView_);
    // Connected before the initial index is set, so the setCurrentIndex calls below update the
    // numbers. Adding the first item already moved the index to 0 before these connections
    // existed.
    connect(period_, &QComboBox::currentIndexChanged, this, [this](int index) { periodNumber_ = index + 1; });
    connect(times_, &QComboBox::currentIndexChanged, this, [this](int index) { timesNumber_ = index + 1; });
    // An index beyond the chooser's entries is ignored, as the platform's chooser does.
    const auto initDay = config().webPublishInitDay() - 1;
    // For example, an initial day of 0 in the configuration gives -1 and is skipped, so the first
    // entry stays chosen.
    if (initDay >= 0 && initDay < period_->count())
        period_->setCurrentIndex(static_cast<int>(initDay));
    const auto initCount = config().webPublishInitCount() - 1;
    if (initCount >= 0 && initCount < times_->count())
        times_->setCurrentIndex(static_cast<int>(initCount));
    // Synced explicitly, because when the index stays at 0 no change signal fires. With an empty
    // chooser the index is -1 and the number becomes 0.
    periodNumber_ = period_->currentIndex() + 1;
    timesNumber_ = times_->currentIndex() + 1;

    resultView_ = new QWidget(this);
    resultView_->setObjectName("_resultView");
    auto* result = new QFormLayout(resultView_);
    urlLink_ = new QLabel(resultView_);
    urlLink_->setObjectName("_urlLink");
    urlLink_->setAccessibleName(uiText("word_web_share_link"));
    urlLink_->setTextInteractionFlags(Qt::TextBrowserInteraction);
    // External opening is turned off so that activated links go through Workspace::openURL in the
    // connection below.
    urlLink_->setOpenExternalLinks(false);
    connect(urlLink_, &QLabel::linkActivated, this, [](const QString& link) { Workspace::shared().openURL(link.toStdString()); });
    password_ = new QLabel(resultView_);
    password_->setObjectName("_password");
    password_->setAccessibleName(uiText("word_password"));
    password_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    publicTimeBox_ = new QGroupBox(resultView_);
    publicTimeBox_->setObjectName("_publicTimeBox");
    auto* boxLayout = new QVBoxLayout(publicTimeBox_);
    publicTime_ = new QLabel(publicTimeBox_);
    publicTime_->setObjectName("_publicTime");
    publicTime_->setAccessibleName(uiText("word_web_share_period"));
    boxLayout->addWidget(publicTime_);
    result->addRow(uiText("word_web_share_link"), urlLink_);
    result->addRow(uiText("word_password"), password_);
    result->addRow(publicTimeBox_);
    auto* resultButtons = new QHBoxLayout;
    QPushButton* copy = button(resultView_, "doCopyURL", "word_copy");
    QPushButton* mail = button(resultView_, "doMail", "word_mail");
    resultButtons->addWidget(copy);
    resultButtons->addWidget(mail);
    result->addRow(resultButtons);
    connect(copy, &QPushButton::clicked, this, [this] { doCopyURL(); });
    connect(mail, &QPushButton::clicked, this, [this] { doMail(); });
    // Stays hidden until a link is made; windowShouldClose uses this hidden state to decide
    // whether to ask before closing.
    resultView_->hide();
    layout->addWidget(resultView_);

    auto* buttons = new QHBoxLayout;
    waittingIndicator_ = new QProgressBar(this);
    waittingIndicator_->setObjectName("_waittingIndicator");
    waittingIndicator_->setAccessibleName(uiText("word_loading"));
    // A range of 0 to 0 makes the bar a busy indicator with no percentage.
    waittingIndicator_->setRange(0, 0);
    waittingIndicator_->setMaximumWidth(80);
    waittingIndicator_->hide();
    make_ = button(this, "doMakeShareLink", "word_make_link");
    // Makes the make-link button the one that Return presses when no other button has focus.
    make_->setDefault(true);
    QPushButton* close = button(this, "doClose", "word_close");
    buttons->addWidget(waittingIndicator_);
    buttons->addStretch(1);
    buttons->addWidget(close);
    EscapeKey::presses(this, close);
    ReturnKey::pressesFocusedButton(this);
    buttons->addWidget(make_);
    layout->addLayout(buttons);
    connect(make_, &QPushButton::clicked, this, [this] { doMakeShareLink(); });
    connect(close, &QPushButton::clicked, this, [this] { doClose(); });
}

QString WebShareWindowController::hyperlinkFromString(const QString& text, const QString& address)
{
    const QString absolute = QUrl(address).toString(QUrl::FullyEncoded);
    // A long link is shown shortened in its middle, so the dialog keeps its
    // size; it opens and is copied whole. The colour is the palette's link
    // colour, which reads on light and dark palettes alike.
    constexpr int shownLength = 48;
    QString shown = text;
    if (shown.size() > shownLength)
        shown = shown.left(shownLength - 17) + QChar(0x2026) + shown.right(16);
    // The href is the fully encoded address and the shown text is the shortened one; both are
    // HTML-escaped so quotes or angle brackets cannot break the anchor.
    return QString("<a href=\"%1\" style=\"text-decoration:underline; font-size:13pt\">%2</a>").arg(absolute.toHtmlEscaped(), shown.toHtmlEscaped());
}

QString WebShareWindowController::validityText(const std::string& validDay)
{
    const auto date = NSDateRFC1123::dateFromRFC1123(validDay);
    // A validDay that does not parse, the empty string included, gives an empty text.
    if (!date)
        return QString();
    if (LocalDateText::usesLocaleFormat())
        return LocalDateText::dateTime(*date);
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(date->time_since_epoch()).count();
    // Without the locale format, a fixed year-month-day hour-minute pattern is used, in local
    // time.
    return QDateTime::fromSecsSinceEpoch(seconds).toLocalTime().toString(QString::fromUtf8("yyyy年MM月dd日 HH時mm分"));
}

void WebShareWindowController::doMakeShareLink()
{
    // The button stays disabled until the publish callback answers, so only one request is in
    // flight at a time.
    make_->setEnabled(false);
    waittingIndicator_->show();
    // The window deletes itself on close, so the callback checks this guard before touching any
    // member.
    QPointer<WebShareWindowController> self(this);
    StorageServiceLogic::publishFile(fileInfo_->uk(), periodNumber_, timesNumber_, 1, [self](int result, Dictionary record) {
        if (!self)
            return;
        self->make_->setEnabled(true);
        self->waittingIndicator_->hide();
        // Only result 1 shows the link. Any other result just restores the button and hides the
        // indicator, and the choosers stay in view.
        if (result == 1)
            self->showResult(record);
    });
}

void WebShareWindowController::showResult(const Dictionary& record)
{
    makeView_->hide();
    resultView_->show();
    std::string base = BuildSettings::linkBaseAddress();
    // When the build gives no link base, the authentication address is used as the base.
    if (base.empty())
        base = AppDataManager::shardAppDataManager().authenticationAddress("");
    linkText_ = base + record.stringOr("downloadUrl", "");
    urlLink_->setText(hyperlinkFromString(qs(linkText_), qs(linkText_)));
    urlLink_->setToolTip(qs(linkText_));
    downloadPassword_ = record.stringOr("downloadPassword", "");
    password_->setText(qs(downloadPassword_));
    validity_ = validityText(record.stringOr("validDay", "")).toStdString();
    publicTime_->setText(qs(validity_));
    // The period is read in days and shown in hours. For example, "7" gives 168. A missing or
    // non-numeric period gives 0.
    const long long hours = std::atoll(record.stringOr("period", "0").c_str()) * 24;
    boxTitle_ = Localization::format("custom_weblink_time_hour", {std::to_string(hours)});
    publicTimeBox_->setTitle(qs(boxTitle_));
    publicTimeBox_->setAccessibleName(qs(boxTitle_));
}

std::string WebShareWindowController::urlPart() const
{
    return Localization::format("custom_weblink_download_url_enabled_time", {linkText_, boxTitle_, validity_});
}

std::string WebShareWindowController::passwordPart() const
{
    return Localization::format("custom_weblink_download_info_password", {downloadPassword_});
}

void WebShareWindowController::doCopyURL()
{
    // The link text and the password text are copied together, separated by a blank line.
    Pasteboard::general().setString(urlPart() + "\n\n" + passwordPart());
}

std::string WebShareWindowController::mailAddress(const std::string& subject, const std::string& body)
{
    // Each part escaped on its own: a bare '&' or '=' in the text would
    // start another field of the address, another recipient among them.
    const QByteArray address = "mailto:?Subject=" + QUrl::toPercentEncoding(qs(subject)) + "&body=" + QUrl::toPercentEncoding(qs(body));
    return address.toStdString();
}

void WebShareWindowController::doMail()
{
    auto mail = [](const std::string& subjectKey, const std::string& body) {
        Workspace::shared().openURL(mailAddress(Localization::text(subjectKey), body));
    };
    // Two separate mails are composed, one with the link and one with the password, each with its
    // own subject.
    mail("custom_weblink_download_url_enabled_time_subject", urlPart());
    mail("custom_weblink_download_info_password_subject", passwordPart());
}

bool WebShareWindowController::windowShouldClose()
{
    // Before a link exists there is nothing to lose, so the window closes without asking.
    if (resultView_->isHidden())
        return true;
    // Only answer 0 lets the window close; any other answer keeps it open.
    return QuestionPresenter::askOnMainQueue(Questions::closeWebLink()) == 0;
}

void WebShareWindowController::doClose()
{
    close();
}

void WebShareWindowController::closeEvent(QCloseEvent* event)
{
    if (!windowShouldClose()) {
        // Ignoring the event keeps the window, and didClose is not called.
        event->ignore();
        return;
    }
    event->accept();
    // Called only after the event was accepted, so the listener learns about real closes only.
    if (didClose)
        didClose();
}

}  // namespace tarnwick
