/*
 * Keeps local copies of edited files in an area folder. Each kept edit is a folder named by a
 * fresh UUID holding the copy, plus a sibling "<uuid>.record" file with the server-side details as
 * Base64 lines. keep() writes the record before moving the copy in, and undoes both on failure.
 * list() finds edits through their records and rebuilds each folder path from the record's stem.
 * remove() deletes the copy, the folder and the record.
 */
#include "local/KeptEdits.h"

#include "local/APBase64Converter.h"
#include "local/LocalCache.h"
#include "model/Path.h"
#include "platform/UUID.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace tarnwick {

namespace fs = std::filesystem;

namespace {

const char* const recordSuffix = ".record";

// One "key value" line a field, the value in Base64 so that any byte of a
// server name survives.
void writeField(std::ostream& out, const char* key, const std::optional<std::string>& value)
{
    // An absent field writes no line and reads back as no value; an empty one writes "key " and
    // reads back as an empty string.
    if (value)
        out << key << ' ' << APBase64Converter::base64forData(*value) << '\n';
}

std::map<std::string, std::string> readFields(const fs::path& record)
{
    std::map<std::string, std::string> fields;
    std::ifstream in(record);
    for (std::string line; std::getline(in, line);) {
        const auto space = line.find(' ');
        if (space != std::string::npos)
            fields[line.substr(0, space)] = APBase64Converter::base64DataFromString(line.substr(space + 1));
    }
    return fields;
}

std::optional<std::string> field(const std::map<std::string, std::string>& fields, const std::string& key)
{
    auto it = fields.find(key);
    return it == fields.end() ? std::nullopt : std::optional<std::string>(it->second);
}

}  // namespace

KeptEdits::KeptEdits(std::string area) : area_(std::move(area)) {}

KeptEdits KeptEdits::inTemporaryArea()
{
    return KeptEdits((fs::path(Path::temporaryDirectory()) / LocalCache::kKeptEditsCategory).string());
}

bool KeptEdits::keep(const std::string& copy, const std::string& uk, const std::string& serverPath, const std::optional<std::string>& timestamp,
                     const std::optional<std::string>& editpermission)
{
    std::error_code error;
    const std::string id = createUUID();
    const fs::path folder = fs::path(area_) / id;
    // create_directories returns false both on error and when the folder already exists, so a
    // reused UUID also fails.
    if (!fs::create_directories(folder, error))
        return false;
    const fs::path record = fs::path(area_) / (id + recordSuffix);
    {
        std::ofstream out(record, std::ios::trunc);
        writeField(out, "uk", uk);
        writeField(out, "serverPath", serverPath);
        writeField(out, "timestamp", timestamp);
        writeField(out, "editpermission", editpermission);
        out.close();
        if (!out) {
            // The folder is still empty here, so remove deletes it along with the record.
            fs::remove(record, error);
            fs::remove(folder, error);
            return false;
        }
    }
    fs::rename(copy, folder / fs::path(copy).filename(), error);
    if (error) {
        fs::remove(record, error);
        fs::remove(folder, error);
        return false;
    }
    return true;
}

std::vector<KeptEdits::Edit> KeptEdits::list() const
{
    std::vector<std::pair<fs::file_time_type, Edit>> found;
    std::error_code error;
    for (fs::directory_iterator it(area_, error); !error && it != fs::directory_iterator(); it.increment(error)) {
        const fs::path record = it->path();
        if (record.extension() != recordSuffix)
            continue;
        Edit edit;
        edit.folder = (record.parent_path() / record.stem()).string();
        std::error_code inner;
        for (fs::directory_iterator copy(edit.folder, inner); !inner && copy != fs::directory_iterator(); copy.increment(inner))
            edit.copy = copy->path().string();
        const auto fields = readFields(record);
        edit.uk = field(fields, "uk").value_or("");
        edit.serverPath = field(fields, "serverPath").value_or("");
        edit.timestamp = field(fields, "timestamp");
        edit.editpermission = field(fields, "editpermission");
        // Edits without a copy or without a uk are skipped but not deleted.
        if (edit.copy.empty() || edit.uk.empty())
            continue;
        // A record whose write time cannot be read gets file_time_type::min() and sorts first.
        found.emplace_back(fs::last_write_time(record, inner), std::move(edit));
    }
    // Oldest record first; stable_sort keeps directory order among equal times.
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Edit> edits;
    for (auto& [when, edit] : found)
        edits.push_back(std::move(edit));
    return edits;
}

void KeptEdits::remove(const Edit& edit)
{
    std::error_code error;
    if (!edit.copy.empty())
        LocalCache::removeCopy(edit.copy);
    // Errors are ignored, so removing an edit that is partly gone still clears what remains.
    fs::remove_all(edit.folder, error);
    fs::remove(edit.folder + recordSuffix, error);
}

}  // namespace tarnwick
