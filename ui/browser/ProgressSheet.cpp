#include "ui/browser/ProgressSheet.h"

#include "protocol/TransferStopFlag.h"
#include "storage/RemainingTime.h"
#include "storage/TransferFacts.h"
#include "ui/toolkit/UiText.h"
#include "ui/browser/BackgroundTransfer.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QVBoxLayout>

#include <filesystem>
#include <optional>

namespace tarnwick {

ProgressSheet::ProgressSheet(QWidget* window) : QDialog(window)
{
    setObjectName("_progressSheet");
    setWindowModality(Qt::WindowModal);
    setWindowTitle(uiText("word_progress"));
    setAccessibleName(uiText("word_progress"));
    auto* layout = new QVBoxLayout(this);
    bar_ = new QProgressBar(this);
    bar_->setObjectName("_progressBar");
    bar_->setAccessibleName(uiText("word_progress"));
    bar_->setRange(0, barSteps);
    bar_->setTextVisible(false);
    bar_->setMinimumWidth(360);
    label_ = new QLabel(this);
    label_->setObjectName("_progressLabel");
    label_->setAccessibleName(uiText("word_remaining_time"));
    stop_ = new QPushButton(uiText("word_stop"), this);
    stop_->setObjectName("stopProgress");
    stop_->setAccessibleName(uiText("word_stop"));
    stop_->setAutoDefault(false);
    detail_ = new QLabel(this);
    detail_->setObjectName("_progressDetail");
    detail_->setAccessibleName(uiText("word_progress"));
    detail_->setTextFormat(Qt::PlainText);
    detail_->setWordWrap(true);
    background_ = new QPushButton(uiText("word_continue_in_background"), this);
    background_->setObjectName("continueInBackground");
    background_->setAccessibleName(uiText("word_continue_in_background"));
    background_->setAutoDefault(false);
    auto* row = new QHBoxLayout;
    row->addWidget(label_, 1);
    row->addWidget(background_);
    row->addWidget(stop_);
    layout->addWidget(detail_);
    layout->addWidget(bar_);
    layout->addLayout(row);
    connect(stop_, &QPushButton::clicked, this, [this] { stopProgress(); });
    connect(background_, &QPushButton::clicked, this, [this] { continueInBackground(); });
    timer_.setInterval(250);
    connect(&timer_, &QTimer::timeout, this, [this] { refresh(); });
}

void ProgressSheet::reset()
{
    commands_ = std::make_shared<CommandList>();
}

void ProgressSheet::add(const std::shared_ptr<CloudServiceCommand>& command)
{
    if (command)
        commands_->append(command);
}

void ProgressSheet::begin()
{
    // A stop pressed after the last transfer had already ended was never
    // taken; it must not end this one.
    TransferStopFlag::clear();
    bar_->setValue(0);
    label_->clear();
    detail_->clear();
    started_ = std::chrono::steady_clock::now();
    placeOverWindow();
    open();
    timer_.start();
}

void ProgressSheet::end()
{
    timer_.stop();
    reset();
    if (isVisible())
        accept();
}

void ProgressSheet::end(const std::shared_ptr<CommandList>& transfer)
{
    if (transfer == commands_) {
        end();
        return;
    }
    for (BackgroundTransfer* line : backgroundTransfers())
        if (line->commands() == transfer)
            line->stop();
}

void ProgressSheet::end(const std::shared_ptr<CommandList>& transfer, TransferEnd how)
{
    // A transfer shown nowhere any more was stopped by the user.
    std::optional<std::chrono::steady_clock::time_point> started;
    if (transfer == commands_)
        started = started_;
    for (BackgroundTransfer* line : backgroundTransfers())
        if (line->commands() == transfer)
            started = line->started();
    end(transfer);
    if (!started)
        return;
    how.took = std::chrono::steady_clock::now() - *started;
    emit transferEnded(how);
}

void ProgressSheet::refresh()
{
    const double fraction = RemainingTime::fraction(commands_->snapshot());
    const std::string text = RemainingTime::shared().update(fraction, RemainingTime::Clock::now());
    label_->setText(qs(text));
    bar_->setValue(static_cast<int>(fraction * barSteps));
    detail_->setText(detailText(commands_->snapshot(), fraction, started_));
}

QString ProgressSheet::detailText(const std::vector<std::shared_ptr<CloudServiceCommand>>& commands, double fraction,
                                  std::chrono::steady_clock::time_point started)
{
    const auto facts = TransferFacts::of(commands, fraction);
    if (facts.count == 0)
        return {};
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const QString line = QString::fromStdString(facts.line(seconds));
    return facts.name.empty() ? line : QString::fromStdString(facts.name) + "\n" + line;
}

void ProgressSheet::placeOverWindow()
{
    // Without a place of its own the sheet would open wherever the window
    // manager puts a new window (the screen's corner on some): it stands
    // centred over the top of the window it belongs to, as a sheet does.
    QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr;
    if (!owner || !owner->isVisible())
        return;
    adjustSize();
    const QRect over = owner->geometry();
    const int top = over.top() + std::min(over.height() / 4, 80);
    move(over.center().x() - frameGeometry().width() / 2, top);
}

QWidget* ProgressSheet::backgroundArea()
{
    auto* window = qobject_cast<QMainWindow*>(parentWidget());
    if (!window)
        return nullptr;
    if (!backgroundArea_) {
        backgroundArea_ = new QWidget(window->statusBar());
        backgroundArea_->setObjectName("_backgroundTransfers");
        auto* lines = new QVBoxLayout(backgroundArea_);
        lines->setContentsMargins(0, 0, 0, 0);
        lines->setSpacing(2);
        window->statusBar()->addWidget(backgroundArea_, 1);
    }
    return backgroundArea_;
}

std::vector<BackgroundTransfer*> ProgressSheet::backgroundTransfers() const
{
    std::vector<BackgroundTransfer*> lines;
    if (!backgroundArea_)
        return lines;
    // A stopped line is gone for the user at once, though deleted later.
    for (auto* line : backgroundArea_->findChildren<BackgroundTransfer*>(Qt::FindDirectChildrenOnly))
        if (!line->isHidden())
            lines.push_back(line);
    return lines;
}

bool ProgressSheet::running() const
{
    return commands_->size() > 0 || !backgroundTransfers().empty();
}

void ProgressSheet::stopAll()
{
    stopProgress();
    for (BackgroundTransfer* line : backgroundTransfers())
        line->stop();
}

void ProgressSheet::continueInBackground()
{
    QWidget* area = backgroundArea();
    if (!area)
        return;
    auto* line = new BackgroundTransfer(commands_, started_, RemainingTime::shared(), area);
    area->layout()->addWidget(line);
    line->show();
    area->show();
    // The sheet is free for the next transfer; this one's end finds its line.
    timer_.stop();
    reset();
    // Hidden, not accepted: the transfer goes on and its end closes the line.
    QDialog::hide();
}

void ProgressSheet::reject()
{
    // Escape on the sheet is its stop button.
    stopProgress();
}

void ProgressSheet::stopProgress()
{
    // This transfer alone: those continued in the background go on.
    commands_->stop();
    timer_.stop();
    if (isVisible())
        QDialog::accept();
}

}  // namespace tarnwick
