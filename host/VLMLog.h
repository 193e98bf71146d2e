#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>

namespace velmora {

// The system log. One function, no levels: a line either matters or is not written.
// Thread rules: VLMLog and setLogSink may be called from any thread; the sink is called
// under a lock, so a sink never sees two lines at once.
using LogSink = std::function<void(std::string_view line)>;

void VLMLog(std::string_view line);

// Installs a sink and returns the previous one. An empty sink restores the default,
// which writes "velmora[pid] line" to standard error.
LogSink setLogSink(LogSink sink);

namespace detail {
inline std::string logText(std::string_view v) { return std::string(v); }
inline std::string logText(const std::string& v) { return v; }
inline std::string logText(const char* v) { return v ? std::string(v) : std::string("(null)"); }
std::string logText(double v);
template <typename T>
    requires std::is_integral_v<T>
std::string logText(T v) {
    if constexpr (std::is_same_v<T, bool>) return v ? "1" : "0";
    else return std::to_string(v);
}
void formatInto(std::string& out, std::string_view& pattern, const std::string& arg);
void finishInto(std::string& out, std::string_view pattern);
}  // namespace detail

// Fills a message pattern written with the placeholders %@ (text), %d (integer) and
// %f (fractional number, six decimals), in order. "%%" is a literal percent sign.
// Keeps the system's message texts readable exactly as they appear in the log.
template <typename... Args>
std::string formatMessage(std::string_view pattern, const Args&... args) {
    std::string out;
    out.reserve(pattern.size() + 16 * sizeof...(Args));
    (detail::formatInto(out, pattern, detail::logText(args)), ...);
    detail::finishInto(out, pattern);
    return out;
}

template <typename... Args>
void VLMLogf(std::string_view pattern, const Args&... args) {
    VLMLog(formatMessage(pattern, args...));
}

}  // namespace velmora
