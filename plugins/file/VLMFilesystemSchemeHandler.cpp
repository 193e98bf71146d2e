/*
 * Serves web view scheme tasks by keeping each task on the main thread under a fresh request
 * number, reading the file on the background pool with only the URL and that number, and posting
 * the answer back to the main thread's run loop. The pending map is the only link between a read
 * and its task: stopTask erases the entry, so a late answer finds nothing and is dropped. The weak
 * handle drops answers that arrive after the handler itself is gone.
 */
#include "plugins/file/VLMFilesystemSchemeHandler.h"

#include <string>
#include <utility>

#include "platform/BackgroundPool.h"
#include "platform/Platform.h"
#include "plugins/file/VLMFilesystemURLProtocol.h"

namespace velmora {

void VLMFilesystemSchemeHandler::startTask(const std::shared_ptr<platform::SchemeTask>& task) {
    // Numbers start at 1 and only grow, so a number left behind by a stopped task is never given
    // to a later one.
    std::uint64_t request = ++lastRequest_;
    pending_[request] = task;
    std::weak_ptr<VLMFilesystemSchemeHandler> weakSelf = weak_from_this();
    platform::current().backgroundPool().run([weakSelf, request, url = task->url()] {
        VLMFilesystemURLProtocol::startLoading(url, [weakSelf,
                                                     request](VLMFilesystemURLResponse response) {
            // Any thread (the photo library answers on its own): the answer goes to the main
            // thread, where the task lives.
            platform::runLoop().post([weakSelf, request, response = std::move(response)]() mutable {
                // The handler may have been released while the read ran; then there is no task
                // left to answer.
                auto self = weakSelf.lock();
                if (!self) return;
                auto found = self->pending_.find(request);
                if (found == self->pending_.end()) return;  // stopped meanwhile
                std::shared_ptr<platform::SchemeTask> answered = std::move(found->second);
                // Erased before respond, so the map never holds a task that has already been
                // answered.
                self->pending_.erase(found);
                // Copying into a map sorts the headers by name; for a name given twice only the
                // first value is kept.
                std::map<std::string, std::string> headers(response.headers.begin(),
                                                           response.headers.end());
                answered->respond(response.statusCode, headers, std::move(response.body));
            });
        });
    });
}

void VLMFilesystemSchemeHandler::stopTask(const std::shared_ptr<platform::SchemeTask>& task) {
    // Tasks are matched by pointer identity; a task that was never started or was already answered
    // is not found and nothing happens.
    for (auto it = pending_.begin(); it != pending_.end(); ++it) {
        if (it->second == task) {
            pending_.erase(it);
            return;
        }
    }
}

}  // namespace velmora
