#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

// The extended attribute that marks the "nosync" folder as excluded from backups. Linux has
// no system-wide backup flag; "user.xdg.robots.backup" = "false" is the freedesktop.org common
// attribute for it. An attribute (rather than a marker file) keeps the folder free of files
// that a database name could collide with.
inline constexpr const char* kNoBackupAttributeName = "user.xdg.robots.backup";
inline constexpr const char* kNoBackupAttributeValue = "false";

// Sets the no-backup attribute on a folder. On failure returns false with the system's reason.
bool markExcludedFromBackup(const std::filesystem::path& folder, std::string* error);

// Location key ("docs", "libs", "nosync") -> absolute folder of the databases stored there.
// Thread rules: filled once before any database work; read-only (so safe from any thread) after.
class SQLiteLocations {
public:
    SQLiteLocations() = default;

    // Start-up: "docs" -> Documents, "libs" -> Library, and "nosync" -> Library/LocalDatabase
    // when that folder exists or can be created and carries the no-backup mark (faults are
    // logged; the other locations stay usable).
    static SQLiteLocations prepare(const std::filesystem::path& documents,
                                   const std::filesystem::path& library);

    void set(std::string key, std::filesystem::path folder);
    std::optional<std::filesystem::path> folder(std::string_view key) const;

private:
    std::map<std::string, std::filesystem::path, std::less<>> folders_;
};

}  // namespace velmora
