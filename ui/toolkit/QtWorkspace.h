/*
 * Declares the Workspace that hands files and addresses to the desktop through Qt.
 */
#pragma once

#include "ui/toolkit/Workspace.h"

namespace tarnwick {

class QtWorkspace final : public Workspace {
public:
    bool openFile(const std::string& path) override;
    bool openURL(const std::string& address) override;
};

}  // namespace tarnwick
