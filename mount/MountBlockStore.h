#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <string>

namespace tarnwick {

// What a mount in full cache mode keeps of the files it read: one sparse
// file for each version of a service file, with the ranges of it that are
// there. A copy is used while it is younger than the age limit and its
// version is the listed one; past the size limit, copies no reader has open
// go, the least recently used first. Calls come from one thread.
class MountBlockStore {
public:
    using Clock = std::chrono::steady_clock;

    MountBlockStore(std::string dir, std::uint64_t maxSize, Clock::duration maxAge);
    ~MountBlockStore();
    MountBlockStore(const MountBlockStore&) = delete;
    MountBlockStore& operator=(const MountBlockStore&) = delete;

    // Opens the copy of `key` in `version`, `total` bytes long, for a
    // reader: a descriptor the caller closes, or -1, and in `id` the copy
    // the calls below name. A copy of another version, or too old, is
    // started anew; its readers keep the old one until they close it.
    int open(const std::string& key, const std::string& version, std::uint64_t total, std::uint64_t& id);
    // Whether a reader opening `key` in `version` would find all of it.
    bool holdsWhole(const std::string& key, const std::string& version, std::uint64_t total) const;
    // Whether [offset, offset + length) of the copy is there.
    bool has(std::uint64_t id, std::uint64_t offset, std::uint64_t length) const;
    // [offset, offset + length) was written into the copy.
    void add(std::uint64_t id, std::uint64_t offset, std::uint64_t length);
    // The whole of the copy, read from `from`, a whole copy of the same
    // version; false when it could not be written.
    bool fill(std::uint64_t id, int from);
    // A reader of the copy is done with it; copies past the limits go.
    void close(std::uint64_t id);
    // The bytes kept, all copies together.
    std::uint64_t used() const;

private:
    struct Copy {
        std::string key;
        std::string version;
        std::string file;
        std::uint64_t total = 0;
        // Where each stretch present begins, to where it ends; touching
        // stretches are one.
        std::map<std::uint64_t, std::uint64_t> ranges;
        Clock::time_point made;
        Clock::time_point used;
        int opens = 0;
    };

    void drop(std::map<std::uint64_t, Copy>::iterator copy);
    void evict();
    static std::uint64_t bytesOf(const Copy& copy);

    std::string dir_;
    std::uint64_t maxSize_;
    Clock::duration maxAge_;
    std::map<std::uint64_t, Copy> copies_;
    // The copy a new reader of each key gets.
    std::map<std::string, std::uint64_t> current_;
    std::uint64_t counter_ = 0;
};

}  // namespace tarnwick
