/*
 * Keeps one transfer's progress line on a stream. start() installs a retry listener and a timer on
 * the main queue, and the timer redraws the bar every 250 ms from a snapshot of the shared command
 * list. finish() cancels both, draws the final state and ends the line. Timer and retry callbacks
 * hold only a weak pointer, so the object must already be owned by a shared_ptr when start() runs,
 * and a callback still queued after it dies does nothing. Skipped and kept entries are collected
 * under a mutex from any thread and printed by finish(), whether or not the bar was ever drawn.
 */
#include "cli/TransferProgress.h"

#include "cli/EntryFormat.h"
#include "engine/CloudServiceCommand.h"
#include "engine/TransferRetry.h"
#include "platform/Localization.h"
#include "platform/MainQueue.h"
#include "storage/TransferFacts.h"

#include <cstdio>

namespace tarnwick {

TransferProgress::TransferProgress(bool visible, std::ostream& out) : visible_(visible), out_(out) {}

TransferProgress::~TransferProgress()
{
    // Cancelling the pending redraw keeps a tick from outliving the object; the global retry
    // listener is cleared only when start() set it.
    next_.cancel();
    if (running_)
        TransferRetry::setListener(nullptr);
}

void TransferProgress::skippedEntry(const std::string& localFolder, const std::string& name)
{
    std::lock_guard lock(skippedMutex_);
    // The line is formatted at once, with control characters of both names made printable, so
    // finish() only writes it.
    skipped_.push_back("tarnwick-cli: " +
                       Localization::format("cli_skipped_not_local_name", {EntryFormat::printable(name), EntryFormat::printable(localFolder)}));
}

std::size_t TransferProgress::skipped() const
{
    std::lock_guard lock(skippedMutex_);
    return skipped_.size();
}

void TransferProgress::keptEntry(const std::string& localPath)
{
    std::lock_guard lock(skippedMutex_);
    kept_.push_back("tarnwick-cli: " + Localization::format("cli_kept_not_replaced", {EntryFormat::printable(localPath)}));
}

std::size_t TransferProgress::kept() const
{
    std::lock_guard lock(skippedMutex_);
    return kept_.size();
}

void TransferProgress::add(const Command& command)
{
    // Null commands are dropped; the rest join the same list a folder download fills, so the bar
    // counts both.
    if (command)
        commands_->append(command);
}

double TransferProgress::fraction(const std::vector<Command>& commands)
{
    return RemainingTime::fraction(commands);
}

void TransferProgress::start()
{
    // Drawing nothing, or starting a second time, installs nothing; finish() then prints only the
    // collected lines.
    if (!visible_ || running_)
        return;
    running_ = true;
    started_ = std::chrono::steady_clock::now();
    std::weak_ptr<TransferProgress> weak = weak_from_this();
    // Retry notices are posted to the main queue, where the redraws also run, and are dropped once
    // the object is gone or finish() has cleared running_.
    TransferRetry::setListener([weak](int seconds, int result) {
        MainQueue::shared().async([weak, seconds, result] {
            if (auto self = weak.lock(); self && self->running_)
                self->sayRetry(seconds, result);
        });
    });
    schedule();
}

void TransferProgress::sayRetry(int seconds, int result)
{
    // Results 19 and 20 have reason texts of their own; 0 gets the busy-server reason and any
    // other result the failed-connection one.
    const char* reason = result == 19   ? "cli_reason_19"
                         : result == 20 ? "cli_reason_20"
                         : result == 0  ? "cli_retry_server_busy"
                                        : "cli_retry_connection_failed";
    auto facts = TransferFacts::of(commands_->snapshot(), 0);
    // The name the user typed beats the local one a file is saved under.
    const std::string name = name_.empty() ? facts.name : name_;
    // The carriage return and erase-to-end overwrite the bar with the notice, and the newline
    // keeps it, so the next redraw starts a fresh bar below.
    out_ << "\r" << Localization::format("cli_retrying", {EntryFormat::printable(name), std::to_string(seconds), Localization::text(reason)})
         << "\033[K\n"
         << std::flush;
}

void TransferProgress::schedule()
{
    // At most four times a second: more would only make the line flicker.
    std::weak_ptr<TransferProgress> weak = weak_from_this();
    // Each tick schedules the next one only while running_ holds, so finish() ends the chain even
    // with a tick already queued.
    next_ = MainQueue::shared().after(std::chrono::milliseconds(250), [weak] {
        if (auto self = weak.lock(); self && self->running_) {
            self->draw(1);
            self->schedule();
        }
    });
}

void TransferProgress::draw(int result)
{
    // A running transfer (result 1) is measured by fraction(), where a finished command counts
    // whole; a stopped or failed one by doneShare(), the bytes actually done.
    const auto commands = commands_->snapshot();
    // A transfer that ended without success shows what it really moved.
    const double f = result == 1 ? fraction(commands) : TransferFacts::doneShare(commands);
    std::string label;
    if (result == 1) {
        // While running, RemainingTime turns the fraction into the label; otherwise the whole
        // percentage, e.g. 0.294 printed as "29%", goes into the stopped text for result 4, or the
        // plain failed text is used.
        label = RemainingTime::shared().update(f, RemainingTime::Clock::now());
    } else {
        char percent[16];
        std::snprintf(percent, sizeof percent, "%.0f%%", 100 * f);
        label = result == 4 ? Localization::format("cli_progress_stopped_at", {percent}) : Localization::text("cli_progress_failed");
    }
    constexpr int width = 30;
    // Rounded to the nearest of 30 cells: f = 0.29 gives 8.7 + 0.5, so 9 '#' and 21 '-'.
    const int filled = static_cast<int>(f * width + 0.5);  // NOLINT(bugprone-incorrect-roundings): f is never negative
    std::string bar(static_cast<size_t>(filled), '#');
    bar.append(static_cast<size_t>(width - filled), '-');
    auto facts = TransferFacts::of(commands, f);
    // A name set with setName() replaces the file name the commands report.
    if (!name_.empty())
        facts.name = name_;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
    std::string detail;
    // Details appear only when the commands count at least one file; the seconds since start() go
    // into facts.line().
    if (facts.count > 0)
        detail = "  " + (facts.name.empty() ? std::string() : EntryFormat::printable(facts.name) + "  ") + facts.line(seconds);
    out_ << "\r[" << bar << "] " << label << detail << "\033[K" << std::flush;
}

void TransferProgress::finish(int result)
{
    // Only a running progress draws its final state; running_ is cleared first so a queued tick or
    // notice does nothing.
    if (running_) {
        running_ = false;
        next_.cancel();
        TransferRetry::setListener(nullptr);
        draw(result);
        out_ << "\n" << std::flush;
    }
    // The lock stays held while writing, so an entry reported meanwhile waits until both lists are
    // out.
    std::lock_guard lock(skippedMutex_);
    for (const auto& line : skipped_)
        out_ << line << "\n";
    for (const auto& line : kept_)
        out_ << line << "\n";
    out_ << std::flush;
}

}  // namespace tarnwick
