/*
 * Hands out one writer closure per call, sharing ownership of the log file and its lock, so a
 * writer works from any thread and outlives this MountLog; the error stream must outlive every
 * writer.
 */
#include "mount/MountLog.h"

#include "platform/SystemLog.h"

namespace tarnwick {

MountLog::MountLog(const MountOptions& options, std::ostream& err)
    : level_(options.logLevel), file_(std::make_shared<std::ofstream>()), writing_(std::make_shared<std::mutex>()), err_(&err)
{
    // With no file named, or one that fails to open, is_open() stays false and lines go to err.
    if (!options.logFile.empty())
        file_->open(options.logFile, std::ios::app);
}

MountLog::Writer MountLog::at(Level level) const
{
    static const char* const names[] = {"error", "warning", "info", "debug"};
    // Indexed by the enum's order, error being 0 and debug 3.
    const char* name = names[static_cast<int>(level)];
    // Lines below the level asked for are not written anywhere.
    if (level > level_)
        return [](const std::string&) {};
    return [file = file_, writing = writing_, err = err_, name](const std::string& line) {
        SystemLog::info("mount: %s: %s", name, line.c_str());
        const std::lock_guard lock(*writing);
        if (file->is_open())
            *file << line << std::endl;
        else
            *err << "tarnwick-cli: mount: " << line << std::endl;
    };
}

}  // namespace tarnwick
