/*
 * Parses a comma-separated list of name=value pairs into VLMInAppBrowserOptions. Each item is
 * split on =, and its name is lowercased and looked up in kOptions, which ties each known name to
 * a member of type bool, optional string or string. Unknown names and items without exactly one =
 * are skipped. The value is read as a locale number, as yes or no, or as the platform's boolean
 * text, and the member's type decides which reading is stored. A later pair for the same name
 * overwrites an earlier one.
 */
#include "plugins/inappbrowser/VLMInAppBrowserOptions.h"

#include <unicode/fmtable.h>
#include <unicode/locid.h>
#include <unicode/numfmt.h>
#include <unicode/parsepos.h>
#include <unicode/unistr.h>

#include <cmath>
#include <memory>
#include <variant>
#include <vector>

namespace velmora {

namespace {

using Options = VLMInAppBrowserOptions;
using Field =
    std::variant<bool Options::*, std::optional<std::string> Options::*, std::string Options::*>;

// field is a pointer to member, so one table drives assignment to any option through std::visit.
struct Option {
    std::string_view name;
    Field field;
};

constexpr Option kOptions[] = {
    {"location", &Options::location},
    {"toolbar", &Options::toolbar},
    {"lefttoright", &Options::lefttoright},
    {"toolbartranslucent", &Options::toolbartranslucent},
    {"hidenavigationbuttons", &Options::hidenavigationbuttons},
    {"cleardata", &Options::cleardata},
    {"clearcache", &Options::clearcache},
    {"clearsessioncache", &Options::clearsessioncache},
    {"hidespinner", &Options::hidespinner},
    {"enableviewportscale", &Options::enableviewportscale},
    {"mediaplaybackrequiresuseraction", &Options::mediaplaybackrequiresuseraction},
    {"allowinlinemediaplayback", &Options::allowinlinemediaplayback},
    {"hidden", &Options::hidden},
    {"disallowoverscroll", &Options::disallowoverscroll},
    {"closebuttoncaption", &Options::closebuttoncaption},
    {"closebuttoncolor", &Options::closebuttoncolor},
    {"toolbarposition", &Options::toolbarposition},
    {"toolbarcolor", &Options::toolbarcolor},
    {"navigationbuttoncolor", &Options::navigationbuttoncolor},
    {"presentationstyle", &Options::presentationstyle},
    {"transitionstyle", &Options::transitionstyle},
    {"beforeload", &Options::beforeload},
};

// Keeps empty pieces: a,,b gives three pieces and an empty text gives one empty piece, so a=b=c
// splits into three and the caller skips it.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    size_t start = 0;
    for (;;) {
        const size_t at = text.find(separator, start);
        // With no separator left, npos as the length takes the rest of the text.
        pieces.push_back(text.substr(start, at == std::string_view::npos ? at : at - start));
        if (at == std::string_view::npos) return pieces;
        start = at + 1;
    }
}

// Lowercased with the root locale, so the result does not depend on the user's language.
icu::UnicodeString lowerCase(std::string_view text) {
    icu::UnicodeString s = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    s.toLower(icu::Locale::getRoot());
    return s;
}

// The whole text read as a number the way the current locale writes one (no grouping),
// or nothing. The formatter is made once per thread and again when the locale changes.
std::optional<double> localeNumber(const icu::UnicodeString& text) {
    struct Cache {
        std::string locale;
        std::unique_ptr<icu::NumberFormat> format;
    };
    thread_local Cache cache;
    const icu::Locale& current = icu::Locale::getDefault();
    if (!cache.format || cache.locale != current.getName()) {
        UErrorCode status = U_ZERO_ERROR;
        cache.format.reset(icu::NumberFormat::createInstance(current, status));
        // A failed status discards whatever instance came back. Every value then reads as no
        // number, and creation is tried again on the next call.
        if (U_FAILURE(status)) cache.format.reset();
        if (!cache.format) return std::nullopt;
        cache.format->setGroupingUsed(false);
        cache.format->setLenient(false);
        cache.locale = current.getName();
    }
    if (text.isEmpty()) return std::nullopt;
    icu::Formattable result;
    icu::ParsePosition position(0);
    cache.format->parse(text, result, position);
    // The whole text must be consumed: 12abc stops early and is rejected rather than read as 12.
    if (position.getErrorIndex() >= 0 || position.getIndex() != text.length()) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    const double value = result.getDouble(status);
    if (U_FAILURE(status) || std::isnan(value)) return std::nullopt;
    return value;
}

// The platform's reading of a text as a boolean: after leading blanks, an optional sign and
// leading zeros, true when it begins with Y, y, T, t or a digit 1 to 9.
bool textBool(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    while (i < text.size() && text[i] == '0') ++i;
    // Text made only of blanks, a sign and zeros, such as -000, or empty text reads as false.
    if (i == text.size()) return false;
    const char c = text[i];
    return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

}  // namespace

VLMInAppBrowserOptions VLMInAppBrowserOptions::parseOptions(std::string_view options) {
    VLMInAppBrowserOptions result;
    for (std::string_view item : split(options, ',')) {
        const auto pieces = split(item, '=');
        // An item with no = or with several, such as hidden or a=b=c, is ignored.
        if (pieces.size() != 2) continue;
        std::string name;
        lowerCase(pieces[0]).toUTF8String(name);
        const Option* option = nullptr;
        for (const Option& o : kOptions)
            if (o.name == name) option = &o;
        if (!option) continue;

        const std::string_view written = pieces[1];
        const icu::UnicodeString lower = lowerCase(written);
        const std::optional<double> number = localeNumber(lower);
        std::optional<bool> yesNo;
        // yes and no are only checked when the value did not read as a number.
        if (!number && lower == icu::UnicodeString(u"yes")) yesNo = true;
        if (!number && lower == icu::UnicodeString(u"no")) yesNo = false;

        std::visit(
            [&](auto field) {
                using T = std::remove_reference_t<decltype(result.*field)>;
                if constexpr (std::is_same_v<T, bool>) {
                    // A number is true when nonzero, so 0.5 is true. Otherwise yes or no decides,
                    // and any other text goes through textBool on its written case, so true and
                    // 1abc both read as true.
                    result.*field = number ? *number != 0 : yesNo ? *yesNo : textBool(written);
                } else if constexpr (std::is_same_v<T, std::string>) {
                    // beforeload: any number or yes/no arms the mode as "yes".
                    result.*field = number || yesNo ? std::string("yes") : std::string(written);
                } else {
                    // Other text options keep the value as written, whatever it reads as:
                    // toolbarcolor=000000 is a colour, closebuttoncaption=Yes a caption.
                    result.*field = std::string(written);
                }
            },
            option->field);
    }
    return result;
}

}  // namespace velmora
