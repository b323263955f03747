// bench_http_get_1g URL SIZE: fetches SIZE bytes of URL as ranged GETs of
// 1 MiB through ASIHTTPRequest, one after another on kept-alive
// connections, as the download path reads a large file. Each body is
// dropped once received. Prints the seconds, the requests, the
// connections the server's keep-alive allowed us to reuse, and the peak
// resident memory above the idle size.
#include "http/ASIHTTPRequest.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>

namespace {

// A "VmRSS" / "VmHWM" figure of this process in KiB.
long statusKiB(const std::string& field)
{
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind(field + ":", 0) == 0)
            return std::atol(line.c_str() + field.size() + 1);
    return -1;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s URL SIZE\n", argv[0]);
        return 2;
    }
    using tarnwick::ASIHTTPRequest;
    const std::string url = argv[1];
    const std::uint64_t size = std::strtoull(argv[2], nullptr, 10);
    constexpr std::uint64_t chunk = 1024 * 1024;

    // Idle: the program and its libraries loaded, libcurl set up.
    ASIHTTPRequest::requestWithURL(url);
    const long idleKiB = statusKiB("VmRSS");

    std::set<std::uint64_t> connections;
    int requests = 0;
    const auto start = std::chrono::steady_clock::now();
    for (std::uint64_t offset = 0; offset < size; offset += chunk) {
        const std::uint64_t last = std::min(offset + chunk, size) - 1;
        auto request = ASIHTTPRequest::requestWithURL(url);
        request->addRequestHeader("Range", "bytes=" + std::to_string(offset) + "-" + std::to_string(last));
        request->setOffset(offset);
        request->setTotalSize(size);
        request->startSynchronous();
        ++requests;
        connections.insert(request->connectionId());
        if (request->error() || request->responseStatusCode() != 206 || request->totalBytesRead() != last - offset + 1) {
            std::fprintf(stderr, "request %d failed: status %d, %llu bytes, %s\n", requests, request->responseStatusCode(),
                         static_cast<unsigned long long>(request->totalBytesRead()),
                         request->error() ? request->error()->description.c_str() : "no error");
            return 1;
        }
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    const long peakKiB = statusKiB("VmHWM");
    std::printf("seconds=%.4f requests=%d connections=%zu idle_kib=%ld peak_kib=%ld peak_above_idle_kib=%ld\n", took.count(), requests,
                connections.size(), idleKiB, peakKiB, peakKiB - idleKiB);
    return 0;
}
