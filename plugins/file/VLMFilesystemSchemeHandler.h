#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "platform/WebView.h"

namespace velmora {

// Serves "vlmfile" URLs to a web view (so <img src="vlmfile://localhost/persistent/a.png">
// works in a page): each request is answered through VLMFilesystemURLProtocol with the file
// plugin the process started last. Before any file plugin has started, every request is
// answered 404, as for a file system that does not exist.
// Thread rules: startTask/stopTask on the main thread, where tasks are kept and answered. The
// file is read on the background pool (a large file never stalls the page); the read knows only
// the URL and a request number, so a task is never touched, nor released, off the main thread.
class VLMFilesystemSchemeHandler : public platform::SchemeHandler,
                                   public std::enable_shared_from_this<VLMFilesystemSchemeHandler> {
public:
    static constexpr const char* kScheme = "vlmfile";

    void startTask(const std::shared_ptr<platform::SchemeTask>& task) override;
    // The read runs on; its answer is dropped.
    void stopTask(const std::shared_ptr<platform::SchemeTask>& task) override;

private:
    std::map<std::uint64_t, std::shared_ptr<platform::SchemeTask>> pending_;
    std::uint64_t lastRequest_ = 0;
};

}  // namespace velmora
