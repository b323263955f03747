#pragma once

#include "platform/Dictionary.h"

#include <memory>
#include <string>

namespace tarnwick {

// An error object: a domain, a code, a text, and optionally what caused it.
struct Error {
    std::string domain;
    int code = 0;
    std::string description;
    Dictionary userInfo;
    std::shared_ptr<const Error> underlying;

    bool operator==(const Error& other) const { return domain == other.domain && code == other.code && description == other.description; }
};

}  // namespace tarnwick
