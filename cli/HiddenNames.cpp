/*
 * Finds the dot-named entries a folder upload skips by walking the folder tree recursively,
 * collecting hidden names without descending into them.
 */
#include "cli/HiddenNames.h"

#include "platform/Localization.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace tarnwick {

namespace fs = std::filesystem;

bool HiddenNames::isHidden(const std::string& name)
{
    return !name.empty() && name[0] == '.';
}

std::string HiddenNames::reason()
{
    return Localization::text("cli_hidden_name_reason");
}

std::vector<std::string> HiddenNames::below(const std::string& folder)
{
    std::vector<std::string> found;
    std::error_code error;
    std::vector<fs::directory_entry> items;
    // An error while listing ends the walk of this folder, keeping the entries read so far.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        items.push_back(*it);
    // Sorting by path gives the same result from run to run, whatever order the file system lists
    // in.
    std::sort(items.begin(), items.end(), [](const auto& a, const auto& b) { return a.path() < b.path(); });
    for (const auto& item : items) {
        if (isHidden(item.path().filename().string())) {
            found.push_back(item.path().string());
            continue;
        }
        std::error_code kindError;
        // A link, or an entry whose type cannot be read, is not entered.
        if (item.is_symlink(kindError) || !item.is_directory(kindError))
            continue;
        auto inner = below(item.path().string());
        found.insert(found.end(), inner.begin(), inner.end());
    }
    return found;
}

}  // namespace tarnwick
