#pragma once

#include <filesystem>
#include <string>

namespace tarnwick::test {

// A fresh folder below the system's temporary directory, removed afterwards.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// A TCP port on 127.0.0.1 that nothing listened on a moment ago.
int freePort();

// Reads a whole file; writes a whole file.
std::string readFile(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, const std::string& content);
// `size` bytes that look random and are the same for the same seed.
std::string bytesOf(size_t size, unsigned seed);

}  // namespace tarnwick::test
