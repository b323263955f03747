#pragma once

#include <string>

namespace tarnwick {

// Scaled-down pictures of stored image files.
class Thumbnailer {
public:
    // JPEG bytes of the image fitted into width x height; empty when the
    // file is not a picture.
    static std::string scaled(const std::string& file, int width, int height);
};

}  // namespace tarnwick
