#pragma once

#include "model/fileInformation.h"

#include <cstddef>
#include <string>

namespace tarnwick {

// A child element of a listing's "Contents" and how it fills the entry. The
// first child of a name counts, so each is applied at most once per entry.
struct ListingField {
    const char* element;
    // Takes the text, which a text field keeps as it is.
    void (*apply)(fileInformation::Filling&, std::string&&);

    static constexpr std::size_t count = 30;
    // The field an element of this name fills, or null.
    static const ListingField* named(const char* name);
    // Its place among the fields, below count.
    std::size_t index() const;
};

}  // namespace tarnwick
