#pragma once

#include "engine/CloudServiceCommand.h"
#include "storage/CommandList.h"
#include "ui/browser/TransferEnd.h"

#include <QDialog>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

class QLabel;
class QProgressBar;
class QPushButton;

namespace tarnwick {

class BackgroundTransfer;

// The sheet over the file window while a transfer runs: a bar, the
// percentage with the remaining time, the file under way with the count,
// bytes and speed, a stop button, and a button that lets the user browse
// meanwhile: the transfer then shows in the window's status bar with its
// own line, bar and stop button, and the sheet is free for the next one.
// The commands'
// progress is written by the workers; the sheet reads it on the user-interface
// thread a few times a second, so the transfer never waits for drawing.
class ProgressSheet : public QDialog {
    Q_OBJECT
public:
    explicit ProgressSheet(QWidget* window);

    // The commands of the transfer; a folder download fills the list as it goes.
    const std::shared_ptr<CommandList>& commands() const { return commands_; }
    // Empties the list for a new transfer (the history stays, as it always has).
    void reset();
    void add(const std::shared_ptr<CloudServiceCommand>& command);
    // Bar at 0, sheet shown window-modal, progress read from now on.
    void begin();
    // Closes the sheet and forgets the commands.
    void end();
    // Ends the transfer of `transfer` wherever it shows: the sheet, or its
    // line in the status bar; the other transfers stay as they are.
    void end(const std::shared_ptr<CommandList>& transfer);
    // As above, and tells how it ended, with how long it ran, to whoever
    // follows transfers the user may no longer be watching.
    void end(const std::shared_ptr<CommandList>& transfer, TransferEnd how);
    // Recomputes the bar and the label from the commands.
    void refresh();
    // The stop button: the transfer ends with result 4 and the sheet closes.
    void stopProgress();
    void reject() override;
    // Hides the sheet and follows the transfer in a line of its own in the
    // window's status bar.
    void continueInBackground();
    // The lines of the transfers continued in the background, oldest first.
    std::vector<BackgroundTransfer*> backgroundTransfers() const;
    // A transfer runs: the sheet's, or one continued in the background.
    bool running() const;
    // Stops every transfer, the sheet's and those in the background.
    void stopAll();

    // The file under way, the count, bytes done of the total and the speed.
    static QString detailText(const std::vector<std::shared_ptr<CloudServiceCommand>>& commands, double fraction,
                              std::chrono::steady_clock::time_point started);
    static constexpr int barSteps = 1000;

    QProgressBar* bar() const { return bar_; }
    QLabel* label() const { return label_; }
    QPushButton* stopButton() const { return stop_; }
    QLabel* detailLabel() const { return detail_; }
    QPushButton* backgroundButton() const { return background_; }

signals:
    void transferEnded(const TransferEnd& how);

private:
    void placeOverWindow();
    // The status bar's place for the lines, made when first needed.
    QWidget* backgroundArea();

    std::shared_ptr<CommandList> commands_ = std::make_shared<CommandList>();
    QProgressBar* bar_ = nullptr;
    QLabel* label_ = nullptr;
    QPushButton* stop_ = nullptr;
    QLabel* detail_ = nullptr;
    QPushButton* background_ = nullptr;
    QWidget* backgroundArea_ = nullptr;
    // When the transfer began, for its speed.
    std::chrono::steady_clock::time_point started_;
    QTimer timer_;
};

}  // namespace tarnwick
