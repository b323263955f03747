/*
 * Collects, under one mutex, what a folder download's walk reports from its worker thread, and
 * hands out copies or counts. replace() adds a line and counts it, so lines() holds added and
 * replaced lines in arrival order, while same() only counts.
 */
#include "cli/TreeLines.h"

namespace tarnwick {

void TreeLines::add(const std::string& line)
{
    std::lock_guard lock(mutex_);
    lines_.push_back(line);
}

void TreeLines::replace(const std::string& line)
{
    std::lock_guard lock(mutex_);
    lines_.push_back(line);
    ++replaced_;
}

void TreeLines::same()
{
    std::lock_guard lock(mutex_);
    ++same_;
}

void TreeLines::inTheWay(const std::string& line)
{
    std::lock_guard lock(mutex_);
    blocked_.push_back(line);
}

// A copy, so the caller can read it while the walk goes on.
std::vector<std::string> TreeLines::lines() const
{
    std::lock_guard lock(mutex_);
    return lines_;
}

std::size_t TreeLines::sameCount() const
{
    std::lock_guard lock(mutex_);
    return same_;
}

std::size_t TreeLines::replaceCount() const
{
    std::lock_guard lock(mutex_);
    return replaced_;
}

std::vector<std::string> TreeLines::blocked() const
{
    std::lock_guard lock(mutex_);
    return blocked_;
}

}  // namespace tarnwick
