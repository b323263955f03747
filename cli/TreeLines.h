#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

namespace tarnwick {

// What a folder download's walk tells about the local files it meets, from
// its worker thread: the lines of a dry run, the files that already match,
// and the places where something other than a file is in the way.
class TreeLines {
public:
    void add(const std::string& line);
    // A line for a local file the download would fetch over.
    void replace(const std::string& line);
    void same();
    void inTheWay(const std::string& line);

    std::vector<std::string> lines() const;
    std::size_t sameCount() const;
    std::size_t replaceCount() const;
    std::vector<std::string> blocked() const;

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
    std::size_t same_ = 0;
    std::size_t replaced_ = 0;
    std::vector<std::string> blocked_;
};

}  // namespace tarnwick
