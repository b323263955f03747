#include "storage/TransferFacts.h"

#include "app/AppDataManager.h"
#include "platform/Localization.h"

#include <filesystem>

namespace tarnwick {

TransferFacts TransferFacts::of(const std::vector<Command>& commands, double fraction)
{
    TransferFacts facts;
    facts.count = commands.size();
    if (commands.empty())
        return facts;
    // The file under way: the first one not finished (the last once all are).
    size_t current = commands.size() - 1;
    for (size_t i = 0; i < commands.size(); ++i)
        if (commands[i]->commandRes.load() == 0) {
            current = i;
            break;
        }
    facts.current = current + 1;
    std::uint64_t total = 0;
    for (const auto& command : commands)
        total += command->totleFileSize.load();
    facts.total = static_cast<std::int64_t>(total);
    facts.done = static_cast<std::int64_t>(fraction * static_cast<double>(total));
    // The name the user knows the file by: the entry's own where the command
    // has one (a download may be saved under another name), else its local file.
    const auto& command = *commands[current];
    const auto& in = command.inputParameter;
    std::string path = in ? in->displayName : std::string();
    if (path.empty())
        path = command.localpath.value_or(in ? in->localFileName : std::string());
    facts.name = std::filesystem::path(path).filename().string();
    return facts;
}

std::string TransferFacts::line(double secondsSinceStart) const
{
    std::string text = Localization::format("progress_count", {std::to_string(current), std::to_string(count)}) + "  ·  " +
                       Localization::format("progress_bytes", {AppDataManager::formatFileSize(done), AppDataManager::formatFileSize(total)});
    if (secondsSinceStart >= 1 && done > 0)
        text +=
            "  ·  " + Localization::format("progress_speed", {AppDataManager::formatFileSize(static_cast<std::int64_t>(done / secondsSinceStart))});
    return text;
}

double TransferFacts::doneShare(const std::vector<Command>& commands)
{
    double total = 0;
    double done = 0;
    for (const auto& command : commands) {
        const auto size = static_cast<double>(command->totleFileSize.load());
        total += size;
        const float progress = command->progress.load();
        if (command->commandRes.load() == 1)
            done += size;
        else if (progress > 0 && progress <= 1)
            done += progress * size;
    }
    return total == 0 ? 0.0 : done / total;
}

}  // namespace tarnwick
