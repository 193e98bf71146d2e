/*
 * Adapts expat's C callbacks to VLMXmlElementHandler and holds a whole document in memory.
 * createWithContentsOfFile() reads a file into a string. parse() then builds a fresh expat parser
 * for each run, routes start, end and text callbacks through a ParseContext to the handler, and
 * feeds the whole document in one final call. On failure it formats a line/column message, stores
 * it and hands it to the handler before freeing the parser.
 */
#include "host/VLMXmlReader.h"

#include <expat.h>

#include <fstream>
#include <sstream>

namespace velmora {

VLMXmlAttributes::VLMXmlAttributes(const char** expatAttributes) {
    // Expat passes a null-terminated array of alternating name and value pointers, so the pointer
    // steps by two. The loop stops at a null array, a null name or a name with no value.
    for (const char** a = expatAttributes; a && a[0] && a[1]; a += 2) items_.emplace_back(a[0], a[1]);
}

const std::string* VLMXmlAttributes::get(std::string_view name) const {
    // Linear search that returns the first match, which is enough for the few attributes one
    // element carries.
    for (const auto& [key, value] : items_) {
        if (key == name) return &value;
    }
    return nullptr;
}

std::unique_ptr<VLMXmlReader> VLMXmlReader::createWithContentsOfFile(const std::string& path) {
    // Binary mode stops newline translation, so the bytes reach expat unchanged.
    std::ifstream in(path, std::ios::binary);
    if (!in) return nullptr;
    std::ostringstream content;
    content << in.rdbuf();
    // bad() catches a read failure that happened after the file opened.
    if (in.bad()) return nullptr;
    return std::make_unique<VLMXmlReader>(content.str());
}

namespace {

struct ParseContext {
    VLMXmlElementHandler* handler;
};

void onStart(void* data, const XML_Char* name, const XML_Char** attributes) {
    // The user data is the stack ParseContext set in parse(), which stays alive because XML_Parse
    // runs every callback before it returns.
    auto* context = static_cast<ParseContext*>(data);
    context->handler->didStartElement(name, VLMXmlAttributes(attributes));
}

void onEnd(void* data, const XML_Char* name) {
    static_cast<ParseContext*>(data)->handler->didEndElement(name);
}

void onCharacters(void* data, const XML_Char* text, int length) {
    // Expat's text is not null-terminated and one text run can arrive in several calls, so
    // handlers must accumulate.
    static_cast<ParseContext*>(data)->handler->foundCharacters(
        std::string_view(text, static_cast<size_t>(length)));
}

}  // namespace

bool VLMXmlReader::parse(VLMXmlElementHandler& handler) {
    // Clearing first keeps a message from an earlier run from surviving a successful one.
    error_.clear();
    XML_Parser parser = XML_ParserCreate("UTF-8");
    if (!parser) {
        error_ = "out of memory";
        handler.parseErrorOccurred(error_);
        return false;
    }
    ParseContext context{&handler};
    XML_SetUserData(parser, &context);
    XML_SetElementHandler(parser, onStart, onEnd);
    XML_SetCharacterDataHandler(parser, onCharacters);
    // The final argument 1 marks this buffer as the whole document, so an unclosed element is
    // reported here.
    bool ok = XML_Parse(parser, document_.data(), static_cast<int>(document_.size()), 1) ==
              XML_STATUS_OK;
    if (!ok) {
        std::ostringstream description;
        // The position is read before XML_ParserFree, which destroys the parser that holds it.
        description << "line " << XML_GetCurrentLineNumber(parser) << ", column "
                    << XML_GetCurrentColumnNumber(parser) << ": "
                    << XML_ErrorString(XML_GetErrorCode(parser));
        error_ = description.str();
        handler.parseErrorOccurred(error_);
    }
    XML_ParserFree(parser);
    return ok;
}

}  // namespace velmora
