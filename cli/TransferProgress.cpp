#include "cli/TransferProgress.h"

#include "cli/EntryFormat.h"
#include "engine/CloudServiceCommand.h"
#include "platform/MainQueue.h"

namespace tarnwick {

TransferProgress::TransferProgress(bool visible, std::ostream& out) : visible_(visible), out_(out) {}

TransferProgress::~TransferProgress()
{
    next_.cancel();
}

void TransferProgress::skippedEntry(const std::string& localFolder, const std::string& name)
{
    std::lock_guard lock(skippedMutex_);
    skipped_.push_back("tarnwick-cli: skipped \"" + EntryFormat::printable(name) + "\" in " + EntryFormat::printable(localFolder) +
                       ": the name cannot be a local file name");
}

std::size_t TransferProgress::skipped() const
{
    std::lock_guard lock(skippedMutex_);
    return skipped_.size();
}

void TransferProgress::keptEntry(const std::string& localPath)
{
    std::lock_guard lock(skippedMutex_);
    kept_.push_back("tarnwick-cli: kept " + EntryFormat::printable(localPath) + ", not replaced");
}

std::size_t TransferProgress::kept() const
{
    std::lock_guard lock(skippedMutex_);
    return kept_.size();
}

void TransferProgress::add(const Command& command)
{
    if (command)
        commands_->append(command);
}

double TransferProgress::fraction(const std::vector<Command>& commands)
{
    return RemainingTime::fraction(commands);
}

void TransferProgress::start()
{
    if (!visible_ || running_)
        return;
    running_ = true;
    schedule();
}

void TransferProgress::schedule()
{
    std::weak_ptr<TransferProgress> weak = weak_from_this();
    next_ = MainQueue::shared().after(std::chrono::milliseconds(250), [weak] {
        if (auto self = weak.lock(); self && self->running_) {
            self->draw();
            self->schedule();
        }
    });
}

void TransferProgress::draw()
{
    const double f = fraction(commands_->snapshot());
    const std::string label = RemainingTime::shared().update(f, RemainingTime::Clock::now());
    constexpr int width = 30;
    const int filled = static_cast<int>(f * width + 0.5);  // NOLINT(bugprone-incorrect-roundings): f is never negative
    std::string bar(static_cast<size_t>(filled), '#');
    bar.append(static_cast<size_t>(width - filled), '-');
    out_ << "\r[" << bar << "] " << label << "\033[K" << std::flush;
}

void TransferProgress::finish()
{
    if (running_) {
        running_ = false;
        next_.cancel();
        draw();
        out_ << "\n" << std::flush;
    }
    std::lock_guard lock(skippedMutex_);
    for (const auto& line : skipped_)
        out_ << line << "\n";
    for (const auto& line : kept_)
        out_ << line << "\n";
    out_ << std::flush;
}

}  // namespace tarnwick
