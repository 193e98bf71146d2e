/*
 * Builds the answers that plugins send to the page and turns them into the callback script the web
 * view runs. Typed factories wrap each kind of message as a JSON value, and bytes become tagged
 * dictionaries holding Base64 data. A plugin may instead hand over JSON text, which is copied into
 * the script unparsed. callbackScript writes the status, message and keep flag into one
 * nativeCallback call, switching large objects and arrays to a JSON.parse form.
 */
#include "bridge/VLMPluginResult.h"

#include <array>
#include <atomic>

#include "host/VLMLog.h"

namespace velmora {
namespace {

// Atomic so that setVerbose and isVerbose may run on any thread; in this file only isVerbose reads
// it.
std::atomic<bool> gVerbose{false};

}  // namespace

json::object arrayBufferDictionary(const std::uint8_t* data, size_t size) {
    json::object o;
    o.reserve(2);
    o.emplace("VLMType", "ArrayBuffer");
    o.emplace("data", base64Encode(data, size));
    return o;
}

VLMPluginResult::VLMPluginResult(VLMCommandStatus status, std::optional<json::value> message)
    : status_(status), message_(std::move(message)) {}

VLMPluginResult VLMPluginResult::resultWithStatus(VLMCommandStatus status) {
    return VLMPluginResult(status, std::nullopt);
}
VLMPluginResult VLMPluginResult::resultWithStatusMessageAsString(VLMCommandStatus status,
                                                                 std::string_view message) {
    return VLMPluginResult(status, json::string(message));
}
VLMPluginResult VLMPluginResult::resultWithStatusMessageAsArray(VLMCommandStatus status,
                                                                json::array message) {
    return VLMPluginResult(status, json::value(std::move(message)));
}
VLMPluginResult VLMPluginResult::resultWithStatusMessageAsDictionary(VLMCommandStatus status,
                                                                     json::object message) {
    return VLMPluginResult(status, json::value(std::move(message)));
}
VLMPluginResult VLMPluginResult::resultWithStatusMessageAsInt(VLMCommandStatus status,
                                                              std::int32_t message) {
    // The 32-bit value is widened so it is stored as the same int64 kind as the NSInteger form.
    return VLMPluginResult(status, json::value(static_cast<std::int64_t>(message)));
}
VLMPluginResult VLMPluginResult::resultWithStatusMessageAsNSInteger(VLMCommandStatus status,
                                                                    std::int64_t message) {
    return VLMPluginResult(status, json::value(message));
}
VLMPluginResult VLMPluginResult::resultWithStatusMessageAsNSUInteger(VLMCommandStatus status,
                                                                     std::uint64_t message) {
    return VLMPluginResult(status, json::value(message));
}
VLMPluginResult VLMPluginResult::resultWithStatusMessageAsDouble(VLMCommandStatus status,
                                                                 double message) {
    return VLMPluginResult(status, json::value(message));
}
VLMPluginResult VLMPluginResult::resultWithStatusMessageAsBool(VLMCommandStatus status,
                                                               bool message) {
    return VLMPluginResult(status, json::value(message));
}
VLMPluginResult VLMPluginResult::resultWithStatusMessageAsArrayBuffer(VLMCommandStatus status,
                                                                      const Bytes& message) {
    // Bytes become the tagged dictionary at once, so message() later returns that dictionary, not
    // raw bytes.
    return VLMPluginResult(status, arrayBufferDictionary(message.data(), message.size()));
}
VLMPluginResult VLMPluginResult::resultWithStatusMessageAsMultipart(
    VLMCommandStatus status, const std::vector<VLMArgument>& messages) {
    json::array parts;
    parts.reserve(messages.size());
    // Parts keep their order; each byte argument is tagged like a single ArrayBuffer result, and
    // other arguments are copied as they are.
    for (const VLMArgument& m : messages) {
        if (m.isBytes())
            parts.emplace_back(arrayBufferDictionary(m.bytes().data(), m.bytes().size()));
        else
            parts.push_back(m.json());
    }
    json::object o;
    o.emplace("VLMType", "MultiPart");
    o.emplace("messages", std::move(parts));
    return VLMPluginResult(status, json::value(std::move(o)));
}

VLMPluginResult VLMPluginResult::resultWithStatusMessageAsJSONText(VLMCommandStatus status,
                                                                   std::string json) {
    // message_ stays empty, so the text is the only copy until message() parses it.
    VLMPluginResult result(status, std::nullopt);
    result.messageJSON_ = std::move(json);
    return result;
}

const std::optional<json::value>& VLMPluginResult::message() const {
    // message_ is mutable so this const reader can cache the parse; a parse that yields nothing is
    // tried again on the next call.
    if (messageJSON_ && !message_) message_ = parseJSON(*messageJSON_, true);
    return message_;
}

VLMPluginResult VLMPluginResult::resultWithStatusMessageToErrorObject(VLMCommandStatus status,
                                                                      std::int32_t code) {
    json::object o;
    o.emplace("code", static_cast<std::int64_t>(code));
    return VLMPluginResult(status, json::value(std::move(o)));
}

std::string VLMPluginResult::argumentsAsJSON() const {
    std::string out;
    appendArgumentsJSON(out);
    return out;
}

void VLMPluginResult::appendArgumentsJSON(std::string& out) const {
    // Text is checked first because message() may also have set message_ from it; the original
    // text is then written instead of a re-serialised copy.
    if (messageJSON_) {
        out.append(*messageJSON_);
    } else if (!message_) {
        out.append("null");
    } else if (auto problem = jsonWriteProblem(*message_)) {
        VLMLogf("NSArray JSONString error: %@", *problem);
        out.append("null");
    } else {
        appendJSON(out, *message_);
    }
}

namespace {

// Results at least this large that are objects or arrays are delivered as JSON.parse('...') of the
// same JSON text: WebKit evaluates that several times faster than the same value written as a
// JavaScript literal, and it evaluates to the same value.
constexpr size_t kJSONParseDeliveryThreshold = 64 * 1024;

std::string jsonParseExpression(std::string_view json) {
    std::string out;
    // Each escape adds one byte; the reserve allows one per 16 input bytes plus 16 for the 14-byte
    // wrapper, e.g. 65,536 bytes of JSON reserve 69,648.
    out.reserve(json.size() + json.size() / 16 + 16);
    out.append("JSON.parse('");
    // Compact JSON holds no raw line breaks or control characters, so only the quote and the
    // backslash need escaping inside a single-quoted literal.
    size_t copied = 0;
    for (size_t i = 0; i < json.size(); ++i) {
        if (json[i] != '\\' && json[i] != '\'') continue;
        out.append(json.substr(copied, i - copied));
        out.push_back('\\');
        // copied stops at the quote or backslash itself, so that character goes out with the next
        // chunk, right after its new backslash: {"a":"it's"} becomes JSON.parse('{"a":"it\'s"}').
        copied = i;
    }
    out.append(json.substr(copied));
    out.append("')");
    return out;
}

}  // namespace

std::string VLMPluginResult::callbackScript(std::string_view callbackId) const {
    std::string script;
    script.reserve(callbackId.size() + 128);
    script.append("velmora.require('velmora/exec').nativeCallback('");
    script.append(callbackId);
    script.append("',");
    // The status goes out as its number, e.g. InvalidAction as 7.
    script.append(std::to_string(static_cast<unsigned>(status_)));
    script.push_back(',');
    // The message is written in place; only a large structured one is rewritten as JSON.parse.
    const size_t messageStart = script.size();
    appendArgumentsJSON(script);
    const size_t messageSize = script.size() - messageStart;
    // Only text of at least 65,536 bytes that starts with { or [ is rewritten; strings, numbers,
    // null and smaller values stay literal.
    if (messageSize >= kJSONParseDeliveryThreshold &&
        (script[messageStart] == '{' || script[messageStart] == '[')) {
        // The expression is built from a view into script before the resize, because that view
        // points into the text being cut.
        std::string expression = jsonParseExpression(std::string_view(script).substr(messageStart));
        script.resize(messageStart);
        script.append(expression);
    }
    script.append(keepCallback_ ? ",1, 0)" : ",0, 0)");
    return script;
}

std::string_view VLMPluginResult::statusText(VLMCommandStatus status) {
    static constexpr std::array<std::string_view, 10> kTexts = {
        "No result",     "OK",       "Class not found", "Illegal access", "Instantiation error",
        "Malformed url", "IO error", "Invalid action",  "JSON error",     "Error"};
    // The enum values 0 to 9 index the ten texts in order; any other value gives an empty view.
    auto index = static_cast<size_t>(status);
    return index < kTexts.size() ? kTexts[index] : std::string_view();
}

void VLMPluginResult::setVerbose(bool verbose) {
    gVerbose = verbose;
}
bool VLMPluginResult::isVerbose() {
    return gVerbose;
}

}  // namespace velmora
