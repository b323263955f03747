#pragma once

#include <string>
#include <vector>

namespace tarnwick {

// Names beginning with "." are never shown by a listing, so an entry given
// such a name would vanish from the user's view: the command line refuses
// to make one and names what a folder upload leaves out.
class HiddenNames {
public:
    static bool isHidden(const std::string& name);
    // Why such a name is refused or left out, for a message.
    static std::string reason();
    // The entries below `folder` that a folder upload leaves out for their
    // names, as paths beginning with `folder`. Folders reached through a
    // link are not entered, as the upload does not enter them.
    static std::vector<std::string> below(const std::string& folder);
};

}  // namespace tarnwick
