/*
 * Keeps one process-wide log sink behind a mutex, with standard error as the fallback. It also
 * implements the placeholder filling that formatMessage drives: formatInto consumes the pattern up
 * to and including each argument's placeholder, and finishInto copies what remains.
 */
#include "host/VLMLog.h"

#include <unistd.h>

#include <cstdio>
#include <mutex>

namespace velmora {
namespace {

std::mutex& sinkMutex() {
    static std::mutex m;
    return m;
}

LogSink& currentSink() {
    static LogSink sink;
    return sink;
}

void writeToStderr(std::string_view line) {
    std::fprintf(stderr, "velmora[%d] %.*s\n", static_cast<int>(getpid()),
                 static_cast<int>(line.size()), line.data());
}

}  // namespace

void VLMLog(std::string_view line) {
    std::lock_guard lock(sinkMutex());
    // The sink is called with the lock held, so it must not call VLMLog or setLogSink itself.
    if (currentSink()) currentSink()(line);
    else writeToStderr(line);
}

LogSink setLogSink(LogSink sink) {
    std::lock_guard lock(sinkMutex());
    LogSink previous = std::move(currentSink());
    currentSink() = std::move(sink);
    return previous;
}

namespace detail {

std::string logText(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%f", v);
    return buf;
}

// Copies the pattern up to the next placeholder, then the argument.
void formatInto(std::string& out, std::string_view& pattern, const std::string& arg) {
    while (!pattern.empty()) {
        size_t pos = pattern.find('%');
        // With no placeholder left, or a % as the last character, the rest is copied and the
        // pattern emptied, so later arguments are dropped.
        if (pos == std::string_view::npos || pos + 1 >= pattern.size()) {
            out.append(pattern);
            pattern = {};
            return;
        }
        out.append(pattern.substr(0, pos));
        char kind = pattern[pos + 1];
        if (kind == '%') {
            out.push_back('%');
            pattern.remove_prefix(pos + 2);
            continue;
        }
        if (kind == '@' || kind == 'd' || kind == 'f') {
            pattern.remove_prefix(pos + 2);
            out.append(arg);
            return;
        }
        // An unknown letter keeps its percent and the scan goes on, so "%x%@" gives "%x" followed
        // by the argument.
        out.push_back('%');
        pattern.remove_prefix(pos + 1);
    }
}

// Copies what is left of the pattern once every argument is placed ("%%" still folds).
void finishInto(std::string& out, std::string_view pattern) {
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] == '%') ++i;
        out.push_back(pattern[i]);
    }
}

}  // namespace detail
}  // namespace velmora
