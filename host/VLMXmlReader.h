#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora {

// Attributes of one element, in document order.
class VLMXmlAttributes {
public:
    explicit VLMXmlAttributes(const char** expatAttributes);
    // The attribute's value, or nullptr when the element does not carry it.
    const std::string* get(std::string_view name) const;

private:
    std::vector<std::pair<std::string, std::string>> items_;
};

// Receives the reader's events. Element names are exact (case-sensitive).
class VLMXmlElementHandler {
public:
    virtual ~VLMXmlElementHandler() = default;
    virtual void didStartElement(const std::string& name, const VLMXmlAttributes& attributes) = 0;
    virtual void didEndElement(const std::string& name) = 0;
    virtual void foundCharacters(std::string_view /*text*/) {}
    virtual void parseErrorOccurred(const std::string& /*description*/) {}
};

// An event reader over one XML document (expat). External entities are never loaded.
// Thread rules: one reader is used by one thread at a time.
class VLMXmlReader {
public:
    // nullptr when the file cannot be read.
    static std::unique_ptr<VLMXmlReader> createWithContentsOfFile(const std::string& path);
    explicit VLMXmlReader(std::string document) : document_(std::move(document)) {}

    // Runs the handler to the end of the document or to the first error; false on an error.
    bool parse(VLMXmlElementHandler& handler);

    // After a failed parse: "line L, column C: message".
    const std::string& errorDescription() const { return error_; }

private:
    std::string document_;
    std::string error_;
};

}  // namespace velmora
