// Drives the executor against the reference service for the transfer
// benchmarks: one upload or download, timed, with the peak memory it took.
//
//   bench_engine_transfer STORAGE AUTH COMPANY USER PASSWORD authorization
//   bench_engine_transfer STORAGE AUTH COMPANY USER PASSWORD upload LOCAL REMOTE
//   bench_engine_transfer STORAGE AUTH COMPANY USER PASSWORD download REMOTE LOCAL SIZE
#include "engine/CloudService.h"
#include "engine/CommandFactory.h"
#include "protocol/CredentialString.h"
#include "protocol/RestStorageServiceAdaptor.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

using namespace tarnwick;

namespace {

// Returns the number after a /proc/self/status field, e.g. "VmRSS:   20480 kB" gives 20480. stol
// skips the spaces and stops at " kB". A field that is not found gives 0.
long statusKiB(const char* field)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field, 0) == 0)
            return std::stol(line.substr(std::string(field).size()));
    return 0;
}

// Always returns 1, the process's exit status. `code` is only printed, and usage errors pass 0.
int fail(const char* what, int code)
{
    std::fprintf(stderr, "%s failed with %d\n", what, code);
    return 1;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 7)
        return fail("usage", 0);
    auto config = std::make_shared<StorageServiceConfig>();
    config->connectUrl = argv[1];
    const std::string auth = argv[2];
    config->loginIP = "127.0.0.1";
    config->loginPort = std::stoi(auth.substr(auth.rfind(':') + 1));
    // The application's settings unless the run names others.
    config->transfers = std::getenv("TARNWICK_TRANSFERS") ? std::atoi(std::getenv("TARNWICK_TRANSFERS")) : 4;
    config->retries = 3;
    auto adaptor = std::make_shared<RestStorageServiceAdaptor>(config);
    CloudService service(adaptor);

    auto connect = CommandFactory::makeConnectCommand();
    // Connect must succeed before login; a commandRes of 1 means success for every command here.
    service.doCommand(1, connect);
    if (connect->commandRes != 1)
        return fail("connect", connect->commandRes);
    // The fourth part is a fixed device identifier, so each run signs in as the same device.
    auto login = CommandFactory::makeLoginCommand(CredentialString::join({argv[3], argv[4], argv[5], "dc09" + std::string(32, 'B')}));
    service.doCommand(1, login);
    if (login->commandRes != 1)
        return fail("login", login->commandRes);

    const std::string mode = argv[6];
    if (mode == "authorization") {
        // Prints the session's authorization and exits before any transfer is timed.
        std::printf("%s\n", config->adapterInfo->acountInfo().authorization().c_str());
        return 0;
    }

    CommandFactory::Command command;
    if (mode == "upload" && argc >= 9) {
        // Both factories take the local path first, so upload passes argv[7], argv[8] and download
        // passes argv[8], argv[7].
        command = CommandFactory::makePutCommand(argv[7], argv[8], nullptr);
        command->postOrPut = 1;
    } else if (mode == "download" && argc >= 10) {
        command = CommandFactory::makeGetCommand(argv[8], argv[7], std::make_shared<std::string>());
        // SIZE is passed as the expected total size of the download.
        command->inputParameter->cmdOption = std::make_shared<Dictionary>(Dictionary{{"totalSize", std::stoll(argv[9])}});
    } else {
        return fail("usage", 0);
    }
    command->applicationType = "file";

    // VmHWM is the peak resident size over the process's whole life, so it also covers any peak
    // during login. Example: idle 20480 KiB and a peak of 71680 KiB print 50.0.
    const long idle = statusKiB("VmRSS:");
    const auto started = std::chrono::steady_clock::now();
    // The time measured is the length of this call only; setup and login are not counted.
    service.doCommand(1, command);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
    if (command->commandRes != 1)
        return fail(mode.c_str(), command->commandRes);
    std::printf("seconds=%.3f peak_above_idle_mib=%.1f\n", took.count(), (statusKiB("VmHWM:") - idle) / 1024.0);
    return 0;
}
