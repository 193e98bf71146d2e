#pragma once

#include <any>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/VLMInvokedUrlCommand.h"
#include "host/VLMJSON.h"

namespace velmora {

enum class VLMCommandStatus : unsigned {
    NoResult = 0,
    Ok = 1,
    ClassNotFoundException = 2,
    IllegalAccessException = 3,
    InstantiationException = 4,
    MalformedUrlException = 5,
    IOException = 6,
    InvalidAction = 7,
    JSONException = 8,
    Error = 9,
};

// One answer to the page: status, message, keep-callback flag. A plain value.
// Thread rules: build it on any thread; hand it over by copy or move; one thread at a time.
class VLMPluginResult {
public:
    VLMPluginResult() = default;
    VLMPluginResult(VLMCommandStatus status, std::optional<json::value> message);

    static VLMPluginResult resultWithStatus(VLMCommandStatus status);
    static VLMPluginResult resultWithStatusMessageAsString(VLMCommandStatus status,
                                                           std::string_view message);
    static VLMPluginResult resultWithStatusMessageAsArray(VLMCommandStatus status,
                                                          json::array message);
    static VLMPluginResult resultWithStatusMessageAsDictionary(VLMCommandStatus status,
                                                               json::object message);
    static VLMPluginResult resultWithStatusMessageAsInt(VLMCommandStatus status,
                                                        std::int32_t message);
    static VLMPluginResult resultWithStatusMessageAsNSInteger(VLMCommandStatus status,
                                                              std::int64_t message);
    static VLMPluginResult resultWithStatusMessageAsNSUInteger(VLMCommandStatus status,
                                                               std::uint64_t message);
    static VLMPluginResult resultWithStatusMessageAsDouble(VLMCommandStatus status, double message);
    static VLMPluginResult resultWithStatusMessageAsBool(VLMCommandStatus status, bool message);
    static VLMPluginResult resultWithStatusMessageAsArrayBuffer(VLMCommandStatus status,
                                                                const Bytes& message);
    static VLMPluginResult resultWithStatusMessageAsMultipart(
        VLMCommandStatus status, const std::vector<VLMArgument>& messages);
    static VLMPluginResult resultWithStatusMessageToErrorObject(VLMCommandStatus status,
                                                                std::int32_t code);

    // A message the plugin has already written as JSON text (it must be valid JSON): a bulk
    // result goes into the callback script without being built as values first.
    static VLMPluginResult resultWithStatusMessageAsJSONText(VLMCommandStatus status,
                                                             std::string json);

    VLMCommandStatus status() const { return status_; }
    // The message as a value; one given as JSON text is read on first use (tests, tools).
    const std::optional<json::value>& message() const;
    bool keepCallback() const { return keepCallback_; }
    void setKeepCallbackAsBool(bool keep) { keepCallback_ = keep; }

    // Free slot for native code; never sent to the page.
    std::any associatedObject;

    // The message as the JSON text placed in the callback call ("null" when there is none,
    // or when it has no JSON form; the writer then logs why).
    std::string argumentsAsJSON() const;

    // "velmora.require('velmora/exec').nativeCallback('<id>',<status>,<message>,<keep>, 0)"
    std::string callbackScript(std::string_view callbackId) const;

    static std::string_view statusText(VLMCommandStatus status);
    static void setVerbose(bool verbose);
    static bool isVerbose();

private:
    void appendArgumentsJSON(std::string& out) const;

    VLMCommandStatus status_ = VLMCommandStatus::NoResult;
    mutable std::optional<json::value> message_;
    std::optional<std::string> messageJSON_;
    bool keepCallback_ = false;
};

// The tagged wire form of bytes: {"VLMType": "ArrayBuffer", "data": Base64}.
json::object arrayBufferDictionary(const std::uint8_t* data, size_t size);

}  // namespace velmora
