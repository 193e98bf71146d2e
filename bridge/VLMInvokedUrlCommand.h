#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "bridge/VLMBase64.h"
#include "host/VLMJSON.h"

namespace velmora {

// One argument of a command: a JSON value, or bytes the page sent tagged "ArrayBuffer".
class VLMArgument {
public:
    VLMArgument(json::value value) : value_(std::move(value)) {}  // NOLINT: implicit by design
    VLMArgument(Bytes bytes) : value_(std::move(bytes)) {}        // NOLINT

    bool isBytes() const { return std::holds_alternative<Bytes>(value_); }
    bool isNull() const { return !isBytes() && json().is_null(); }
    const json::value& json() const { return std::get<json::value>(value_); }
    const Bytes& bytes() const { return std::get<Bytes>(value_); }

private:
    std::variant<json::value, Bytes> value_;
};

// One call from the page: callback id, service, action, arguments. A plain value.
// Thread rules: immutable after creation; may be copied to and read on any thread.
class VLMInvokedUrlCommand {
public:
    // From a command array [callbackId|null, service, action, [arguments]]. A malformed array
    // (fewer than four elements or elements of the wrong kind) is logged and gives nothing.
    static std::optional<VLMInvokedUrlCommand> commandFromJson(const json::value& commandArray);
    // The same, taking the arguments over instead of copying them.
    static std::optional<VLMInvokedUrlCommand> commandFromJson(json::value&& commandArray);

    VLMInvokedUrlCommand(json::array arguments, std::optional<std::string> callbackId,
                         std::string className, std::string methodName);

    const std::optional<std::string>& callbackId() const { return callbackId_; }
    const std::string& className() const { return className_; }
    const std::string& methodName() const { return methodName_; }
    const std::vector<VLMArgument>& arguments() const { return arguments_; }

    // The argument at the index; nullptr past the end or for JSON null.
    const VLMArgument* argumentAtIndex(size_t index) const;

    // The argument read as T, or the default when it is missing, null, or not of that kind.
    // T: std::string, bool, int, int64_t, uint64_t, double (numbers and booleans read as
    // numbers, as on the platform), json::object, json::array, json::value, Bytes.
    template <typename T>
    T argumentAtIndex(size_t index, T defaultValue) const;

private:
    void massageArguments(json::array arguments);

    std::optional<std::string> callbackId_;
    std::string className_;
    std::string methodName_;
    std::vector<VLMArgument> arguments_;
};

namespace detail {
std::optional<double> argumentNumber(const json::value& v);
}

template <typename T>
T VLMInvokedUrlCommand::argumentAtIndex(size_t index, T defaultValue) const {
    const VLMArgument* arg = argumentAtIndex(index);
    if (!arg) return defaultValue;
    if constexpr (std::is_same_v<T, Bytes>) {
        return arg->isBytes() ? arg->bytes() : defaultValue;
    } else {
        if (arg->isBytes()) return defaultValue;
        const json::value& v = arg->json();
        if constexpr (std::is_same_v<T, std::string>) {
            return v.is_string() ? std::string(v.get_string()) : defaultValue;
        } else if constexpr (std::is_same_v<T, json::object>) {
            return v.is_object() ? v.get_object() : defaultValue;
        } else if constexpr (std::is_same_v<T, json::array>) {
            return v.is_array() ? v.get_array() : defaultValue;
        } else if constexpr (std::is_same_v<T, json::value>) {
            return v;
        } else if constexpr (std::is_same_v<T, bool>) {
            if (v.is_bool()) return v.get_bool();
            auto n = detail::argumentNumber(v);
            return n ? *n != 0 : defaultValue;
        } else if constexpr (std::is_arithmetic_v<T>) {
            if (v.is_int64()) return static_cast<T>(v.get_int64());
            if (v.is_uint64()) return static_cast<T>(v.get_uint64());
            auto n = detail::argumentNumber(v);
            if (!n) return defaultValue;
            if constexpr (std::is_integral_v<T>) {
                // Out-of-range or non-finite numbers keep the default rather than overflow.
                if (!(*n >= static_cast<double>(std::numeric_limits<T>::min()) &&
                      *n <= static_cast<double>(std::numeric_limits<T>::max())))
                    return defaultValue;
            }
            return static_cast<T>(*n);
        } else {
            static_assert(sizeof(T) == 0, "unsupported argument type");
        }
    }
}

}  // namespace velmora
