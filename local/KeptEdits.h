#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tarnwick {

// Edits to opened files that had not reached the service when the user
// signed out or quit and chose to keep them. Each lives in a folder of its
// own, the copy under its own name, beside a record of the server file and
// the version the edit was made on, until a later sign-in sends or discards
// it.
class KeptEdits {
public:
    struct Edit {
        std::string folder;
        std::string copy;
        std::string uk;
        std::string serverPath;
        std::optional<std::string> timestamp;
        std::optional<std::string> editpermission;
    };

    explicit KeptEdits(std::string area);
    // The kept-edits category of the temporary area.
    static KeptEdits inTemporaryArea();

    // Moves `copy` in; false, with the copy left where it was, when it
    // cannot be kept.
    bool keep(const std::string& copy, const std::string& uk, const std::string& serverPath, const std::optional<std::string>& timestamp,
              const std::optional<std::string>& editpermission);
    // Oldest first; a record whose copy is missing is left out.
    std::vector<Edit> list() const;
    static void remove(const Edit& edit);

private:
    std::string area_;
};

}  // namespace tarnwick
