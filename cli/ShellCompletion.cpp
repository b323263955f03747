#include "cli/ShellCompletion.h"

#include "cli/CommandHelp.h"

#include <algorithm>

namespace tarnwick {

std::vector<std::string> ShellCompletion::commands(const std::string& word)
{
    std::vector<std::string> found;
    for (const auto& command : CommandHelp::all())
        if (std::string(command.name).starts_with(word))
            found.emplace_back(command.name);
    for (const char* own : {"cd", "pwd", "exit"})
        if (std::string(own).starts_with(word))
            found.emplace_back(own);
    std::sort(found.begin(), found.end());
    found.erase(std::remove(found.begin(), found.end(), "shell"), found.end());
    return found;
}

std::string ShellCompletion::folderPart(const std::string& word)
{
    const size_t slash = word.rfind('/');
    return slash == std::string::npos ? std::string() : word.substr(0, slash + 1);
}

std::vector<std::string> ShellCompletion::names(const std::string& word, const std::vector<Name>& entries)
{
    const std::string folder = folderPart(word);
    const std::string start = word.substr(folder.size());
    std::vector<std::string> found;
    for (const auto& entry : entries)
        if (entry.name.starts_with(start))
            found.push_back(folder + entry.name + (entry.folder ? "/" : ""));
    std::sort(found.begin(), found.end());
    return found;
}

}  // namespace tarnwick
