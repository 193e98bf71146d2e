#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/WebView.h"

namespace velmora {

class VLMPlugin;
class VLMViewController;

// Serves the application scheme (app://localhost/... by default) from the web folder: plugins may
// take a request over first; "/" and extension-less routes give the start page; "/_app_file_"
// followed by an absolute path serves that device file. Answers carry the MIME type and
// "Cache-Control: no-cache"; a missing file, or a path that would leave its folder, is a 404 with
// the headers and no body. Media files are memory-mapped and sent as a plain response.
// Thread rules: main thread only (the web view calls it there; files are read synchronously).
class VLMURLSchemeHandler : public platform::SchemeHandler {
public:
    explicit VLMURLSchemeHandler(std::weak_ptr<VLMViewController> viewController);

    void startTask(const std::shared_ptr<platform::SchemeTask>& task) override;
    void stopTask(const std::shared_ptr<platform::SchemeTask>& task) override;

    // The plugin asked last by the take-over loop.
    std::shared_ptr<VLMPlugin> schemePlugin;

    // Extension (without the dot) -> MIME type; "text/html" for none, "application/octet-stream"
    // for unknown ones.
    static std::string getMimeType(std::string_view extension);
    static bool isMediaExtension(std::string_view extension);

    // The file a URL of the application scheme maps to; nothing when the path holds a ".."
    // segment (also percent-encoded) or a NUL, or the scheme is another one.
    std::optional<std::string> filePathForURL(const std::string& url) const;

private:
    std::weak_ptr<VLMViewController> viewController_;
};

}  // namespace velmora
