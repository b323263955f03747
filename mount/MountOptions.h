#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick {

// What `tarnwick-cli mount` was told, with the defaults a user gets
// without saying anything.
struct MountOptions {
    // What the local cache keeps: nothing (reads and writes go straight
    // through), the files being written, or also what was read.
    enum class CacheMode { off, writes, full };
    enum class LogLevel { error, warning, info, debug };

    std::string mountPoint;
    CacheMode cacheMode = CacheMode::writes;
    std::uint64_t cacheMaxSize = 10ull << 30;
    std::chrono::milliseconds cacheMaxAge{3'600'000};
    std::string cacheDir;
    std::chrono::milliseconds dirCacheTime{30'000};
    std::chrono::milliseconds writeBack{2'000};
    // How far ahead of a reader going on in order its file is fetched; 0
    // fetches only what is asked for.
    std::uint64_t readAhead = 8 << 20;
    bool readOnly = false;
    bool allowOther = false;
    bool editPermission = false;
    unsigned uid = 0;
    unsigned gid = 0;
    unsigned umask = 022;
    std::string logFile;
    LogLevel logLevel = LogLevel::info;

    // Takes the words after "mount"; nothing, with `problem` set, when a
    // word is not understood or a value is malformed.
    static std::optional<MountOptions> parse(const std::vector<std::string>& words, std::string& problem);
    // "30s", "2m", "1h", "500ms" or plain seconds.
    static std::optional<std::chrono::milliseconds> duration(const std::string& text);
    // "8M", "512K", "1G" (binary units) or plain bytes.
    static std::optional<std::uint64_t> size(const std::string& text);
};

}  // namespace tarnwick
