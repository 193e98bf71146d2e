#pragma once

#include <filesystem>

namespace velmora::platform {

// The application's data folders, all under one per-application data directory.
// Thread rules: immutable after creation; any thread.
struct SandboxFolders {
    std::filesystem::path dataDirectory;
    std::filesystem::path documents;  // Documents
    std::filesystem::path library;    // Library
    std::filesystem::path caches;     // Library/Caches
    std::filesystem::path tmp;        // tmp

    // Lays the folders out under the data directory, creating what is missing.
    static SandboxFolders create(const std::filesystem::path& dataDirectory);
};

}  // namespace velmora::platform
