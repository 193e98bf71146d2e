/*
 * Keeps preferences in a json::object keyed by lower-cased names behind a shared mutex: reads take
 * a shared lock, writes an exclusive one, and readers get copies, so no reference outlives the
 * lock. The typed getters all go through velmoraSettingForKey and convert whatever JSON type was
 * stored, each with its own rule for when the caller's default applies.
 */
#include "host/VLMSettings.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <mutex>

#include "host/VLMLog.h"

namespace velmora {
namespace {

// int64 and uint64 values are widened to double, so the 0/1 tests and the float rounding treat all
// numeric kinds alike.
double numberAsDouble(const json::value& v) {
    if (v.is_int64()) return static_cast<double>(v.get_int64());
    if (v.is_uint64()) return static_cast<double>(v.get_uint64());
    return v.get_double();
}

}  // namespace

std::string VLMSettings::lowercased(std::string_view name) {
    std::string out(name);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::optional<json::value> VLMSettings::velmoraSettingForKey(std::string_view name) const {
    std::string key = lowercased(name);
    std::shared_lock lock(mutex_);
    if (const json::value* v = values_.if_contains(key)) return *v;
    return std::nullopt;
}

// Strings are compared without case, so "TRUE", "1", "false" and "0" are understood; other strings
// such as "yes", and numbers other than exactly 0 or 1, give the default. Only a missing key is
// logged.
bool VLMSettings::velmoraBoolSettingForKey(std::string_view name, bool defaultValue) const {
    std::optional<json::value> value = velmoraSettingForKey(name);
    if (!value) {
        VLMLogf("The preference key \"%@\" is not defined and will default to \"%@\"", name,
                defaultValue ? "TRUE" : "FALSE");
        return defaultValue;
    }
    if (value->is_string()) {
        std::string text = lowercased(value->get_string());
        if (text == "true" || text == "1") return true;
        if (text == "false" || text == "0") return false;
        return defaultValue;
    }
    if (value->is_bool()) return value->get_bool();
    if (value->is_number()) {
        double number = numberAsDouble(*value);
        if (number == 1) return true;
        if (number == 0) return false;
    }
    return defaultValue;
}

// Example "  -1.5e3px": the whitespace is skipped, "-1.5" is read, "e3" counts as an exponent
// because it has digits, "px" is ignored, and the result is -1500. In "2e" the bare "e" is left
// out, giving 2. Text with no digit in the mantissa, such as "." or "e5", gives 0.
float leadingFloatValue(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    size_t start = i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    size_t digits = 0;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i, ++digits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i, ++digits;
    }
    if (digits == 0) return 0.0f;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        size_t j = i + 1;
        if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
        size_t expDigits = j;
        while (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j]))) ++j;
        if (j > expDigits) i = j;
    }
    std::string_view number = text.substr(start, i - start);
    // std::from_chars does not accept a leading plus sign, so it is stripped here.
    if (!number.empty() && number.front() == '+') number.remove_prefix(1);
    float value = 0.0f;
    auto [ptr, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
    // When from_chars reports the value out of float range, the result is HUGE_VALF carrying the
    // text's sign.
    if (ec == std::errc::result_out_of_range) {
        return number.front() == '-' ? -HUGE_VALF : HUGE_VALF;
    }
    return ec == std::errc() ? value : 0.0f;
}

double VLMSettings::velmoraFloatSettingForKey(std::string_view name, double defaultValue) const {
    std::optional<json::value> value = velmoraSettingForKey(name);
    if (!value) return defaultValue;
    if (value->is_string()) return static_cast<double>(leadingFloatValue(value->get_string()));
    // Numbers pass through float, so a stored 0.1 comes back as about 0.10000000149, the same
    // precision a string value gets.
    if (value->is_number()) return static_cast<double>(static_cast<float>(numberAsDouble(*value)));
    if (value->is_bool()) return value->get_bool() ? 1.0 : 0.0;
    // Null, objects and arrays give 0.0, not the default.
    return 0.0;
}

void VLMSettings::setVelmoraSetting(json::value value, std::string_view name) {
    std::string key = lowercased(name);
    std::unique_lock lock(mutex_);
    values_.insert_or_assign(key, std::move(value));
}

void VLMSettings::removeVelmoraSetting(std::string_view name) {
    std::string key = lowercased(name);
    std::unique_lock lock(mutex_);
    values_.erase(key);
}

// Only string values count; a stored number or bool gives the default.
std::string VLMSettings::stringSettingForKey(std::string_view name,
                                             std::string_view defaultValue) const {
    std::optional<json::value> value = velmoraSettingForKey(name);
    if (value && value->is_string()) return std::string(value->get_string());
    return std::string(defaultValue);
}

// The copy is taken under the shared lock, so it stays consistent while other threads write.
json::object VLMSettings::snapshot() const {
    std::shared_lock lock(mutex_);
    return values_;
}

}  // namespace velmora
