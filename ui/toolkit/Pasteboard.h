#pragma once

#include <memory>
#include <string>

namespace tarnwick {

// The general pasteboard, plain UTF-8 text. The windows reach it only through
// here, so a test can put a recorder in its place.
class Pasteboard {
public:
    virtual ~Pasteboard() = default;
    // Replaces the pasteboard's contents with the text.
    virtual void setString(const std::string& text) = 0;
    virtual std::string string() const = 0;

    // The clipboard of the desktop unless another was installed.
    static Pasteboard& general();
    static void install(std::shared_ptr<Pasteboard> pasteboard);
};

}  // namespace tarnwick
