#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bridge/VLMBase64.h"

namespace velmora {

class VLMFile;

// One answer to a "vlmfile" request: what a URL-loading client or a web view scheme handler
// needs to build its response.
struct VLMFilesystemURLResponse {
    int statusCode = 404;
    std::string httpVersion = "HTTP/1.1";
    std::vector<std::pair<std::string, std::string>> headers;  // in order
    Bytes body;

    const std::string* header(const std::string& name) const;
};

// Loads "vlmfile" URLs through the file system that owns them, so a page (or native code) can
// fetch a managed file by its file-system URL. The desktop web view registers the scheme and
// hands each request here.
// Thread rules: any thread. The client is called exactly once, on the thread the read answers
// on (a local file system answers inside startLoading; the photo library may answer later on
// its own thread).
class VLMFilesystemURLProtocol {
public:
    using Client = std::function<void(VLMFilesystemURLResponse response)>;

    static bool canInitWithRequest(const std::string& url);
    // True when everything after "scheme:" is the same text.
    static bool requestIsCacheEquivalent(const std::string& a, const std::string& b);

    // Reads the whole file through the process's file plugin.
    static void startLoading(const std::string& url, Client client);
    static void startLoading(const std::string& url, const std::shared_ptr<VLMFile>& plugin,
                             Client client);
};

}  // namespace velmora
