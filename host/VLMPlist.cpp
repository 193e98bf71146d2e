/*
 * Turns XML property-list text into a json::value by driving VLMXmlReader with a handler that
 * reacts to start tags, end tags and character runs. Each dict or array opens a frame on a stack;
 * a scalar element collects its text and, at its end tag, becomes a value that add() places in the
 * top frame, or in the single result when the stack is empty. Only the first problem is kept.
 * parsePropertyList reports reader failures before handler failures, and readPropertyListFile
 * loads the whole file and passes it on.
 */
#include "host/VLMPlist.h"

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "host/VLMXmlReader.h"

namespace velmora {
namespace {

// Builds values with a stack of open containers; a dictionary remembers the pending key.
class PlistHandler : public VLMXmlElementHandler {
public:
    // Text is cleared at every start tag, so only the characters of the innermost scalar element
    // reach its end handler; plist itself opens no frame.
    void didStartElement(const std::string& name, const VLMXmlAttributes&) override {
        text_.clear();
        if (name == "plist") return;
        if (name == "dict") {
            stack_.push_back({json::object(), {}});
        } else if (name == "array") {
            stack_.push_back({json::array(), {}});
        } else if (name == "key" || name == "string" || name == "integer" || name == "real" ||
                   name == "date" || name == "data" || name == "true" || name == "false") {
            // Only these elements collect characters, so whitespace between container tags is
            // never stored.
            collecting_ = true;
        } else {
            fail("unknown element <" + name + ">");
        }
    }

    // Any end tag stops collecting. A closed container is popped and then added to its parent like
    // a scalar, so "<array><integer>1</integer></array>" ends as [1]. End tags with other names
    // add nothing.
    void didEndElement(const std::string& name) override {
        collecting_ = false;
        if (name == "plist") return;
        if (name == "dict" || name == "array") {
            if (stack_.empty()) return fail("unbalanced <" + name + ">");
            json::value done = std::move(stack_.back().container);
            stack_.pop_back();
            return add(std::move(done));
        }
        if (name == "key") {
            if (stack_.empty() || !stack_.back().container.is_object())
                return fail("<key> outside a dictionary");
            // The key waits in the frame until the next value arrives; a second key before any
            // value replaces it.
            stack_.back().key = text_;
            return;
        }
        if (name == "string" || name == "date") return add(json::string(text_));
        if (name == "data") {
            // Whitespace that wraps the Base64 text across lines is dropped, but the text itself
            // is not decoded.
            std::string compact;
            for (char c : text_)
                if (!std::isspace(static_cast<unsigned char>(c))) compact.push_back(c);
            return add(json::string(compact));
        }
        if (name == "true") return add(true);
        if (name == "false") return add(false);
        if (name == "integer") {
            char* end = nullptr;
            long long v = std::strtoll(text_.c_str(), &end, 10);
            // The whole text must be consumed: "42" passes, while "42x", "42 " and "" fail.
            if (text_.empty() || *end != '\0') return fail("bad integer '" + text_ + "'");
            return add(static_cast<std::int64_t>(v));
        }
        if (name == "real") {
            char* end = nullptr;
            double v = std::strtod(text_.c_str(), &end);
            if (text_.empty() || *end != '\0') return fail("bad real '" + text_ + "'");
            return add(v);
        }
    }

    void foundCharacters(std::string_view text) override {
        if (collecting_) text_.append(text);
    }

    std::optional<json::value> result;
    std::string error;

private:
    struct Open {
        json::value container;
        std::optional<std::string> key;
    };

    // Once an error is recorded, later values are dropped. A dictionary needs a pending key for
    // each value, and the key is consumed so it takes exactly one value.
    void add(json::value v) {
        if (!error.empty()) return;
        if (stack_.empty()) {
            if (result) return fail("more than one top-level value");
            result = std::move(v);
            return;
        }
        Open& top = stack_.back();
        if (top.container.is_array()) {
            top.container.get_array().push_back(std::move(v));
        } else if (top.key) {
            top.container.get_object()[*top.key] = std::move(v);
            top.key.reset();
        } else {
            fail("dictionary value without <key>");
        }
    }
    void fail(std::string why) {
        if (error.empty()) error = std::move(why);
    }

    std::vector<Open> stack_;
    std::string text_;
    bool collecting_ = false;
};

}  // namespace

std::optional<json::value> parsePropertyList(std::string_view document, std::string* error) {
    PlistHandler handler;
    VLMXmlReader reader{std::string(document)};
    if (!reader.parse(handler)) {
        if (error) *error = reader.errorDescription();
        return std::nullopt;
    }
    // A document with no top-level value, such as "<plist/>", fails with "empty property list".
    if (!handler.error.empty() || !handler.result) {
        if (error) *error = handler.error.empty() ? "empty property list" : handler.error;
        return std::nullopt;
    }
    return handler.result;
}

std::optional<json::value> readPropertyListFile(const std::string& path, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (error) *error = "cannot read " + path;
        return std::nullopt;
    }
    std::ostringstream buffer;
    buffer << in.rdbuf();
    return parsePropertyList(buffer.str(), error);
}

}  // namespace velmora
