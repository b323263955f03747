/*
 * Builds a status-bar line for one background transfer and refreshes it every 250 ms from a
 * snapshot of its commands. The fraction done drives the bar and this line's own time-left
 * estimate. The progress sheet's detail text fills the label. Stop ends the commands, halts the
 * timer and removes the widget.
 */
#include "ui/browser/BackgroundTransfer.h"

#include "ui/toolkit/UiText.h"
#include "ui/browser/ProgressSheet.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

namespace tarnwick {

BackgroundTransfer::BackgroundTransfer(std::shared_ptr<CommandList> commands, std::chrono::steady_clock::time_point started,
                                       const RemainingTime& history, QWidget* parent)
    : QWidget(parent), commands_(std::move(commands)), started_(started), history_(history)
{
    setObjectName("_backgroundTransfer");
    auto* line = new QHBoxLayout(this);
    line->setContentsMargins(0, 0, 0, 0);
    label_ = new QLabel(this);
    label_->setTextFormat(Qt::PlainText);
    label_->setAccessibleName(uiText("word_progress"));
    // A long file name gives way before the bar and the Stop do.
    label_->setMinimumWidth(0);
    // With an Ignored horizontal policy the layout can shrink the label below its text width, so
    // the bar and Stop keep their room.
    label_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    bar_ = new QProgressBar(this);
    bar_->setAccessibleName(uiText("word_progress"));
    // Uses the sheet's scale, so fraction * barSteps maps 0..1 onto the whole bar.
    bar_->setRange(0, ProgressSheet::barSteps);
    bar_->setTextVisible(false);
    bar_->setFixedWidth(140);
    bar_->setMaximumHeight(12);
    stop_ = new QPushButton(uiText("word_stop"), this);
    stop_->setObjectName("_backgroundStop");
    stop_->setAccessibleName(uiText("word_stop"));
    stop_->setAutoDefault(false);
    line->addWidget(label_, 1);
    line->addWidget(bar_);
    line->addWidget(stop_);
    connect(stop_, &QPushButton::clicked, this, [this] { stop(); });
    timer_.setInterval(250);
    connect(&timer_, &QTimer::timeout, this, [this] { refresh(); });
    timer_.start();
    // The line is filled at once rather than staying blank for the first 250 ms.
    refresh();
}

void BackgroundTransfer::refresh()
{
    const auto commands = commands_->snapshot();
    // The fraction is computed from one snapshot so that the bar, the label and the estimate
    // agree.
    const double fraction = RemainingTime::fraction(commands);
    const QString left = qs(history_.update(fraction, RemainingTime::Clock::now()));
    bar_->setValue(static_cast<int>(fraction * ProgressSheet::barSteps));
    const QString detail = ProgressSheet::detailText(commands, fraction, started_);
    // The detail's lines are joined into one line with a middle dot; the tooltip keeps them on
    // separate lines.
    label_->setText(QString(detail).replace('\n', "  ·  ") + "  " + left);
    label_->setToolTip(detail + "\n" + left);
}

void BackgroundTransfer::stop()
{
    // Only this transfer's own command list is stopped.
    commands_->stop();
    timer_.stop();
    hide();
    // Deletion is deferred because stop runs from inside this widget's own button click.
    deleteLater();
}

}  // namespace tarnwick
