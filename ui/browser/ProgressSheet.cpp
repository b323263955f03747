#include "ui/browser/ProgressSheet.h"

#include "protocol/TransferStopFlag.h"
#include "storage/RemainingTime.h"
#include "ui/app/UiText.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace tarnwick {

namespace {

constexpr int barSteps = 1000;

}  // namespace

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
    auto* row = new QHBoxLayout;
    row->addWidget(label_, 1);
    row->addWidget(stop_);
    layout->addWidget(bar_);
    layout->addLayout(row);
    connect(stop_, &QPushButton::clicked, this, [this] { stopProgress(); });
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

void ProgressSheet::refresh()
{
    const double fraction = RemainingTime::fraction(commands_->snapshot());
    const std::string text = RemainingTime::shared().update(fraction, RemainingTime::Clock::now());
    label_->setText(qs(text));
    bar_->setValue(static_cast<int>(fraction * barSteps));
}

void ProgressSheet::reject()
{
    // Escape on the sheet is its stop button.
    stopProgress();
}

void ProgressSheet::stopProgress()
{
    TransferStopFlag::set();
    timer_.stop();
    if (isVisible())
        QDialog::accept();
}

}  // namespace tarnwick
