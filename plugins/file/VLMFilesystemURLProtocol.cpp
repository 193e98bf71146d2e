/*
 * Answers one "vlmfile" request by finding the file system that owns the URL through the file
 * plugin and reading the whole file through it. Every answer goes to the client once: 404 with
 * "no-cache" when the plugin, the file system or the file is missing, otherwise 200 with the
 * file's bytes and MIME type. The response's headers stay in insertion order, and header looks
 * them up by name.
 */
#include "plugins/file/VLMFilesystemURLProtocol.h"

#include "plugins/file/VLMFile.h"

namespace velmora {

// Exact, case-sensitive names; the first matching header wins, and a missing one gives null.
const std::string* VLMFilesystemURLResponse::header(const std::string& name) const {
    for (const auto& [key, value] : headers)
        if (key == name) return &value;
    return nullptr;
}

bool VLMFilesystemURLProtocol::canInitWithRequest(const std::string& url) {
    // Case-sensitive prefix check, so "VLMFILE:" is not taken.
    return url.starts_with("vlmfile:");
}

bool VLMFilesystemURLProtocol::requestIsCacheEquivalent(const std::string& a,
                                                        const std::string& b) {
    // Everything after the first colon; a text without a colon is compared whole.
    auto specifier = [](const std::string& url) {
        size_t colon = url.find(':');
        return colon == std::string::npos ? url : url.substr(colon + 1);
    };
    return specifier(a) == specifier(b);
}

void VLMFilesystemURLProtocol::startLoading(const std::string& url, Client client) {
    startLoading(url, VLMFile::shared(), std::move(client));
}

void VLMFilesystemURLProtocol::startLoading(const std::string& url,
                                            const std::shared_ptr<VLMFile>& plugin, Client client) {
    VLMFilesystemURL fsURL = VLMFilesystemURL::fileSystemURLWithString(url);
    // With no plugin started the lookup is skipped and the request gets the not-found answer.
    auto fileSystem = plugin ? plugin->filesystemForURL(fsURL) : nullptr;
    // Status stays at its default 404; the same object also serves for a failed read.
    VLMFilesystemURLResponse notFound;
    notFound.headers = {{"Cache-Control", "no-cache"}};
    // Without a file system of that name there is nothing to read: the same answer as a
    // missing file.
    if (!fileSystem) return client(std::move(notFound));
    // Range 0 to -1 asks for the whole file.
    fileSystem->readFileAtURL(
        fsURL, 0, -1,
        [client, notFound](std::optional<Bytes> data, std::optional<std::string> mimeType,
                           int code) mutable {
            // A failure code or absent bytes both give 404, whatever the file system's own error
            // was.
            if (code != 0 || !data) return client(std::move(notFound));
            VLMFilesystemURLResponse ok;
            ok.statusCode = 200;
            ok.headers = {{"Cache-Control", "no-cache"},
                          {"Content-Type", mimeType.value_or("application/octet-stream")}};
            ok.body = std::move(*data);
            client(std::move(ok));
        });
}

}  // namespace velmora
