// Loads arbitrary bytes as the configuration file, then checks that what a
// save would write loads back to the same record.
#include "local/ConfigInfo.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// The file each input is written to, set once before any input runs.
std::filesystem::path configFile;

}  // namespace

// Runs once per process: a new temporary folder becomes XDG_DATA_HOME, and the configuration's
// folder is made beneath it.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    char folder[] = "/tmp/fuzz_config_load.XXXXXX";
    if (!::mkdtemp(folder))
        std::abort();
    ::setenv("XDG_DATA_HOME", folder, 1);
    configFile = std::filesystem::path(folder) / "tarnwick" / "tmp" / "do_not_delete_config" / "ConfigInfo.xml";
    std::filesystem::create_directories(configFile.parent_path());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    {
        // The inner scope closes the stream, so the bytes are on disk before load() reads them.
        std::ofstream out(configFile, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    tarnwick::ConfigInfo loaded;
    loaded.load();
    (void)loaded.userPass();
    (void)loaded.description();

    const std::string written = loaded.xmlData();
    tarnwick::ConfigInfo reread;
    // A failed load or a changed second serialization aborts, which the fuzzer reports as a crash,
    // with the text printed first.
    if (!reread.loadXmlData(written)) {
        std::fprintf(stderr, "a saved configuration does not load:\n%s\n", written.c_str());
        std::abort();
    }
    // Compared with the first serialization, not the input, since arbitrary bytes need not be in
    // the form a save writes.
    if (reread.xmlData() != written) {
        std::fprintf(stderr, "a saved configuration changes when loaded again:\n%s\n---\n%s\n", written.c_str(), reread.xmlData().c_str());
        std::abort();
    }
    return 0;
}
