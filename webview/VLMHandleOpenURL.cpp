/*
 * Hands a URL the application was opened with to the page's handleOpenURL function. The URL waits
 * in url_ until a page-load notification sets pageLoaded_. javaScriptStringLiteral escapes the URL
 * into an ASCII-only quoted literal, using decodeUTF8 and writing code points beyond U+FFFF as
 * surrogate pairs. openURLScript wraps that literal in a deviceready listener. The subscription
 * made in pluginInitialize is what calls applicationPageDidLoad.
 */
#include "webview/VLMHandleOpenURL.h"

#include <any>
#include <cstdint>

#include "platform/Platform.h"

namespace velmora {

namespace {

void appendUnicodeEscape(std::string& out, std::uint32_t unit) {
    static const char* const kHex = "0123456789abcdef";
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(unit >> shift) & 0xF];
}

// Decodes one UTF-8 sequence at text[i]; on success returns its code point and advances i.
// Overlong forms, surrogates and values beyond U+10FFFF are invalid.
std::optional<std::uint32_t> decodeUTF8(std::string_view text, std::size_t& i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned char lead = byte(i);
    std::size_t length = 0;
    std::uint32_t code = 0;
    std::uint32_t minimum = 0;
    // The lead bytes C0, C1 and F5 to FF are refused outright: the first two can only start
    // overlong forms, and the rest would exceed U+10FFFF.
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2, code = lead & 0x1F, minimum = 0x80;
    else if (lead >= 0xE0 && lead <= 0xEF)
        length = 3, code = lead & 0x0F, minimum = 0x800;
    else if (lead >= 0xF0 && lead <= 0xF4)
        length = 4, code = lead & 0x07, minimum = 0x10000;
    else
        return std::nullopt;
    if (i + length > text.size()) return std::nullopt;
    for (std::size_t k = 1; k < length; ++k) {
        unsigned char next = byte(i + k);
        if ((next & 0xC0) != 0x80) return std::nullopt;
        // E2 82 AC builds 0x2, then 0x82, then 0x20AC.
        code = (code << 6) | (next & 0x3F);
    }
    if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return std::nullopt;
    // i moves only on success, so the caller decides how far to skip after an invalid sequence.
    i += length;
    return code;
}

}  // namespace

std::string VLMHandleOpenURL::javaScriptStringLiteral(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    for (std::size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            ++i;
            switch (c) {
                case '"':
                    out += "\\\"";
                    break;
                case '\\':
                    out += "\\\\";
                    break;
                case '\n':
                    out += "\\n";
                    break;
                case '\r':
                    out += "\\r";
                    break;
                case '\t':
                    out += "\\t";
                    break;
                default:
                    // DEL and the other control characters are escaped too, so the output stays
                    // printable ASCII.
                    if (c < 0x20 || c == 0x7F)
                        appendUnicodeEscape(out, c);
                    else
                        out += static_cast<char>(c);
            }
            continue;
        }
        std::optional<std::uint32_t> code = decodeUTF8(text, i);
        if (!code) {
            // Only one byte is skipped, so the next byte is looked at again; a lone continuation
            // byte 0x80 becomes a single U+FFFD.
            ++i;
            code = 0xFFFD;
        }
        if (*code >= 0x10000) {
            std::uint32_t v = *code - 0x10000;
            // U+1F600 leaves 0xF600, which splits into 0xD83D and 0xDE00.
            appendUnicodeEscape(out, 0xD800 + (v >> 10));
            appendUnicodeEscape(out, 0xDC00 + (v & 0x3FF));
        } else {
            appendUnicodeEscape(out, *code);
        }
    }
    out += '"';
    return out;
}

std::string VLMHandleOpenURL::openURLScript(std::string_view url) {
    return "document.addEventListener('deviceready',function(){if (typeof handleOpenURL === "
           "'function') { handleOpenURL(" +
           javaScriptStringLiteral(url) + ");}});";
}

void VLMHandleOpenURL::pluginInitialize() {
    pageLoadObserver_ = platform::notificationCenter().subscribe(
        std::string(kVLMPageDidLoadNotification),
        [this](const platform::Notification& n) { applicationPageDidLoad(n); });
}

void VLMHandleOpenURL::applicationLaunchedWithUrl(const platform::Notification& notification) {
    const auto* url = std::any_cast<std::string>(&notification.object);
    // The object must hold exactly a std::string.
    if (!url) return;  // not a URL: nothing to deliver
    // A later URL overwrites an earlier one that is still waiting.
    url_ = *url;
    if (pageLoaded_) {
        // After the first page load, each URL is delivered at once and not kept.
        processOpenUrl(*url_, true);
        url_.reset();
    }
}

void VLMHandleOpenURL::applicationPageDidLoad(const platform::Notification&) {
    // Set before delivering, so a URL that arrives later is sent straight away. Each load delivers
    // and clears the waiting URL, so it goes out only once.
    pageLoaded_ = true;
    if (url_) {
        processOpenUrl(*url_, true);
        url_.reset();
    }
}

void VLMHandleOpenURL::processOpenUrl(const std::string& url, bool) {
    // The second argument is ignored. Without an engine the URL is dropped, because both callers
    // clear url_ after this call.
    if (auto engine = webViewEngine()) engine->evaluateJavaScript(openURLScript(url), nullptr);
}

}  // namespace velmora
