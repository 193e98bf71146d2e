#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bridge/VLMPlugin.h"
#include "plugins/file/VLMFileSystem.h"

namespace velmora {

// The file plugin: registers the named file systems at start-up, resolves the page's
// arguments (file-system URLs, "file" URLs) to a file system and a URL, and turns each action
// into one file-system operation.
// Thread rules: actions run on the main thread; copy, move, write and the reads do their file
// work on the background pool and answer from there. The registry is built once in
// pluginInitialize (main thread) and only read afterwards, from any thread.
class VLMFile : public VLMPlugin {
public:
    using VLMPlugin::VLMPlugin;

    const VLMActionTable& actionTable() const override;
    void pluginInitialize() override;

    // The most recently initialised file plugin of the process (the URL protocol's registry).
    static std::shared_ptr<VLMFile> shared();

    // Actions.
    void requestFileSystem(const VLMInvokedUrlCommand& command);
    void requestAllFileSystems(const VLMInvokedUrlCommand& command);
    void requestAllPaths(const VLMInvokedUrlCommand& command);
    void resolveLocalFileSystemURI(const VLMInvokedUrlCommand& command);
    void getDirectory(const VLMInvokedUrlCommand& command);
    void getFile(const VLMInvokedUrlCommand& command);
    void getParent(const VLMInvokedUrlCommand& command);
    void setMetadata(const VLMInvokedUrlCommand& command);
    void remove(const VLMInvokedUrlCommand& command);
    void removeRecursively(const VLMInvokedUrlCommand& command);
    void copyTo(const VLMInvokedUrlCommand& command);
    void moveTo(const VLMInvokedUrlCommand& command);
    void getFileMetadata(const VLMInvokedUrlCommand& command);
    void readEntries(const VLMInvokedUrlCommand& command);
    void readAsText(const VLMInvokedUrlCommand& command);
    void readAsDataURL(const VLMInvokedUrlCommand& command);
    void readAsArrayBuffer(const VLMInvokedUrlCommand& command);
    void readAsBinaryString(const VLMInvokedUrlCommand& command);
    void truncate(const VLMInvokedUrlCommand& command);
    void write(const VLMInvokedUrlCommand& command);
    void testFileExists(const VLMInvokedUrlCommand& command);
    void testDirectoryExists(const VLMInvokedUrlCommand& command);
    void getFreeDiskSpace(const VLMInvokedUrlCommand& command);
    void _getLocalFilesystemPath(const VLMInvokedUrlCommand& command);

    // Registry and resolution (also for native code).
    void registerFilesystem(std::shared_ptr<VLMFileSystem> fileSystem);
    const std::vector<std::shared_ptr<VLMFileSystem>>& fileSystems() const { return fileSystems_; }
    std::shared_ptr<VLMFileSystem> fileSystemByName(const std::string& name) const;
    std::shared_ptr<VLMFileSystem> filesystemForURL(const VLMFilesystemURL& url) const;
    std::optional<VLMFilesystemURL> fileSystemURLforArg(const std::string& text) const;
    std::optional<VLMFilesystemURL> fileSystemURLforLocalPath(const std::string& path) const;
    std::optional<std::string> filesystemPathForURL(const VLMFilesystemURL& url) const;
    std::optional<json::object> makeEntryForPath(const std::string& fullPath,
                                                 const std::string& fileSystemName,
                                                 bool isDirectory) const;
    std::optional<json::object> makeEntryForLocalURL(const VLMFilesystemURL& url) const;
    std::optional<json::object> makeEntryForURL(const std::string& url) const;
    std::optional<json::object> getDirectoryEntry(const std::string& path, bool isDirectory) const;
    static std::optional<std::string> getMimeTypeFromPath(const std::optional<std::string>& path);
    static std::optional<std::uint64_t> checkFreeDiskSpace(const std::string& path);
    static std::string encodePath(const std::string& text);

    // Start-up steps.
    std::vector<std::string> getExtraFileSystemsPreference() const;
    std::vector<std::pair<std::string, std::string>> getAvailableFileSystems() const;
    static void makeNonSyncable(const std::string& path);
    void registerExtraFileSystems(
        const std::vector<std::string>& requested,
        const std::vector<std::pair<std::string, std::string>>& available);

    const std::string& rootDocsPath() const { return rootDocsPath_; }
    const std::string& appLibraryPath() const { return appLibraryPath_; }
    const std::string& appTempPath() const { return appTempPath_; }

private:
    struct Resolved {
        VLMFilesystemURL url;
        std::shared_ptr<VLMFileSystem> fileSystem;
    };
    // The URL argument at the index and its file system; nothing when either is missing.
    std::optional<Resolved> resolve(const VLMInvokedUrlCommand& command, size_t index) const;
    void send(const VLMPluginResult& result, const VLMInvokedUrlCommand& command) const;
    // Runs the body on the background pool while the plugin lives; the body gets the plugin.
    void inBackground(std::function<void(VLMFile&)> body);
    void getFileWithOptions(const VLMInvokedUrlCommand& command, json::object options);
    void doCopyMove(const VLMInvokedUrlCommand& command, bool isCopy);
    enum class ReadKind { Text, DataURL, ArrayBuffer, BinaryString };
    void readAs(const VLMInvokedUrlCommand& command, ReadKind kind, size_t startIndex);
    std::optional<std::string> settingString(const char* name) const;

    std::vector<std::shared_ptr<VLMFileSystem>> fileSystems_;
    std::string rootDocsPath_;
    std::string appLibraryPath_;
    std::string appTempPath_;
};

}  // namespace velmora
