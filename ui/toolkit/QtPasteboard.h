/*
 * Declares the Qt implementation of Pasteboard, backed by the desktop clipboard.
 */
#pragma once

#include "ui/toolkit/Pasteboard.h"

namespace tarnwick {

class QtPasteboard final : public Pasteboard {
public:
    void setString(const std::string& text) override;
    std::string string() const override;
};

}  // namespace tarnwick
