#pragma once

#include "engine/CloudServiceCommand.h"

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace tarnwick {

// The files of a selection or folder tree, transferred several at once.
// Commands start in list order; a command that makes a folder finishes
// before any later one starts, so a folder is there before its contents.
// The first command to fail decides the result and no further command
// starts; those already running end by themselves, or at once when the
// failure was the stop button. Commands never started keep result 0.
class TransferBatch {
public:
    using Command = std::shared_ptr<CloudServiceCommand>;
    using Runner = std::function<void(const Command&)>;
    using Predicate = std::function<bool(const Command&)>;

    // `run` performs one command on the calling worker; `ended`, when given,
    // hears of each command once it is over, one call at a time.
    TransferBatch(Runner run, Runner ended, Predicate makesFolder);

    // The result of the batch: 1, or that of its first failure.
    int run(const std::vector<Command>& commands, int transfers);

private:
    void work();
    // The next command to start, or false when none may start any more.
    bool claim(std::size_t& index);
    void finished(std::size_t index);
    // Keeps the stop flag raised while commands still run after a stop, so
    // that each of them, even between two exchanges, ends within a slice.
    void waitForWorkers(std::size_t workers);

    Runner run_;
    Runner ended_;
    Predicate makesFolder_;
    std::vector<Command> commands_;

    std::mutex mutex_;
    // Heard by workers waiting for a folder to be made.
    std::condition_variable changed_;
    // Heard by the caller: a worker ended or the batch failed. Kept apart
    // from changed_ so that a command ending does not wake the caller for
    // nothing with each file.
    std::condition_variable settled_;
    std::mutex endedMutex_;
    std::size_t next_ = 0;
    std::size_t running_ = 0;
    std::size_t foldersRunning_ = 0;
    std::size_t workersDone_ = 0;
    int result_ = 1;
};

}  // namespace tarnwick
