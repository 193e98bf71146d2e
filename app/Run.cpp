/*
 * Runs an application directory in a GTK window. parseRunArguments turns the command line into
 * RunOptions. runApplication then checks the directory, creates the data directory, claims the
 * single-instance slot, installs the GTK platform and UI services, and launches an AppDelegate
 * whose MainViewController is built on a plugin registry; registerShellPlugins fills that registry
 * when the caller passes none. The desktop run loop blocks inside runApplication, so the callbacks
 * it installs capture its locals by reference. After the loop ends, the timer and subscription are
 * dropped and the host is torn down before the instance claim is released.
 */
#include "app/Run.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>

#include "app/ShellPlugins.h"
#include "host/VLMAppDelegate.h"
#include "host/VLMLaunchScreen.h"
#include "host/VLMLog.h"
#include "host/VLMXmlReader.h"
#include "platform/gtk/GtkPlatform.h"
#include "platform/gtk/GtkSingleInstance.h"
#include "platform/gtk/GtkUIServices.h"
#include "plugins/file/VLMFile.h"
#include "plugins/file/VLMFilesystemSchemeHandler.h"
#include "plugins/sql/SQLitePlugin.h"
#include "webview/VLMGestureHandler.h"
#include "webview/VLMHandleOpenURL.h"
#include "webview/VLMIntentAndNavigationFilter.h"
#include "webview/VLMWebViewEngine.h"

namespace velmora {
namespace fs = std::filesystem;

namespace {

// The application's own controller: the launch view covers the page from the start.
class MainViewController : public VLMViewController {
public:
    using VLMViewController::VLMViewController;
    void viewDidLoad() override {
        VLMViewController::viewDidLoad();
        // Alpha 1.0 with a zero second argument shows the launch view fully at once; a controller
        // without a launch view does nothing extra.
        if (auto launch = launchView()) launch->animateAlpha(1.0, 0);
    }
};

// Carries the registry chosen by runApplication so the controller created at launch is built on
// it.
class AppDelegate : public VLMAppDelegate {
public:
    explicit AppDelegate(std::shared_ptr<VLMPluginRegistry> registry)
        : registry_(std::move(registry)) {}
    bool didFinishLaunching() override {
        // The controller is created here, with the shell's registry, before the base
        // implementation runs.
        viewController = VLMViewController::create<MainViewController>(registry_);
        return VLMAppDelegate::didFinishLaunching();
    }

private:
    std::shared_ptr<VLMPluginRegistry> registry_;
};

// Example: a directory /apps/demo whose bundle has no CFBundleIdentifier gives
// $XDG_DATA_HOME/velmora/demo, else $HOME/.local/share/velmora/demo, else
// /tmp/.local/share/velmora/demo; an empty variable counts as unset.
fs::path defaultDataDirectory(const fs::path& appDirectory) {
    platform::Bundle bundle(appDirectory);
    std::string id = bundle.stringForInfoDictionaryKey("CFBundleIdentifier")
                         .value_or(fs::weakly_canonical(appDirectory).filename().string());
    const char* xdg = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    fs::path base =
        xdg && *xdg ? fs::path(xdg) : fs::path(home && *home ? home : "/tmp") / ".local" / "share";
    return base / "velmora" / id;
}

// The id attribute of the configuration's root element.
class WidgetIdReader : public VLMXmlElementHandler {
public:
    void didStartElement(const std::string& name, const VLMXmlAttributes& attributes) override {
        // depth_ is raised for every element, so only the first one (depth 0) is examined, and
        // only when it is named widget; id stays empty otherwise or when the attribute is absent.
        if (depth_++ != 0 || name != "widget") return;
        if (const std::string* value = attributes.get("id")) id = *value;
    }
    void didEndElement(const std::string&) override { --depth_; }
    std::string id;

private:
    int depth_ = 0;
};

// Checks what the shell cannot run without; a message and false when something is missing.
bool checkApplication(const fs::path& appDirectory, std::ostream& err) {
    std::error_code ec;
    if (!fs::is_directory(appDirectory, ec)) {
        err << "velmora: " << appDirectory.string() << " is not a directory\n";
        return false;
    }
    // Opening an iterator only tests that the directory can be listed; the iterator itself is
    // never advanced.
    fs::directory_iterator probe(appDirectory, ec);
    if (ec) {
        err << "velmora: cannot read the application directory " << appDirectory.string() << ": "
            << ec.message() << "\n";
        return false;
    }
    fs::path config = appDirectory / "config.xml";
    if (!fs::is_regular_file(config, ec)) {
        err << "velmora: no config.xml in " << appDirectory.string() << "\n";
        return false;
    }
    // Opening a stream tests read permission, which is_regular_file alone does not.
    if (!std::ifstream(config)) {
        err << "velmora: cannot read " << config.string() << "\n";
        return false;
    }
    return true;
}

}  // namespace

// Options and the single directory may come in any order; a repeated option overwrites the earlier
// value. Example: ["app", "--open-url"] fails with "--open-url needs a value".
// screenshotTimeoutSeconds has no option and keeps its default.
std::optional<RunOptions> parseRunArguments(const std::vector<std::string>& arguments,
                                            std::ostream& err) {
    RunOptions options;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& a = arguments[i];
        auto value = [&](std::optional<std::string>& slot) {
            if (i + 1 >= arguments.size()) {
                err << "velmora: " << a << " needs a value\n";
                return false;
            }
            // Pre-increment consumes the value, so the loop's own ++i moves past it.
            slot = arguments[++i];
            return true;
        };
        if (a == "--data-dir") {
            if (!value(options.dataDirectory)) return std::nullopt;
        } else if (a == "--open-url") {
            if (!value(options.openURL)) return std::nullopt;
        } else if (a == "--screenshot") {
            if (!value(options.screenshotPath)) return std::nullopt;
        } else if (a == "--capture-opened-urls") {
            if (!value(options.openedURLsFile)) return std::nullopt;
        } else if (a == "--answer-dialogs") {
            if (!value(options.dialogAnswers)) return std::nullopt;
            // Validating here means runApplication can rely on the answers parsing later.
            if (!platform::gtk::parseDialogAnswers(*options.dialogAnswers)) {
                err << "velmora: --answer-dialogs takes button numbers or close, each with an "
                       "optional :text, separated by commas\n";
                return std::nullopt;
            }
        } else if (a.starts_with("--")) {
            err << "velmora: unknown option " << a << "\n";
            return std::nullopt;
        } else if (options.appDirectory.empty()) {
            options.appDirectory = a;
        } else {
            err << "velmora: more than one application directory given\n";
            return std::nullopt;
        }
    }
    if (options.appDirectory.empty()) {
        err << "velmora: run needs an application directory\n";
        return std::nullopt;
    }
    return options;
}

void registerShellPlugins(VLMPluginRegistry& registry) {
    VLMWebViewEngine::registerIn(registry);
    // The engine's web views also load "vlmfile" URLs, through the file plugin.
    registry.addEngine(
        "VLMWebViewEngine",
        [](platform::Rect frame, const std::optional<platform::WebViewConfiguration>& given) {
            // A configuration handed in is copied and used as is; only a fresh one gets the shared
            // process pool.
            platform::WebViewConfiguration configuration;
            if (given)
                configuration = *given;
            else
                configuration.processPool =
                    VLMWebViewProcessPoolFactory::sharedFactory().sharedProcessPool();
            // try_emplace leaves a vlmfile handler already present in a given configuration in
            // place.
            configuration.schemeHandlers.try_emplace(
                VLMFilesystemSchemeHandler::kScheme,
                std::make_shared<VLMFilesystemSchemeHandler>());
            return std::make_shared<VLMWebViewEngine>(frame, configuration);
        });
    registry.add<VLMFile>("VLMFile");
    registerHostPlugins(registry);
    registry.add<VLMDevice>("VLMDevice");
    // Allowed intents go to the platform's URL opener (the desktop's default handler).
    registry.add<VLMIntentAndNavigationFilter>("VLMIntentAndNavigationFilter");
    registry.add<VLMHandleOpenURL>("VLMHandleOpenURL");
    registry.add<VLMGestureHandler>("VLMGestureHandler");
    registry.add<SQLitePlugin>("SQLitePlugin");
}

int runApplication(const RunOptions& options, std::ostream& out, std::ostream& err,
                   std::shared_ptr<VLMPluginRegistry> registry) {
    fs::path appDirectory = fs::absolute(options.appDirectory).lexically_normal();
    if (!checkApplication(appDirectory, err)) return 1;
    // A given --data-dir is resolved against the current directory; it is not normalized like the
    // application directory.
    fs::path dataDirectory = options.dataDirectory ? fs::absolute(*options.dataDirectory)
                                                   : defaultDataDirectory(appDirectory);
    std::error_code ec;
    // create_directories succeeds when the directory already exists, so only real failures stop
    // the run.
    fs::create_directories(dataDirectory, ec);
    if (ec) {
        err << "velmora: cannot create the data directory " << dataDirectory.string() << ": "
            << ec.message() << "\n";
        return 1;
    }

    // One instance per application: a later start hands its URL over and ends. URLs handed to
    // this instance arrive as opened URLs, as on a phone.
    std::shared_ptr<AppDelegate> delegate;
    // The widget id is read separately here, before the platform exists; a parse error still
    // yields whatever id came before it, and an unreadable file yields an empty id.
    std::string configuredId;
    if (auto reader = VLMXmlReader::createWithContentsOfFile((appDirectory / "config.xml").string())) {
        WidgetIdReader idReader;
        reader->parse(idReader);
        configuredId = idReader.id;
    }
    // The id combines the widget id with the data directory, so the same application run with
    // another --data-dir gets its own instance. The URL callback sees delegate by reference and
    // skips URLs arriving before the delegate and its controller exist.
    auto instance = platform::gtk::GtkSingleInstance::claim(
        platform::gtk::GtkSingleInstance::applicationIdFor(configuredId, dataDirectory.string()),
        options.openURL, [&delegate](const std::string& url) {
            if (delegate && delegate->viewController) delegate->openURL(url);
        });
    // A handed-over start opens no window and exits successfully.
    if (instance->role() == platform::gtk::GtkSingleInstance::Role::HandedOver) {
        out << "velmora: handed over to the running instance\n";
        return 0;
    }

    std::string error;
    auto desktop = platform::gtk::GtkPlatform::install(
        {.appDirectory = appDirectory, .dataDirectory = dataDirectory}, &error);
    if (!desktop) {
        err << "velmora: " << error << "\n";
        return 1;
    }
    // Callers may pass their own registry; only when none is given does the shell registration
    // run.
    if (!registry) {
        registry = std::make_shared<VLMPluginRegistry>();
        registerShellPlugins(*registry);
    }
    platform::gtk::GtkUIServicesOptions uiOptions;
    uiOptions.openedURLsFile = options.openedURLsFile;
    if (options.dialogAnswers)
        uiOptions.dialogAnswers =
            platform::gtk::parseDialogAnswers(*options.dialogAnswers).value_or(uiOptions.dialogAnswers);
    platform::gtk::installGtkUIServices(*desktop, std::move(uiOptions));

    int status = 0;
    platform::NotificationToken firstPage;
    platform::RunLoop::TimerId deadline = 0;
    delegate = std::make_shared<AppDelegate>(registry);
    if (options.screenshotPath) {
        std::string path = fs::absolute(*options.screenshotPath).string();
        // The flag is shared by pointer so every copy of the callback sees that the first page has
        // already been taken.
        auto taken = std::make_shared<bool>(false);
        firstPage = desktop->notificationCenter().subscribe(
            std::string(kVLMPageDidLoadNotification),
            [&, path, taken](const platform::Notification&) {
                if (*taken) return;
                *taken = true;
                auto web = delegate->viewController ? delegate->viewController->webView() : nullptr;
                if (!web) return desktop->quit();
                // One script turn first, so the page's load handlers have run and painted.
                web->evaluateJavaScript("0", [&, web, path](const platform::ScriptResult&) {
                    // After that script turn, a further 0.2 s passes before the snapshot. The
                    // snapshot callback is the one place that quits once a screenshot was
                    // attempted, setting status 1 when saving failed.
                    desktop->runLoop().postAfter(0.2, [&, web, path] {
                        web->takeSnapshot(path, [&, path](bool ok) {
                            if (ok) {
                                out << "velmora: saved " << path << "\n";
                            } else {
                                err << "velmora: cannot save the screenshot " << path << "\n";
                                status = 1;
                            }
                            desktop->quit();
                        });
                    });
                });
            });
        // If no page load reaches the handler within the timeout (60 s by default), the run fails
        // with status 1.
        deadline = desktop->runLoop().postAfter(options.screenshotTimeoutSeconds, [&] {
            err << "velmora: no page finished loading within " << options.screenshotTimeoutSeconds
                << " s\n";
            status = 1;
            desktop->quit();
        });
    }

    // Both launch steps run in this order before the loop starts, so viewController exists from
    // here on.
    delegate->willFinishLaunching();
    delegate->didFinishLaunching();
    if (options.openURL) {
        // The URL is stored on the controller and also passed to the delegate's openURL.
        delegate->viewController->openURL = options.openURL;
        delegate->openURL(options.openURL);
    }
    desktop->run();
    // A TimerId of 0 means no deadline was set; cancelling stops a deadline left pending after an
    // early quit.
    if (deadline) desktop->runLoop().cancel(deadline);
    // The subscription goes before the delegate because its callback reads delegate.
    firstPage.reset();
    // The host goes first: it still talks to its web view while it is destroyed.
    if (delegate->window) delegate->window->setRootViewController(nullptr);
    delegate->viewController.reset();
    delegate->window.reset();
    delegate.reset();
    // The instance claim is released last, after the delegate is null, so its URL callback cannot
    // reach a destroyed host.
    instance.reset();
    return status;
}

}  // namespace velmora
