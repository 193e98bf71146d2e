// Program A of the bridge benchmark: WebKitGTK alone, as a hand-written hybrid shell would use
// it. A script message handler receives each command array (posted as an object), Boost.JSON
// reads it, and evaluate_javascript answers with a callback script. No Velmora code. It lives
// here because only platform/gtk includes GTK and WebKit headers.
#include <gtk/gtk.h>
#include <stdlib.h>
#include <webkit2/webkit2.h>

#include <boost/json.hpp>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "bench/bridge/ProcMemory.h"

namespace {
namespace fs = std::filesystem;
namespace json = boost::json;
using Clock = std::chrono::steady_clock;

// kStart is set during static initialisation, before main runs, so startupMs covers gtk_init,
// building the temporary page folder and the page load, up to the page's "ready" report.
const Clock::time_point kStart = Clock::now();
// Holds the final report's fields plus startupMs and peakMemoryMB; main prints it only once
// finished is set, which happens only in onReport.
json::object results;
bool finished = false;

// The message value is turned into JSON text and parsed again; unparsable messages, non-arrays and
// arrays shorter than four get no reply at all. The reply echoes element 0 and passes the first
// entry of element 3 when that is a non-empty array, else null: for ["c1","m","x",[42]] the script
// is baselineCallback("c1",true,42).
void onCommand(WebKitUserContentManager*, WebKitJavascriptResult* message, gpointer data) {
    auto* view = static_cast<WebKitWebView*>(data);
    // A null result from jsc_value_to_json becomes "null", which parses but fails the array check
    // below; the string is freed right after parsing because nothing below reads it.
    char* text = jsc_value_to_json(webkit_javascript_result_get_js_value(message), 0);
    boost::system::error_code ec;
    json::value command = json::parse(text ? text : "null", ec);
    g_free(text);
    if (ec || !command.is_array() || command.as_array().size() < 4) return;
    const json::array& parts = command.as_array();
    const json::array* args = parts[3].if_array();
    json::value argument = args && !args->empty() ? (*args)[0] : json::value(nullptr);
    std::string script = "baselineCallback(" + json::serialize(parts[0]) + ",true," +
                         json::serialize(argument) + ")";
    // No completion callback is given, so the result of the callback script is never read; the
    // length is passed explicitly rather than relying on the terminator.
    webkit_web_view_evaluate_javascript(view, script.data(), static_cast<gssize>(script.size()),
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
}

// Reports are read with jsc_value_to_string and then parsed, unlike commands. A "ready" report
// only records the startup time; any other report copies every key except "phase", samples peak
// memory at that moment, sets finished and leaves gtk_main so main can print.
void onReport(WebKitUserContentManager*, WebKitJavascriptResult* message, gpointer) {
    char* text = jsc_value_to_string(webkit_javascript_result_get_js_value(message));
    boost::system::error_code ec;
    json::value report = json::parse(text ? text : "{}", ec);
    g_free(text);
    if (ec || !report.is_object()) return;
    const json::object& o = report.as_object();
    if (o.at("phase") == "ready") {
        results["startupMs"] =
            std::chrono::duration<double, std::milli>(Clock::now() - kStart).count();
        return;
    }
    for (const auto& [key, value] : o)
        if (key != "phase") results[key] = value;
    results["peakMemoryMB"] = velmora::bench::peakMemoryOfProcessTreeMB();
    finished = true;
    gtk_main_quit();
}

}  // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    // mkdtemp rewrites the trailing XXXXXX in place, which is why it gets the string's mutable
    // buffer; a failure exits with 1 before any GTK object exists.
    std::string pattern = (fs::temp_directory_path() / "velmora-baseline-XXXXXX").string();
    if (!mkdtemp(pattern.data())) return 1;
    fs::path root = pattern, www = root / "www", source = VELMORA_SOURCE_DIR;
    fs::create_directories(www);
    // baseline.js is loaded before harness.js, so whatever harness.js calls from baseline.js is
    // already defined.
    std::ofstream(www / "index.html")
        << "<!DOCTYPE html><html><head><meta charset='utf-8'><title>bridge benchmark</title>"
           "<script src='baseline.js'></script><script src='harness.js'></script></head>"
           "<body>bridge benchmark</body></html>\n";
    fs::copy_file(source / "bench" / "bridge" / "baseline.js", www / "baseline.js");
    fs::copy_file(source / "bench" / "bridge" / "harness.js", www / "harness.js");

    // Website data and cache live under the fresh temporary root, so every run starts with no
    // stored site data and leaves none behind.
    std::string data = (root / "data").string(), cache = (root / "cache").string();
    WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
        "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                              "user-content-manager", content, nullptr));
    // The detail after "::" selects one handler name per signal; the web view is passed as user
    // data so onCommand can answer on it, while onReport needs none.
    g_signal_connect(content, "script-message-received::velmora", G_CALLBACK(onCommand), view);
    g_signal_connect(content, "script-message-received::report", G_CALLBACK(onReport), nullptr);
    webkit_user_content_manager_register_script_message_handler(content, "velmora");
    webkit_user_content_manager_register_script_message_handler(content, "report");

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 420, 780);
    gtk_container_add(GTK_CONTAINER(window), view);
    gtk_widget_show_all(window);
    std::string url = "file://" + (www / "index.html").string();
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), url.c_str());
    // Guard timer: if no final report arrives within 300 seconds the loop stops with finished
    // still false, nothing is printed and main returns 1.
    g_timeout_add_seconds(
        300,
        [](gpointer) -> gboolean {
            gtk_main_quit();
            return G_SOURCE_REMOVE;
        },
        nullptr);
    gtk_main();

    if (finished) {
        results["program"] = "A";
        std::cout << json::serialize(results) << std::endl;
    }
    // Destroying the window also releases the view it contains; the temporary root is removed
    // last, with errors ignored through ec.
    gtk_widget_destroy(window);
    g_object_unref(content);
    g_object_unref(context);
    g_object_unref(manager);
    std::error_code ec;
    fs::remove_all(root, ec);
    return finished ? 0 : 1;
}
