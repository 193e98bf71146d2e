/*
 * Builds the parts every file system shares: the last-component rule used for entry names, and the
 * entry object with its fixed keys, stamped with the file system's own name.
 */
#include "plugins/file/VLMFileSystem.h"

namespace velmora {

// Trailing slashes are ignored before the last component is taken: "/a/b/" gives "b" (end at 'b',
// start at the slash before it), "abc" gives "abc", and a path of only slashes such as "///" gives
// "/".
std::string VLMFileSystem::lastPathComponent(const std::string& path) {
    if (path.empty()) return {};
    size_t end = path.find_last_not_of('/');
    if (end == std::string::npos) return "/";
    size_t start = path.find_last_of('/', end);
    if (start == std::string::npos) return path.substr(0, end + 1);
    return path.substr(start + 1, end - start);
}

// "isFile" is always the negation of "isDirectory"; "filesystemName" comes from the name set at
// registration, not from the path.
json::object VLMFileSystem::entryObject(const std::string& fullPath, bool isDirectory,
                                        std::string name, std::string nativeURL) const {
    json::object entry;
    entry["isFile"] = !isDirectory;
    entry["isDirectory"] = isDirectory;
    entry["fullPath"] = fullPath;
    entry["name"] = std::move(name);
    entry["filesystemName"] = name_;
    entry["nativeURL"] = std::move(nativeURL);
    return entry;
}

}  // namespace velmora
