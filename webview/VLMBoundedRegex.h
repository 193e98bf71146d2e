#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// A regular expression in ICU syntax whose every match has a bounded run time. Patterns built
// from configuration can backtrack catastrophically ("/*a*a*a*a*b" in an allow-list path), and a
// navigation decision must never hang the shell, so a match that runs out of steps is logged and
// counts as no match. A pattern that does not compile is logged once and matches nothing.
// Thread rules: immutable after construction; copies share the compiled pattern and may be used
// from any number of threads at once (each match uses its own matcher).
class VLMBoundedRegex {
public:
    // ICU time-limit units (each roughly ten thousand steps of the match engine): a match
    // stops after about a million steps, 5 to 35 ms on a busy two-core machine. A wildcard path
    // over a URL of a megabyte still finishes inside it; nested wildcards over a long text do
    // not.
    static constexpr std::int32_t kMatchTimeLimit = 100;
    // Heap the backtracking stack may use per match.
    static constexpr std::int32_t kMatchStackLimitBytes = 1 << 20;

    VLMBoundedRegex(std::string_view pattern, bool caseInsensitive);

    const std::string& pattern() const { return pattern_; }
    bool isValid() const { return compiled_ != nullptr; }

    // Whether the expression matches text from its first character (it need not reach the end).
    bool matchesAtStart(std::string_view text) const;

    // Like matchesAtStart, and returns the capture groups (index 0 is the whole match); a group
    // that took no part in the match is absent. Nothing when there is no match.
    std::optional<std::vector<std::optional<std::string>>> capturesAtStart(
        std::string_view text) const;

private:
    struct Compiled;
    std::string pattern_;
    std::shared_ptr<const Compiled> compiled_;
};

}  // namespace velmora
