/*
 * Checks VLMInAppBrowserOptions::parseOptions against its header rules: defaults for empty text,
 * item splitting without trimming, how boolean options read numbers, yes/no and other text, that
 * text options keep their value verbatim, and how beforeload is reduced. Each test parses fresh
 * text, and the only shared state is ICU's default locale. LocaleScope changes that locale for one
 * block and puts the previous locale back when the block ends, so later tests run under the
 * original locale.
 */
#include <gtest/gtest.h>

#include <unicode/locid.h>

#include "plugins/inappbrowser/VLMInAppBrowserOptions.h"

namespace velmora {
namespace {

using Options = VLMInAppBrowserOptions;

// Runs a test body under a given default locale and restores the previous one.
class LocaleScope {
public:
    // The old default is saved before it is replaced, and the destructor restores it when the
    // scope ends, even if an expectation inside the block fails.
    explicit LocaleScope(const char* name) : previous_(icu::Locale::getDefault()) {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale(name), status);
    }
    ~LocaleScope() {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(previous_, status);
    }

private:
    icu::Locale previous_;
};

TEST(InAppBrowserOptions, EmptyTextGivesTheDefaults) {
    const Options o = Options::parseOptions("");
    EXPECT_TRUE(o.location);
    EXPECT_TRUE(o.toolbar);
    EXPECT_FALSE(o.lefttoright);
    EXPECT_TRUE(o.toolbartranslucent);
    EXPECT_FALSE(o.hidenavigationbuttons);
    EXPECT_FALSE(o.cleardata || o.clearcache || o.clearsessioncache);
    EXPECT_FALSE(o.hidespinner || o.enableviewportscale || o.mediaplaybackrequiresuseraction);
    EXPECT_FALSE(o.allowinlinemediaplayback || o.hidden || o.disallowoverscroll);
    EXPECT_EQ(o.toolbarposition, "bottom");
    EXPECT_FALSE(o.closebuttoncaption || o.closebuttoncolor || o.toolbarcolor ||
                 o.navigationbuttoncolor || o.presentationstyle || o.transitionstyle);
    EXPECT_EQ(o.beforeload, "");
}

TEST(InAppBrowserOptions, ItemsAreSplitWithoutTrimming) {
    Options o = Options::parseOptions("location=no,toolbar=no");
    EXPECT_FALSE(o.location);
    EXPECT_FALSE(o.toolbar);
    o = Options::parseOptions("location=no, toolbar=no");  // " toolbar" is no option name
    EXPECT_FALSE(o.location);
    EXPECT_TRUE(o.toolbar);

    // Items with two "=" signs, with no "=", or empty are ignored, and so is an empty name. So
    // "toolbar=no=x" leaves toolbar at its default true.
    o = Options::parseOptions("a=b=c,location,,hidden=yes,=no,toolbar=no=x");
    EXPECT_TRUE(o.location);
    EXPECT_TRUE(o.hidden);
    EXPECT_TRUE(o.toolbar);

    // Items apply in order and the last one wins. The caption keeps its space and its case.
    o = Options::parseOptions("closebuttoncaption=Close Now,Location=NO,location=yes,location=no");
    EXPECT_EQ(o.closebuttoncaption, "Close Now");
    EXPECT_FALSE(o.location);

    // An empty value counts as no for a boolean and as an empty string for a text option.
    o = Options::parseOptions("toolbar=,closebuttoncaption=");  // empty values are values
    EXPECT_FALSE(o.toolbar);
    EXPECT_EQ(o.closebuttoncaption, "");

    o = Options::parseOptions("parseoptions=yes,init=yes,hidden=yes");
    EXPECT_TRUE(o.hidden);
}

TEST(InAppBrowserOptions, BooleanOptionsReadNumbersYesNoAndText) {
    // "  +007" reads as the number 7, so it is true. "-0" and "0.0" read as zero, so they are
    // false. "00x" and "nan" give false.
    const std::pair<const char*, bool> cases[] = {
        {"yes", true},  {"Yes", true}, {"YES", true}, {"1", true},      {"true", true},
        {"2.5", true},  {"0.5", true}, {"-1", true},  {"T", true},      {"  +007", true},
        {"no", false},  {"NO", false}, {"0", false},  {"false", false}, {"off", false},
        {"0.0", false}, {"", false},   {"-0", false}, {"maybe", false}, {"00x", false},
        {"nan", false},
    };
    for (const auto& [value, expected] : cases) {
        SCOPED_TRACE(value);
        EXPECT_EQ(Options::parseOptions(std::string("hidden=") + value).hidden, expected);
    }
}

TEST(InAppBrowserOptions, TextOptionsKeepTheValueAsWritten) {
    Options o = Options::parseOptions(
        "toolbarcolor=000000,closebuttoncaption=Yes,navigationbuttoncolor=#FF0000,"
        "presentationstyle=PageSheet,transitionstyle=1.5,toolbarposition=top");
    EXPECT_EQ(o.toolbarcolor, "000000");
    EXPECT_EQ(o.closebuttoncaption, "Yes");
    EXPECT_EQ(o.navigationbuttoncolor, "#FF0000");
    EXPECT_EQ(o.presentationstyle, "PageSheet");
    EXPECT_EQ(o.transitionstyle, "1.5");
    EXPECT_EQ(o.toolbarposition, "top");

    // Yes/no values and numbers all become "yes". Any other text is kept as written, case
    // included.
    const std::pair<const char*, const char*> beforeload[] = {
        {"yes", "yes"}, {"no", "yes"},  {"NO", "yes"},    {"1", "yes"}, {"0", "yes"},
        {"get", "get"}, {"GET", "GET"}, {"post", "post"}, {"", ""},
    };
    for (const auto& [value, mode] : beforeload) {
        SCOPED_TRACE(value);
        EXPECT_EQ(Options::parseOptions(std::string("beforeload=") + value).beforeload, mode);
    }
}

TEST(InAppBrowserOptions, NumbersAreReadInTheCurrentLocale) {
    {
        LocaleScope scope("en_US");
        EXPECT_TRUE(Options::parseOptions("hidden=0.5").hidden);  // a number, not zero
    }
    {
        // A point is no decimal separator here: "0.5" is text, whose leading zero is skipped
        // and whose next character is no digit 1 to 9.
        LocaleScope scope("de_DE");
        EXPECT_FALSE(Options::parseOptions("hidden=0.5").hidden);
        EXPECT_TRUE(Options::parseOptions("hidden=2").hidden);
    }
    // Once both scopes have ended, the previous locale is back in force. "1" has no decimal
    // separator, so it reads as a number in either locale.
    EXPECT_TRUE(Options::parseOptions("hidden=1").hidden);
}

}  // namespace
}  // namespace velmora
