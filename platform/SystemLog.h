#pragma once

#include <string>

namespace tarnwick {

// The system log: syslog(3) under the ident "tarnwick", or standard error
// when TARNWICK_LOG=stderr (tests and the command line read it there).
class SystemLog {
public:
    // False when nothing would receive a line (no TARNWICK_LOG=stderr and no
    // system log socket), so callers can skip building costly texts.
    static bool enabled();
    static void info(const char* format, ...) __attribute__((format(printf, 1, 2)));
    static void error(const char* format, ...) __attribute__((format(printf, 1, 2)));
    static void write(int priority, const std::string& text);
};

}  // namespace tarnwick
