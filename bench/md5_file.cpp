// bench_md5_file PATH: the MD5 of one file through Digest::fileMD5, as the
// upload path computes it; prints the digest and the seconds it took.
#include "local/Digest.h"

#include <chrono>
#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s PATH\n", argv[0]);
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    const auto digest = tarnwick::Digest::fileMD5(argv[1]);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    if (!digest) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    std::printf("%s %.6f\n", digest->c_str(), took.count());
    return 0;
}
