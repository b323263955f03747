/*
 * Holds the Workspace that shared returns, creating a QtWorkspace on first use unless install
 * filled the slot first.
 */
#include "ui/toolkit/Workspace.h"

#include "ui/toolkit/QtWorkspace.h"

namespace tarnwick {

namespace {

std::shared_ptr<Workspace>& slot()
{
    static std::shared_ptr<Workspace> installed;
    return installed;
}

}  // namespace

Workspace& Workspace::shared()
{
    if (!slot())
        slot() = std::make_shared<QtWorkspace>();
    return *slot();
}

void Workspace::install(std::shared_ptr<Workspace> workspace)
{
    slot() = std::move(workspace);
}

}  // namespace tarnwick
