#pragma once

#include "storage/CommandList.h"
#include "storage/RemainingTime.h"

#include <QTimer>
#include <QWidget>

#include <chrono>
#include <memory>

class QLabel;
class QProgressBar;
class QPushButton;

namespace tarnwick {

// A transfer the user let go on in the background: its own line in the file
// window's status bar with the file under way, the count, bytes, speed and
// time left, a bar and a Stop of its own. Every such transfer has a line of
// its own, so one started later neither replaces nor stops it.
class BackgroundTransfer : public QWidget {
    Q_OBJECT
public:
    BackgroundTransfer(std::shared_ptr<CommandList> commands, std::chrono::steady_clock::time_point started, const RemainingTime& history,
                       QWidget* parent);

    const std::shared_ptr<CommandList>& commands() const { return commands_; }
    std::chrono::steady_clock::time_point started() const { return started_; }
    void refresh();
    // Ends this transfer alone and takes its line away.
    void stop();

    QProgressBar* bar() const { return bar_; }
    QLabel* label() const { return label_; }
    QPushButton* stopButton() const { return stop_; }

private:
    std::shared_ptr<CommandList> commands_;
    std::chrono::steady_clock::time_point started_;
    // Its own: the time left of one transfer says nothing of another's.
    RemainingTime history_;
    QLabel* label_ = nullptr;
    QProgressBar* bar_ = nullptr;
    QPushButton* stop_ = nullptr;
    QTimer timer_;
};

}  // namespace tarnwick
