/*
 * Test helpers for the SQLite plugin. A temporary sandbox with Documents and Library folders is
 * removed when its owner goes away, and JSON parsing turns a bad literal into a recorded test
 * failure instead of a crash.
 */
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "host/VLMJSON.h"
#include "plugins/sql/SQLiteDatabases.h"

namespace velmora::testing {

// A fresh sandbox (Documents and Library) under the system's temporary folder.
class SandboxDir {
public:
    SandboxDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "vlmsql-XXXXXX").string();
        // mkdtemp replaces the XXXXXX suffix in place and creates a uniquely named folder. That is
        // why the pattern is a writable string buffer.
        root_ = mkdtemp(pattern.data());
        std::filesystem::create_directories(documents());
        std::filesystem::create_directories(library());
    }
    ~SandboxDir() {
        std::error_code ec;
        // The error_code overload keeps a removal failure from throwing out of a destructor.
        std::filesystem::remove_all(root_, ec);
    }
    SandboxDir(const SandboxDir&) = delete;
    SandboxDir& operator=(const SandboxDir&) = delete;

    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path documents() const { return root_ / "Documents"; }
    std::filesystem::path library() const { return root_ / "Library"; }

private:
    std::filesystem::path root_;
};

inline json::value parsed(std::string_view text) {
    auto v = parseJSON(text, true);
    // A bad literal records a non-fatal failure and yields a null value, so the rest of the test
    // still runs.
    if (!v) ADD_FAILURE() << "bad JSON in test: " << text;
    return v ? *v : json::value();
}

inline json::object options(std::string_view text) {
    return parsed(text).as_object();
}

}  // namespace velmora::testing
