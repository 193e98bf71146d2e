// Feeds arbitrary bytes to the allow-list entry parser and URL matching: the first line is a
// URL, every further line an entry. The bounded regular expressions keep each input fast.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/VLMLog.h"
#include "webview/VLMAllowList.h"
#include "webview/VLMIntentAndNavigationRules.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    static bool quiet = [] {
        velmora::setLogSink([](std::string_view) {});
        return true;
    }();
    (void)quiet;
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> lines;
    for (size_t start = 0; start <= input.size();) {
        size_t end = input.find('\n', start);
        if (end == std::string_view::npos) end = input.size();
        lines.emplace_back(input.substr(start, end - start));
        start = end + 1;
    }
    const std::string url = lines.front();
    const std::vector<std::string> entries(lines.begin() + 1, lines.end());

    velmora::VLMAllowList list(entries);
    list.URLIsAllowed(url);
    for (const auto& entry : entries) {
        list.URLIsAllowed(entry, false);  // entries make odd URLs too
        velmora::VLMAllowListPattern(entry, entry, entry, entry).matches(url);
    }

    velmora::VLMAllowList intents(std::vector<std::string>(entries.rbegin(), entries.rend()));
    const auto verdict = velmora::VLMIntentAndNavigationRules::filterUrl(url, &intents, &list);
    velmora::VLMIntentAndNavigationRules::shouldOverrideLoadWithRequest(
        {.url = url, .mainDocumentURL = entries.empty() ? url : entries.front()},
        velmora::VLMNavigationType::LinkActivated, verdict);
    return 0;
}
