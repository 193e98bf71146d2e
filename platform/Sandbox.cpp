/*
 * Builds the fixed folder layout from one data directory and creates the folders, logging each
 * failure without stopping.
 */
#include "platform/Sandbox.h"

#include <system_error>

#include "host/VLMLog.h"

namespace velmora::platform {

SandboxFolders SandboxFolders::create(const std::filesystem::path& dataDirectory) {
    SandboxFolders folders;
    folders.dataDirectory = dataDirectory;
    folders.documents = dataDirectory / "Documents";
    folders.library = dataDirectory / "Library";
    folders.caches = folders.library / "Caches";
    folders.tmp = dataDirectory / "tmp";
    // Library is not listed because creating Library/Caches creates it too. A folder that cannot
    // be created is logged, and its path is still returned.
    for (const auto& dir : {folders.documents, folders.caches, folders.tmp}) {
        std::error_code ec;
        std::filesystem::create_directories(dir, ec);
        if (ec) VLMLogf("Failed to create %@: %@", dir.string(), ec.message());
    }
    return folders;
}

}  // namespace velmora::platform
