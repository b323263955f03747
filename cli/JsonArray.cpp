/*
 * Writes "[" before the first value and a comma before each later one.
 */
#include "cli/JsonArray.h"

namespace tarnwick {

void JsonArray::add(const std::string& value)
{
    out_ << (any_ ? ",\n" : "[\n") << value;
    any_ = true;
}

void JsonArray::close()
{
    out_ << (any_ ? "\n]\n" : "[]\n");
}

}  // namespace tarnwick
