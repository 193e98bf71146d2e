#pragma once

// JSON values and text for the whole system. Values are Boost.JSON (int64, uint64, double
// and bool stay apart, key order is kept); text is read with simdjson, which rounds every
// double correctly, and written by Boost.JSON after a check that the value has a JSON form.

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/string.hpp>
#include <boost/json/value.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

namespace json = boost::json;

// Reads JSON text. With allowFragments false the top level must be an array or an object.
// Thread rules: safe from any thread (each thread has its own reader).
std::optional<json::value> parseJSON(std::string_view text, bool allowFragments,
                                     std::string* error = nullptr);

// Why a value has no JSON form (a non-finite number, a string that is not UTF-8), or
// nothing when it has one.
std::optional<std::string> jsonWriteProblem(const json::value& value);

// Compact JSON text, or nothing (with the reason in *error) for a value without a JSON form.
std::optional<std::string> writeJSON(const json::value& value, std::string* error = nullptr);

// Appends compact JSON text of a value known to have a JSON form.
void appendJSON(std::string& out, const json::value& value);

// Appends a JSON string literal of UTF-8 text (the caller has checked it is UTF-8), escaped as
// the writer above escapes: quote, backslash and control characters.
void appendJSONString(std::string& out, std::string_view text);

// Indented JSON text: two spaces a level, "key" : value, one member a line.
std::optional<std::string> writePrettyJSON(const json::value& value, std::string* error = nullptr);

// The text utilities every layer uses; failures are logged with the system's texts.
std::optional<std::string> vlm_JSONString(const json::array& array);
std::optional<std::string> vlm_JSONString(const json::object& dictionary);
std::optional<json::value> vlm_JSONObject(std::string_view text);
std::optional<json::value> vlm_JSONFragment(std::string_view text);

}  // namespace velmora
