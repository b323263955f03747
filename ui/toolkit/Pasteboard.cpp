/*
 * Holds one process-wide pasteboard, made lazily from Qt's clipboard unless a test installed
 * another.
 */
#include "ui/toolkit/Pasteboard.h"

#include "ui/toolkit/QtPasteboard.h"

namespace tarnwick {

namespace {

std::shared_ptr<Pasteboard>& slot()
{
    static std::shared_ptr<Pasteboard> installed;
    return installed;
}

}  // namespace

Pasteboard& Pasteboard::general()
{
    if (!slot())
        slot() = std::make_shared<QtPasteboard>();
    return *slot();
}

void Pasteboard::install(std::shared_ptr<Pasteboard> pasteboard)
{
    // Installing null clears the slot, so the next general() call creates a fresh Qt pasteboard.
    slot() = std::move(pasteboard);
}

}  // namespace tarnwick
