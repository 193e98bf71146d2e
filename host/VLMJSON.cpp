/*
 * Reads JSON text with a per-thread simdjson parser and copies the result into a Boost.JSON value
 * through a reused value stack; Boost's own reader serves only when simdjson reports a number
 * error. writeJSON, writePrettyJSON and the array wrapper first walk the value for non-finite
 * doubles and non-UTF-8 text. The vlm_ wrappers log failures with fixed messages and return
 * nothing.
 */
#include "host/VLMJSON.h"

#include <simdjson.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/serializer.hpp>
#include <boost/json/value_stack.hpp>
#include <cmath>

#include "host/VLMLog.h"

namespace velmora {
namespace {

// Pushes a document onto a value stack in reading order; arrays and objects are built once
// their elements are in, at their exact size. Of duplicate keys the last one wins, in the
// place of the first, as in the platform reader.
void push(json::value_stack& stack, simdjson::dom::element element) {
    using simdjson::dom::element_type;
    // Each element is pushed after its children, because push_array and push_object take that many
    // values off the top of the stack; for an object, each key is pushed just before its value.
    switch (element.type()) {
        case element_type::ARRAY: {
            simdjson::dom::array source = element.get_array().value_unsafe();
            size_t size = 0;
            for (simdjson::dom::element child : source) {
                push(stack, child);
                ++size;
            }
            // For [1,[2,3]]: 1 is pushed, then 2 and 3, and push_array(2) folds those two into one
            // value; the outer push_array(2) then builds the whole array.
            stack.push_array(size);
            return;
        }
        case element_type::OBJECT: {
            simdjson::dom::object source = element.get_object().value_unsafe();
            size_t size = 0;
            for (simdjson::dom::key_value_pair field : source) {
                // push_key and push_string copy the text into the stack, so nothing refers to the
                // parser's buffer once the next document is read.
                stack.push_key(json::string_view(field.key.data(), field.key.size()));
                push(stack, field.value);
                ++size;
            }
            stack.push_object(size);
            return;
        }
        case element_type::INT64:
            return stack.push_int64(element.get_int64().value_unsafe());
        case element_type::UINT64:
            return stack.push_uint64(element.get_uint64().value_unsafe());
        case element_type::DOUBLE:
            return stack.push_double(element.get_double().value_unsafe());
        case element_type::STRING: {
            std::string_view text = element.get_string().value_unsafe();
            return stack.push_string(json::string_view(text.data(), text.size()));
        }
        case element_type::BOOL:
            return stack.push_bool(element.get_bool().value_unsafe());
        case element_type::NULL_VALUE:
            return stack.push_null();
    }
}

json::value fromSimdjson(simdjson::dom::element root) {
    thread_local json::value_stack stack;  // keeps its room from one document to the next
    // reset discards whatever an earlier document left on the stack before this one is built.
    stack.reset();
    push(stack, root);
    return stack.release();
}

bool isValidUtf8(json::string_view s) {
    return simdjson::validate_utf8(s.data(), s.size());
}

}  // namespace

std::optional<json::value> parseJSON(std::string_view text, bool allowFragments,
                                     std::string* error) {
    // One parser per thread keeps its allocated room between calls and lets threads parse at the
    // same time without sharing.
    thread_local simdjson::dom::parser parser;
    simdjson::dom::element root;
    simdjson::error_code code = parser.parse(text.data(), text.size()).get(root);
    if (code == simdjson::NUMBER_ERROR) {
        // Numbers simdjson will not hold (integers past 64 bits): a reader that makes them doubles.
        boost::system::error_code ec;
        // Such a number, for example 18446744073709551616, comes back from Boost as a double
        // (about 1.8446744073709552e19) rather than as an error.
        json::value v = json::parse(json::string_view(text.data(), text.size()), ec);
        if (ec) {
            if (error) *error = ec.message();
            return std::nullopt;
        }
        // The fragment rule is applied again here because Boost accepts any top-level value.
        if (!allowFragments && !v.is_array() && !v.is_object()) {
            if (error) *error = "JSON text did not start with array or object";
            return std::nullopt;
        }
        return v;
    }
    if (code != simdjson::SUCCESS) {
        if (error) *error = simdjson::error_message(code);
        return std::nullopt;
    }
    if (!allowFragments && !root.is_array() && !root.is_object()) {
        if (error) *error = "JSON text did not start with array or object";
        return std::nullopt;
    }
    return fromSimdjson(root);
}

std::optional<std::string> jsonWriteProblem(const json::value& value) {
    switch (value.kind()) {
        case json::kind::double_:
            if (!std::isfinite(value.get_double()))
                return "Invalid number value (NaN or infinity) in JSON write";
            return std::nullopt;
        case json::kind::string:
            if (!isValidUtf8(value.get_string())) return "Invalid string (not UTF-8) in JSON write";
            return std::nullopt;
        case json::kind::array:
            for (const json::value& v : value.get_array()) {
                if (auto problem = jsonWriteProblem(v)) return problem;
            }
            return std::nullopt;
        case json::kind::object:
            for (const auto& field : value.get_object()) {
                // Keys are checked as well as values, so an object yields the first problem in
                // member order, each key before its value.
                if (!isValidUtf8(field.key())) return "Invalid key (not UTF-8) in JSON write";
                if (auto problem = jsonWriteProblem(field.value())) return problem;
            }
            return std::nullopt;
        // Integers, booleans and null always have a JSON form; only doubles and text can fail.
        default:
            return std::nullopt;
    }
}

void appendJSON(std::string& out, const json::value& value) {
    json::serializer serializer;
    serializer.reset(&value);
    // The serializer is drained in 16 KB pieces onto out, so the text can be longer than the
    // buffer.
    char buffer[16384];
    while (!serializer.done()) out.append(serializer.read(buffer, sizeof buffer));
}

void appendJSONString(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    out.push_back('"');
    size_t copied = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // Runs of plain bytes are skipped and copied in one append when an escape is needed or the
        // text ends; bytes 0x80 and above pass through unchanged as part of UTF-8.
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out.append(text.substr(copied, i - copied));
        copied = i + 1;
        switch (c) {
            case '"':
                out.append("\\\"");
                break;
            case '\\':
                out.append("\\\\");
                break;
            case '\n':
                out.append("\\n");
                break;
            case '\r':
                out.append("\\r");
                break;
            case '\t':
                out.append("\\t");
                break;
            case '\b':
                out.append("\\b");
                break;
            case '\f':
                out.append("\\f");
                break;
            default:
                out.append("\\u00");
                out.push_back(kHex[c >> 4]);
                out.push_back(kHex[c & 0xf]);
        }
    }
    // This appends the tail after the last escaped byte; for text with no escapes, it is the whole
    // text.
    out.append(text.substr(copied));
    out.push_back('"');
}

std::optional<std::string> writeJSON(const json::value& value, std::string* error) {
    if (auto problem = jsonWriteProblem(value)) {
        if (error) *error = *problem;
        return std::nullopt;
    }
    std::string out;
    appendJSON(out, value);
    return out;
}

namespace {

void appendPretty(std::string& out, const json::value& value, int depth) {
    auto newline = [&](int level) {
        out.push_back('\n');
        out.append(static_cast<size_t>(level) * 2, ' ');
    };
    if (value.is_array()) {
        const json::array& a = value.get_array();
        // Empty containers print the opening bracket, a blank line, then the closing bracket
        // indented to this depth, so [] at depth 1 becomes "[", an empty line and "  ]".
        if (a.empty()) {
            out.append("[\n\n");
            out.append(static_cast<size_t>(depth) * 2, ' ');
            out.push_back(']');
            return;
        }
        out.push_back('[');
        bool first = true;
        for (const json::value& v : a) {
            if (!first) out.push_back(',');
            first = false;
            // Each element starts on its own line two spaces deeper than the bracket, and its
            // comma stays at the end of the previous line.
            newline(depth + 1);
            appendPretty(out, v, depth + 1);
        }
        newline(depth);
        out.push_back(']');
    } else if (value.is_object()) {
        const json::object& o = value.get_object();
        if (o.empty()) {
            out.append("{\n\n");
            out.append(static_cast<size_t>(depth) * 2, ' ');
            out.push_back('}');
            return;
        }
        out.push_back('{');
        bool first = true;
        for (const auto& field : o) {
            if (!first) out.push_back(',');
            first = false;
            newline(depth + 1);
            // The key goes through the serializer, so its quotes and escapes match the compact
            // form.
            out.append(json::serialize(json::value(field.key())));
            out.append(" : ");
            appendPretty(out, field.value(), depth + 1);
        }
        newline(depth);
        out.push_back('}');
    } else {
        appendJSON(out, value);
    }
}

}  // namespace

std::optional<std::string> writePrettyJSON(const json::value& value, std::string* error) {
    if (auto problem = jsonWriteProblem(value)) {
        if (error) *error = *problem;
        return std::nullopt;
    }
    std::string out;
    appendPretty(out, value, 0);
    return out;
}

// The array version checks element by element and logs the first problem, then writes compact
// text, while the object version below writes indented text.
std::optional<std::string> vlm_JSONString(const json::array& array) {
    for (const json::value& element : array) {
        if (auto problem = jsonWriteProblem(element)) {
            VLMLogf("NSArray JSONString error: %@", *problem);
            return std::nullopt;
        }
    }
    json::serializer serializer;
    serializer.reset(&array);
    std::string out;
    char buffer[16384];
    while (!serializer.done()) out.append(serializer.read(buffer, sizeof buffer));
    return out;
}

std::optional<std::string> vlm_JSONString(const json::object& dictionary) {
    std::string error;
    auto text = writePrettyJSON(json::value(dictionary), &error);
    if (!text) VLMLogf("NSDictionary JSONString error: %@", error);
    return text;
}

std::optional<json::value> vlm_JSONObject(std::string_view text) {
    std::string error;
    auto value = parseJSON(text, false, &error);
    if (!value) VLMLogf("NSString JSONObject error: %@, Malformed Data: %@", error, text);
    return value;
}

std::optional<json::value> vlm_JSONFragment(std::string_view text) {
    std::string error;
    auto value = parseJSON(text, true, &error);
    if (!value) VLMLogf("NSString JSONObject error: %@", error);
    return value;
}

}  // namespace velmora
