/*
 * Wraps an ICU regular expression that is compiled once and run with a fresh matcher for each
 * call, with time and stack limits. When compilation fails, the constructor logs it and leaves
 * compiled_ null, and every later match reports nothing. matchesAtStart is capturesAtStart reduced
 * to yes or no. The compiled pattern sits behind a shared pointer, so copies of the object share
 * it.
 */
#include "webview/VLMBoundedRegex.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include "host/VLMLog.h"

namespace velmora {

// Declared only in this file, so ICU types stay out of the header.
struct VLMBoundedRegex::Compiled {
    std::unique_ptr<icu::RegexPattern> pattern;
};

namespace {

icu::UnicodeString toUnicode(std::string_view text) {
    return icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
}

}  // namespace

VLMBoundedRegex::VLMBoundedRegex(std::string_view pattern, bool caseInsensitive)
    : pattern_(pattern) {
    UErrorCode status = U_ZERO_ERROR;
    UParseError where{};
    std::unique_ptr<icu::RegexPattern> compiled(icu::RegexPattern::compile(
        toUnicode(pattern), caseInsensitive ? UREGEX_CASE_INSENSITIVE : 0, where, status));
    if (U_FAILURE(status) || !compiled) {
        VLMLogf("Regular expression not usable (%@), it matches nothing: pattern='%@'",
                u_errorName(status), pattern_);
        return;
    }
    auto holder = std::make_shared<Compiled>();
    holder->pattern = std::move(compiled);
    compiled_ = std::move(holder);
}

bool VLMBoundedRegex::matchesAtStart(std::string_view text) const {
    return capturesAtStart(text).has_value();
}

std::optional<std::vector<std::optional<std::string>>> VLMBoundedRegex::capturesAtStart(
    std::string_view text) const {
    if (!compiled_) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    // The matcher refers to the input, so the input lives at least as long as the matcher.
    const icu::UnicodeString input = toUnicode(text);
    std::unique_ptr<icu::RegexMatcher> matcher(compiled_->pattern->matcher(input, status));
    // Each limit is set only while the status is still good, so the first error skips everything
    // after it.
    if (U_SUCCESS(status)) matcher->setTimeLimit(kMatchTimeLimit, status);
    if (U_SUCCESS(status)) matcher->setStackLimit(kMatchStackLimitBytes, status);
    // lookingAt anchors the match at the start but not at the end. Running out of time or stack
    // comes back as a failure status, which is logged and reported the same way as no match.
    bool found = U_SUCCESS(status) && matcher->lookingAt(status);
    if (U_FAILURE(status)) {
        VLMLogf("Regular expression match stopped (%@), treated as no match: pattern='%@'",
                u_errorName(status), pattern_);
        return std::nullopt;
    }
    if (!found) return std::nullopt;

    std::vector<std::optional<std::string>> groups;
    // groupCount leaves out the whole match, hence index 0 through count inclusive.
    const std::int32_t count = matcher->groupCount();
    groups.reserve(static_cast<size_t>(count) + 1);
    for (std::int32_t i = 0; i <= count; ++i) {
        // start gives -1 for a group that took no part in the match. Resetting the status keeps
        // one bad group from failing the ones after it.
        if (matcher->start(i, status) < 0 || U_FAILURE(status)) {
            groups.emplace_back();
            status = U_ZERO_ERROR;
            continue;
        }
        std::string utf8;
        matcher->group(i, status).toUTF8String(utf8);
        groups.emplace_back(std::move(utf8));
    }
    return groups;
}

}  // namespace velmora
