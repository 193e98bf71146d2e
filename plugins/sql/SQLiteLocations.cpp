/*
 * Builds the location table at start-up: "docs" and "libs" map straight to the given folders,
 * while "nosync" is added only once Library/LocalDatabase exists and carries the no-backup
 * extended attribute. Lookups go through folder(), which answers nothing for an unknown key.
 */
#include "plugins/sql/SQLiteLocations.h"

#include <sys/xattr.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "host/VLMLog.h"

namespace velmora {

bool markExcludedFromBackup(const std::filesystem::path& folder, std::string* error) {
    // The attribute value is stored without a terminating NUL, so its length is just the text's
    // length.
    const size_t length = std::strlen(kNoBackupAttributeValue);
    if (setxattr(folder.c_str(), kNoBackupAttributeName, kNoBackupAttributeValue, length, 0) == 0)
        return true;
    if (error) *error = std::strerror(errno);
    return false;
}

SQLiteLocations SQLiteLocations::prepare(const std::filesystem::path& documents,
                                         const std::filesystem::path& library) {
    SQLiteLocations locations;
    locations.set("docs", documents);
    locations.set("libs", library);

    const std::filesystem::path noSync = library / "LocalDatabase";
    std::error_code ec;
    if (!std::filesystem::exists(noSync, ec)) {
        // Parent must exist already: the Library folder belongs to the sandbox, not to us.
        if (!std::filesystem::create_directory(noSync, ec) || ec) {
            VLMLogf("INTERNAL PLUGIN ERROR: could not create no cloud sync directory at path: %@",
                    noSync.string());
            // Returning here leaves "nosync" unset, so that key finds no folder while "docs" and
            // "libs" keep working.
            return locations;
        }
    }
    // Marked on every start, so a folder restored or copied without the attribute gets it back.
    std::string error;
    if (!markExcludedFromBackup(noSync, &error)) {
        VLMLogf("INTERNAL PLUGIN ERROR: error setting nobackup flag in LocalDatabase directory: %@",
                error);
        return locations;
    }
    locations.set("nosync", noSync);
    return locations;
}

void SQLiteLocations::set(std::string key, std::filesystem::path folder) {
    // With insert_or_assign, setting a key again replaces its folder rather than being ignored.
    folders_.insert_or_assign(std::move(key), std::move(folder));
}

std::optional<std::filesystem::path> SQLiteLocations::folder(std::string_view key) const {
    auto it = folders_.find(key);
    if (it == folders_.end()) return std::nullopt;
    return it->second;
}

}  // namespace velmora
