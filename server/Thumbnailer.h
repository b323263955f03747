#pragma once

#include <string>

namespace tarnwick {

// Scaled-down pictures of stored image files.
class Thumbnailer {
public:
    // JPEG bytes of the image fitted into width x height; empty when the
    // file is not a PNG, JPEG, GIF or BMP picture (told by its first bytes,
    // whatever its name) or holds more than 25 million pixels.
    static std::string scaled(const std::string& file, int width, int height);
};

}  // namespace tarnwick
