#pragma once

namespace tarnwick {

// Text encodings a reply body can be read in. Replies naming another
// charset fall back to the request's default.
enum class Encoding { Latin1, UTF8 };

}  // namespace tarnwick
