// Feeds arbitrary bytes as a command batch: parse, build commands, read arguments, answer.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "bridge/VLMPluginResult.h"
#include "host/VLMLog.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    // The sink is silenced once per process through a static initializer, so malformed inputs,
    // which the JSON reader logs in full, do not flood the output.
    static bool quiet = [] {
        velmora::setLogSink([](std::string_view) {});
        return true;
    }();
    (void)quiet;
    using namespace velmora;
    auto batch = vlm_JSONObject(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!batch) return 0;
    auto handle = [](const json::value& commandArray) {
        auto command = VLMInvokedUrlCommand::commandFromJson(commandArray);
        if (!command) return;
        // The loop runs one past the last argument, so each typed read also meets an index with no
        // argument behind it.
        for (size_t i = 0; i < command->arguments().size() + 1; ++i) {
            command->argumentAtIndex<std::string>(i, "");
            command->argumentAtIndex<int>(i, 0);
            command->argumentAtIndex<double>(i, 0);
            command->argumentAtIndex<bool>(i, false);
            command->argumentAtIndex<Bytes>(i, {});
        }
        VLMPluginResult result(VLMCommandStatus::Ok, commandArray);
        result.callbackScript(command->callbackId().value_or("INVALID"));
    };
    // The whole array is tried as one command, then each element on its own, so nested arrays
    // reach commandFromJson too.
    if (batch->is_array()) {
        handle(*batch);
        for (const auto& element : batch->get_array()) handle(element);
    }
    return 0;
}
