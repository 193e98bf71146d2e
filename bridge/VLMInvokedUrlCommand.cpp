/*
 * Turns one command element from the page, an array of [callbackId or null, service, action,
 * [arguments]], into a command object, and gives plugins checked access to its arguments. Both
 * factory overloads apply the same shape check. The rvalue overload moves the argument array out,
 * and on malformed input hands off to the const overload for the log line. During construction,
 * arguments tagged as ArrayBuffer with Base64 data are decoded into bytes.
 */
#include "bridge/VLMInvokedUrlCommand.h"

#include "host/VLMLog.h"

namespace velmora {
namespace detail {

// Accepts every JSON number form, plus booleans as 1.0 or 0.0. For example, int64 -7 becomes -7.0,
// and a string gives nothing.
std::optional<double> argumentNumber(const json::value& v) {
    if (v.is_double()) return v.get_double();
    if (v.is_int64()) return static_cast<double>(v.get_int64());
    if (v.is_uint64()) return static_cast<double>(v.get_uint64());
    if (v.is_bool()) return v.get_bool() ? 1.0 : 0.0;
    return std::nullopt;
}

}  // namespace detail

namespace {

std::string shortened(const json::value& v) {
    // Text that cannot be written as JSON is shown as a fixed placeholder.
    std::string text = writeJSON(v).value_or("<not JSON>");
    // Example: a 250-character text is logged as its first 200 characters plus "...", 203 in all.
    if (text.size() > 200) text = text.substr(0, 200) + "...";
    return text;
}

}  // namespace

std::optional<VLMInvokedUrlCommand> VLMInvokedUrlCommand::commandFromJson(
    const json::value& commandArray) {
    const json::array* a = commandArray.if_array();
    // Elements beyond the fourth are accepted and ignored. A null first element means the command
    // has no callback id.
    bool wellFormed = a && a->size() >= 4 && ((*a)[0].is_string() || (*a)[0].is_null()) &&
                      (*a)[1].is_string() && (*a)[2].is_string() && (*a)[3].is_array();
    if (!wellFormed) {
        VLMLogf(
            "ERROR: Malformed command dropped (expected [callbackId, service, action, "
            "[arguments]]): %@",
            shortened(commandArray));
        return std::nullopt;
    }
    std::optional<std::string> callbackId;
    // A null id stays absent, and sendPluginResult drops results sent to an absent id.
    if ((*a)[0].is_string()) callbackId = std::string((*a)[0].get_string());
    return VLMInvokedUrlCommand((*a)[3].get_array(), std::move(callbackId),
                                std::string((*a)[1].get_string()),
                                std::string((*a)[2].get_string()));
}

std::optional<VLMInvokedUrlCommand> VLMInvokedUrlCommand::commandFromJson(
    json::value&& commandArray) {
    json::array* a = commandArray.if_array();
    bool wellFormed = a && a->size() >= 4 && ((*a)[0].is_string() || (*a)[0].is_null()) &&
                      (*a)[1].is_string() && (*a)[2].is_string() && (*a)[3].is_array();
    // The check runs before any move, so the element is still whole when it is logged.
    if (!wellFormed) return commandFromJson(static_cast<const json::value&>(commandArray));  // logs
    std::optional<std::string> callbackId;
    if ((*a)[0].is_string()) callbackId = std::string((*a)[0].get_string());
    // Only the argument array is moved out of the element; the service and action strings are
    // copied.
    return VLMInvokedUrlCommand(std::move((*a)[3].get_array()), std::move(callbackId),
                                std::string((*a)[1].get_string()),
                                std::string((*a)[2].get_string()));
}

VLMInvokedUrlCommand::VLMInvokedUrlCommand(json::array arguments,
                                           std::optional<std::string> callbackId,
                                           std::string className, std::string methodName)
    : callbackId_(std::move(callbackId)),
      className_(std::move(className)),
      methodName_(std::move(methodName)) {
    // arguments_ is filled only here, from the array moved in.
    massageArguments(std::move(arguments));
}

// Byte data arrives as {"VLMType": "ArrayBuffer", "data": Base64}; it becomes bytes here so
// plugins never see the wire form. Other tagged dictionaries stay as they are.
void VLMInvokedUrlCommand::massageArguments(json::array arguments) {
    arguments_.reserve(arguments.size());
    for (size_t i = 0; i < arguments.size(); ++i) {
        json::value& arg = arguments[i];
        const json::object* o = arg.if_object();
        const json::value* type = o ? o->if_contains("VLMType") : nullptr;
        const json::value* data = o ? o->if_contains("data") : nullptr;
        // The element needs a string VLMType equal to "ArrayBuffer" and a "data" key. Data that is
        // not a string, or not strict Base64, leaves the dictionary as it was sent. Example:
        // {"VLMType":"ArrayBuffer","data":"TQ=="} becomes the single byte 0x4D.
        if (type && type->is_string() && type->get_string() == "ArrayBuffer" && data) {
            std::optional<Bytes> bytes;
            if (data->is_string()) bytes = base64Decode(data->get_string());
            if (bytes) {
                arguments_.emplace_back(std::move(*bytes));
                continue;
            }
            VLMLogf(
                "ERROR: Argument %d of %@.%@ is tagged ArrayBuffer but its data is not Base64; "
                "passed on as it was sent.",
                static_cast<int>(i), className_, methodName_);
        }
        // Non-objects, untagged objects and failed ArrayBuffer tags are all kept unchanged.
        arguments_.emplace_back(std::move(arg));
    }
}

const VLMArgument* VLMInvokedUrlCommand::argumentAtIndex(size_t index) const {
    if (index >= arguments_.size()) return nullptr;
    const VLMArgument& arg = arguments_[index];
    // A JSON null argument returns nullptr, just as an out-of-range index does, so callers cannot
    // tell the two apart.
    return arg.isNull() ? nullptr : &arg;
}

}  // namespace velmora
