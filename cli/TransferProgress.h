#pragma once

#include "platform/DelayedCall.h"
#include "storage/CommandList.h"
#include "storage/CommandProgressObserver.h"
#include "storage/RemainingTime.h"

#include <memory>
#include <mutex>
#include <ostream>
#include <vector>

namespace tarnwick {

// The progress line of one transfer on standard error: the commands of the
// transfer are read four times a second on the main queue and drawn as a
// bar with the percentage, the remaining time, the file under way, the
// count, the bytes and the speed.
class TransferProgress final : public CommandProgressObserver, public std::enable_shared_from_this<TransferProgress> {
public:
    using Command = std::shared_ptr<CloudServiceCommand>;

    // Nothing is drawn unless `visible` (standard error is a terminal, or
    // --progress asked for it).
    TransferProgress(bool visible, std::ostream& out);
    ~TransferProgress() override;

    // The list a folder download fills; commands added here count too.
    const std::shared_ptr<CommandList>& commands() const { return commands_; }
    void add(const Command& command);

    void observeValueForKeyPath(const std::string&, const std::shared_ptr<CloudServiceCommand>&, double, const std::string&) override {}
    // Counts the entry; finish() names it on the stream.
    void skippedEntry(const std::string& localFolder, const std::string& name) override;
    std::size_t skipped() const;
    // Counts the local file; finish() names it on the stream.
    void keptEntry(const std::string& localPath) override;
    std::size_t kept() const;
    // The name shown while the commands do not tell their file's.
    void setName(std::string name) { name_ = std::move(name); }
    void start();
    // Draws the final state and leaves the line: "stopped at 29%" for a
    // stopped transfer (result 4), "failed" for another failed one.
    void finish(int result = 1);

    // Done over total of the commands' sizes; a finished command counts whole.
    static double fraction(const std::vector<Command>& commands);

private:
    void draw(int result);
    // One line for a pause before another try, above the progress line.
    void sayRetry(int seconds, int result);
    void schedule();
    bool visible_;
    std::ostream& out_;
    std::shared_ptr<CommandList> commands_ = std::make_shared<CommandList>();
    DelayedCall next_;
    bool running_ = false;
    std::chrono::steady_clock::time_point started_;
    std::string name_;
    mutable std::mutex skippedMutex_;
    std::vector<std::string> skipped_;
    std::vector<std::string> kept_;
};

}  // namespace tarnwick
