#pragma once

#include <chrono>
#include <cstddef>
#include <string>

namespace tarnwick {

// How a transfer of the file window ended, for those who tell the user
// about it once the window no longer shows it.
struct TransferEnd {
    bool download = true;
    // The storage operation's result: 1 done, 4 stopped by the user, else failed.
    int result = 1;
    // What the user knows the transfer by: the file or folder, or the first
    // of several.
    std::string name;
    std::size_t count = 1;
    // Where a finished download lies on disk, to be shown in its folder;
    // empty where there is nothing to show (a file opened from the cache).
    std::string shown;
    std::chrono::steady_clock::duration took{};
};

}  // namespace tarnwick
