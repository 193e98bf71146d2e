/*
 * Helpers for the file tests: a temporary folder removed with its object, whole-file writing and
 * reading, and accessors that take a VLMPluginResult's status, integer code or object message with
 * fallback values instead of failing.
 */
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "bridge/VLMPluginResult.h"

namespace velmora::testing {

// A fresh folder below the system's temporary folder, removed with the object.
class TempDir {
public:
    TempDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "vlmfile-XXXXXX").string();
        // mkdtemp replaces the XXXXXX in the buffer in place. On failure path_ stays empty.
        path_ = ::mkdtemp(tmpl.data()) ? tmpl : std::string();
    }
    ~TempDir() {
        std::error_code ec;
        // The error_code overload keeps the destructor from throwing when removal fails.
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& rel) const { return path_ + "/" + rel; }

private:
    std::string path_;
};

inline void writeFile(const std::string& path, const std::string& content) {
    // Missing parent folders are created, so a test can write "dir/x.txt" without preparing dir.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened reads as an empty string.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The integer error code a failure result carries (-1 when it carries none).
inline int codeOf(const VLMPluginResult& r) {
    if (!r.message() || !r.message()->is_int64()) return -1;
    return static_cast<int>(r.message()->get_int64());
}

inline int statusOf(const VLMPluginResult& r) {
    return static_cast<int>(r.status());
}

inline const json::object& entryOf(const VLMPluginResult& r) {
    static const json::object empty;
    // A missing or non-object message yields a static empty object, so the returned reference
    // stays valid.
    return r.message() && r.message()->is_object() ? r.message()->get_object() : empty;
}

}  // namespace velmora::testing
