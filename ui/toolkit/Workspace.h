#pragma once

#include <memory>
#include <string>

namespace tarnwick {

// Hands files and addresses to the desktop: a file to its default
// application, a web address to the browser, a mailto: address to the mail
// program. Tests install a recorder instead.
class Workspace {
public:
    virtual ~Workspace() = default;
    virtual bool openFile(const std::string& path) = 0;
    virtual bool openURL(const std::string& address) = 0;

    static Workspace& shared();
    static void install(std::shared_ptr<Workspace> workspace);
};

}  // namespace tarnwick
