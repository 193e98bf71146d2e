/*
 * Implements the desktop platform on GTK. The pieces are a run loop over the default GLib main
 * context, plain views and the application window as GTK widgets, and an Impl that owns the loop,
 * the background pool, the notification centre, the bundle, the sandbox folders and one shared
 * WebKit web context. install initialises GTK once per process and makes the new platform current.
 * After that, run, quit and runUntil drive the GLib loop. Window signals call the state methods,
 * which keep the active and background flags in Impl and post a notification only when a flag
 * actually changes; terminate posts and then quits.
 */
#include "platform/gtk/GtkPlatform.h"

#include <cmath>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "platform/gtk/GtkInternal.h"

namespace velmora::platform::gtk {
namespace fs = std::filesystem;

namespace {

// The GLib main loop as the run loop. Posted tasks run in posting order from one idle source;
// timers are GLib timeout sources tracked by our own ids, so a cancel after the timer fired is
// harmless. Thread rules: as RunLoop.
class GtkRunLoop : public RunLoop {
public:
    // The constructing thread becomes the main thread that isMainThread compares against, so the
    // loop must be built on the thread that will iterate the default context.
    GtkRunLoop() : mainThread_(std::this_thread::get_id()) {}
    // Removes a pending drain and every timer that has not fired yet, so none of their callbacks
    // runs on a destroyed loop; fired timers are no longer in timers_ because fire erased them.
    ~GtkRunLoop() override {
        std::lock_guard lock(mutex_);
        if (drainSource_) g_source_remove(drainSource_);
        for (auto& [id, timer] : timers_) {
            // Destroying detaches the source from its context, which drops the context's reference
            // and frees the FireData through its destroy notify; the unref then drops the
            // reference timers_ held.
            g_source_destroy(timer.source);
            g_source_unref(timer.source);
        }
    }
    GtkRunLoop(const GtkRunLoop&) = delete;
    GtkRunLoop& operator=(const GtkRunLoop&) = delete;

    // Posts arriving before the scheduled drain runs join the same batch, which keeps posting
    // order; queue_ and drainSource_ are guarded by mutex_ because drain reads them on the loop
    // thread.
    void post(Task task) override {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(task));
        if (!drainSource_)
            drainSource_ = g_idle_add_full(G_PRIORITY_DEFAULT, &GtkRunLoop::drain, this, nullptr);
    }

    TimerId postAfter(double delaySeconds, Task task) override {
        // The delay is rounded up to whole milliseconds and negatives are clamped to zero: 0.0015
        // s becomes 2 ms and -1 s becomes 0 ms, so a timer never fires earlier than asked.
        auto ms = static_cast<guint>(std::ceil(std::max(0.0, delaySeconds) * 1000.0));
        std::lock_guard lock(mutex_);
        // Ids start at 1 and only grow, so an id is never reused and cancelling a stale id cannot
        // hit a newer timer.
        TimerId id = nextTimer_++;
        GSource* source = g_timeout_source_new(ms);
        // FireData carries the id rather than the task, so fire looks the timer up and finds
        // nothing once it has been erased; the destroy notify frees FireData whenever the source
        // goes away.
        auto* data = new FireData{this, id};
        g_source_set_callback(source, &GtkRunLoop::fire, data,
                              [](gpointer d) { delete static_cast<FireData*>(d); });
        // The entry is recorded before the source is attached, so fire, which also takes mutex_,
        // always finds it.
        timers_.emplace(id, Timer{source, std::move(task)});
        // Attaching to the default context is what makes the timer run under gtk_main; the context
        // takes its own reference besides the one kept in timers_.
        g_source_attach(source, nullptr);
        return id;
    }

    // An unknown or already-fired id returns quietly, because fire erases the entry before running
    // the task; a cancel from inside the task or after it is therefore a no-op.
    void cancel(TimerId timer) override {
        std::lock_guard lock(mutex_);
        auto it = timers_.find(timer);
        if (it == timers_.end()) return;
        g_source_destroy(it->second.source);
        g_source_unref(it->second.source);
        timers_.erase(it);
    }

    bool isMainThread() const override { return std::this_thread::get_id() == mainThread_; }
    // Monotonic time in seconds: GLib reports microseconds, so 2,500,000 reads as 2.5.
    double now() const override { return static_cast<double>(g_get_monotonic_time()) / 1e6; }

private:
    struct Timer {
        GSource* source;
        Task task;
    };
    struct FireData {
        GtkRunLoop* loop;
        TimerId id;
    };

    // The whole queue is swapped out and drainSource_ is cleared before anything runs. A task that
    // posts therefore schedules a fresh idle source and starts a new batch, and tasks run without
    // the lock, so they may post or cancel.
    static gboolean drain(gpointer data) {
        auto* self = static_cast<GtkRunLoop*>(data);
        std::deque<Task> tasks;
        {
            std::lock_guard lock(self->mutex_);
            tasks.swap(self->queue_);
            self->drainSource_ = 0;
        }
        for (auto& task : tasks) task();
        // The idle source is one-shot; the next post creates another.
        return G_SOURCE_REMOVE;
    }

    // The task is moved out and its entry erased under the lock, then run unlocked; when the entry
    // is gone nothing runs. Returning G_SOURCE_REMOVE drops the context's reference and frees d
    // through its destroy notify.
    static gboolean fire(gpointer data) {
        auto* d = static_cast<FireData*>(data);
        Task task;
        {
            std::lock_guard lock(d->loop->mutex_);
            auto it = d->loop->timers_.find(d->id);
            if (it == d->loop->timers_.end()) return G_SOURCE_REMOVE;
            task = std::move(it->second.task);
            g_source_unref(it->second.source);
            d->loop->timers_.erase(it);
        }
        task();
        return G_SOURCE_REMOVE;
    }

    std::thread::id mainThread_;
    std::mutex mutex_;
    std::deque<Task> queue_;
    // Zero means no drain is scheduled; GLib never hands out 0 as a source id.
    guint drainSource_ = 0;
    // Timers still waiting, each holding one reference to its source; an entry leaves on fire or
    // cancel.
    std::map<TimerId, Timer> timers_;
    TimerId nextTimer_ = 1;
};

// A plain view: an event box for the background colour and the launch artwork.
class GtkPlainView : public GtkViewImpl<View> {
public:
    GtkPlainView() : GtkViewImpl<View>(gtk_event_box_new()) {}
    // The previous image is destroyed first because the event box, a GtkBin, holds only one child;
    // nullopt just leaves the box empty.
    void setImage(const std::optional<std::string>& path) override {
        if (image_) gtk_widget_destroy(image_);
        image_ = nullptr;
        if (!path) return;
        image_ = gtk_image_new_from_file(path->c_str());
        gtk_container_add(GTK_CONTAINER(content_), image_);
        gtk_widget_show(image_);
    }

private:
    GtkWidget* image_ = nullptr;
};

class GtkAppWindow;

}  // namespace

// Owns everything the platform hands out by reference, so those references stay valid as long as
// the platform does.
struct GtkPlatform::Impl {
    GtkPlatformOptions options;
    GtkRunLoop loop;
    BackgroundPool pool;
    NotificationCenter notifications;
    std::shared_ptr<Bundle> bundle;
    SandboxFolders sandbox;
    WebKitWebContext* defaultContext = nullptr;
    // Context and scheme pairs already registered, so each scheme is registered once per context
    // however many web views ask for it.
    std::set<std::pair<WebKitWebContext*, std::string>> registeredSchemes;
    // Flipped only by the state methods, which return early when the flag already has the wanted
    // value, so repeated window events post nothing twice.
    bool active = false;
    bool background = false;
    // Set by quit and never cleared: run then returns at once and runUntil stops iterating.
    bool quitRequested = false;

    // The initialisers read the member options, not o; this works only because options is declared
    // before pool, bundle and sandbox.
    explicit Impl(GtkPlatformOptions o)
        : options(std::move(o)),
          pool(options.backgroundThreads),
          bundle(std::make_shared<Bundle>(options.appDirectory)),
          sandbox(SandboxFolders::create(options.dataDirectory)) {}

    // Releases only the reference newContext returned; process pools that took their own
    // references keep the context alive past this.
    ~Impl() {
        if (defaultContext) g_object_unref(defaultContext);
    }

    // Website data and cache go to WebKit folders under the sandbox's library and caches; the
    // context keeps the manager, so the local reference is released at once.
    WebKitWebContext* newContext() {
        std::string data = (sandbox.library / "WebKit").string();
        std::string cache = (sandbox.caches / "WebKit").string();
        WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
            "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
        WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
        g_object_unref(manager);
        return context;
    }

    void post(std::string_view name) { notifications.post(std::string(name)); }
};

// The scheme requests of a context go to the scheme handler of the web view that made them.
void registerScheme(GtkPlatform::Impl& platform, WebKitWebContext* context,
                    const std::string& scheme);

// Uses the context of the configuration's process pool when that pool is a GtkProcessPool with a
// context, otherwise the lazily created default context. Each scheme with a handler is then
// registered the first time its pair with this context is seen; emplace(...).second is false for a
// known pair, which skips re-registering.
WebKitWebContext* contextForConfiguration(GtkPlatform::Impl& platform,
                                          const WebViewConfiguration& configuration) {
    WebKitWebContext* context = nullptr;
    if (auto* pool = dynamic_cast<GtkProcessPool*>(configuration.processPool.get()))
        context = pool->context;
    if (!context) {
        if (!platform.defaultContext) platform.defaultContext = platform.newContext();
        context = platform.defaultContext;
    }
    for (const auto& [scheme, handler] : configuration.schemeHandlers) {
        if (platform.registeredSchemes.emplace(context, scheme).second)
            registerScheme(platform, context, scheme);
    }
    return context;
}

namespace {

// The application window; its focus and minimising become the application's state changes.
class GtkAppWindow : public Window {
public:
    // Takes its own reference to the toplevel, so window_ stays valid until the destructor's unref
    // even after gtk_widget_destroy; the title comes from the bundle's display name or a fixed
    // default. Every signal carries this as its data.
    GtkAppWindow(GtkPlatform& platform, Rect frame) : platform_(platform), bounds_(frame) {
        window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        g_object_ref_sink(window_);
        gtk_window_set_default_size(GTK_WINDOW(window_), static_cast<int>(frame.width),
                                    static_cast<int>(frame.height));
        auto name = platform.mainBundle().stringForInfoDictionaryKey("CFBundleDisplayName");
        gtk_window_set_title(GTK_WINDOW(window_), name ? name->c_str() : "Velmora");
        g_signal_connect(window_, "delete-event", G_CALLBACK(&GtkAppWindow::onDelete), this);
        g_signal_connect(window_, "focus-in-event", G_CALLBACK(&GtkAppWindow::onFocusIn), this);
        g_signal_connect(window_, "focus-out-event", G_CALLBACK(&GtkAppWindow::onFocusOut), this);
        g_signal_connect(window_, "window-state-event", G_CALLBACK(&GtkAppWindow::onState), this);
        g_signal_connect(window_, "size-allocate", G_CALLBACK(&GtkAppWindow::onSize), this);
    }
    // Handlers go first, so focus or state signals raised while the window is being destroyed do
    // not reach a half-destroyed object.
    ~GtkAppWindow() override {
        g_signal_handlers_disconnect_by_data(window_, this);
        gtk_widget_destroy(window_);
        g_object_unref(window_);
    }
    GtkAppWindow(const GtkAppWindow&) = delete;
    GtkAppWindow& operator=(const GtkAppWindow&) = delete;

    Rect bounds() const override { return bounds_; }
    void setRootViewController(std::shared_ptr<RootViewController> root) override {
        root_ = std::move(root);
    }
    std::shared_ptr<RootViewController> rootViewController() const override { return root_; }

    // Only the first call with a root controller does anything. The root view is embedded only
    // when it is a GTK view, and the appearance callbacks run in the order will-appear, present,
    // will-layout, did-layout, did-appear.
    void makeKeyAndVisible() override {
        if (!root_ || visible_) return;
        auto view = root_->view();
        if (auto* gtkView = dynamic_cast<GtkViewBase*>(view.get())) {
            view->setFrame(bounds_);
            gtk_container_add(GTK_CONTAINER(window_), gtkView->container());
        }
        visible_ = true;
        root_->viewWillAppear(false);
        gtk_window_present(GTK_WINDOW(window_));
        root_->viewWillLayoutSubviews();
        root_->viewDidLayoutSubviews();
        root_->viewDidAppear(false);
    }

private:
    static gboolean onDelete(GtkWidget*, GdkEvent*, gpointer data) {
        static_cast<GtkAppWindow*>(data)->platform_.terminate();
        // Returning TRUE stops GTK's default handler from destroying the window, which this object
        // still owns.
        return TRUE;  // the platform quits the loop; the window goes with the application
    }
    static gboolean onFocusIn(GtkWidget*, GdkEvent*, gpointer data) {
        static_cast<GtkAppWindow*>(data)->platform_.becomeActive();
        // FALSE lets GTK's own focus handling run as well.
        return FALSE;
    }
    static gboolean onFocusOut(GtkWidget*, GdkEvent*, gpointer data) {
        static_cast<GtkAppWindow*>(data)->platform_.resignActive();
        return FALSE;
    }
    static gboolean onState(GtkWidget*, GdkEventWindowState* event, gpointer data) {
        auto* self = static_cast<GtkAppWindow*>(data);
        // Only a change of the iconified bit counts, so maximise or fullscreen changes return
        // early. Minimising resigns and enters the background; restoring only enters the
        // foreground, and becoming active waits for the next focus-in.
        if (!(event->changed_mask & GDK_WINDOW_STATE_ICONIFIED)) return FALSE;
        if (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) {
            self->platform_.resignActive();
            self->platform_.enterBackground();
        } else {
            self->platform_.enterForeground();
        }
        return FALSE;
    }
    static void onSize(GtkWidget*, GdkRectangle* allocation, gpointer data) {
        auto* self = static_cast<GtkAppWindow*>(data);
        Size size{static_cast<double>(allocation->width), static_cast<double>(allocation->height)};
        // Allocations before the window is shown, and allocations that keep the size, are ignored.
        // Otherwise the root hears of the new size before bounds_ changes: 420×780 allocated as
        // 500×780 gives viewWillTransitionToSize(500, 780), then bounds of 500×780 and a layout
        // pass. The origin is kept.
        if (!self->visible_ ||
            (size.width == self->bounds_.width && size.height == self->bounds_.height))
            return;
        if (self->root_) self->root_->viewWillTransitionToSize(size);
        self->bounds_.width = size.width;
        self->bounds_.height = size.height;
        if (!self->root_) return;
        if (auto view = self->root_->view()) view->setFrame(self->bounds_);
        self->root_->viewWillLayoutSubviews();
        self->root_->viewDidLayoutSubviews();
    }

    GtkPlatform& platform_;
    Rect bounds_;
    GtkWidget* window_;
    std::shared_ptr<RootViewController> root_;
    bool visible_ = false;
};

}  // namespace

std::shared_ptr<GtkPlatform> GtkPlatform::install(GtkPlatformOptions options, std::string* error) {
    // The function-local static runs gtk_init_check once per process; a failed first attempt is
    // not retried, so every later call fails the same way.
    static bool initialised = gtk_init_check(nullptr, nullptr);
    if (!initialised) {
        if (error)
            *error =
                "cannot open a display (on a machine without one, prefix the command with xvfb-run "
                "-a)";
        return nullptr;
    }
    // The constructor is private, which is why the platform is built with new instead of
    // make_shared.
    std::shared_ptr<GtkPlatform> platform(new GtkPlatform(std::move(options)));
    setCurrent(platform);
    return platform;
}

GtkPlatform::GtkPlatform(GtkPlatformOptions options)
    : impl_(std::make_unique<Impl>(std::move(options))) {}

GtkPlatform::~GtkPlatform() {
    // Background tasks finish before Impl and its members go away.
    impl_->pool.waitIdle();
}

RunLoop& GtkPlatform::runLoop() {
    return impl_->loop;
}
BackgroundPool& GtkPlatform::backgroundPool() {
    return impl_->pool;
}
NotificationCenter& GtkPlatform::notificationCenter() {
    return impl_->notifications;
}
const Bundle& GtkPlatform::mainBundle() const {
    return *impl_->bundle;
}
const SandboxFolders& GtkPlatform::sandbox() const {
    return impl_->sandbox;
}
Rect GtkPlatform::screenBounds() const {
    // The configured window size at the origin, for example the default 420×780 gives {0, 0, 420,
    // 780}.
    return {0, 0, impl_->options.windowSize.width, impl_->options.windowSize.height};
}

std::shared_ptr<View> GtkPlatform::createView(Rect frame) {
    auto view = std::make_shared<GtkPlainView>();
    view->setFrame(frame);
    return view;
}

std::shared_ptr<WebView> GtkPlatform::createWebView(Rect frame,
                                                    const WebViewConfiguration& configuration) {
    return createGtkWebView(*impl_, frame, configuration);
}

std::shared_ptr<Window> GtkPlatform::createWindow(Rect frame) {
    return std::make_shared<GtkAppWindow>(*this, frame);
}

// One web context per process: a second one would start its own network process and keep its
// own website data, for nothing (the engine asks for its pool once).
std::shared_ptr<ProcessPool> GtkPlatform::createProcessPool() {
    // The pool gets its own reference to the shared context, so Impl and the pool release theirs
    // independently.
    if (!impl_->defaultContext) impl_->defaultContext = impl_->newContext();
    return std::make_shared<GtkProcessPool>(
        WEBKIT_WEB_CONTEXT(g_object_ref(impl_->defaultContext)));
}

void GtkPlatform::run() {
    // A quit requested before run leaves the loop unstarted.
    if (impl_->quitRequested) return;
    gtk_main();
}

void GtkPlatform::quit() {
    impl_->quitRequested = true;
    // gtk_main_quit is called only inside a running gtk_main; otherwise the flag alone stops run
    // and runUntil.
    if (gtk_main_level() > 0) gtk_main_quit();
}

bool GtkPlatform::runUntil(const std::function<bool()>& condition, double timeoutSeconds) {
    // The deadline is in microseconds: a timeout of 2.5 s gives now plus 2,500,000.
    gint64 deadline = g_get_monotonic_time() + static_cast<gint64>(timeoutSeconds * 1e6);
    // Wakes the loop now and then, so the deadline is seen even when nothing else happens.
    guint wake = g_timeout_add(
        50, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    // The condition is checked before any iteration, so an already-true condition returns at once.
    // Each iteration blocks until an event or the 50 ms wake-up, and the loop also ends on quit,
    // returning the condition's last value.
    bool held = condition();
    while (!held && !impl_->quitRequested && g_get_monotonic_time() < deadline) {
        g_main_context_iteration(nullptr, TRUE);
        held = condition();
    }
    // Removed so the wake-up does not keep firing after the call returns.
    g_source_remove(wake);
    return held;
}

void GtkPlatform::resignActive() {
    if (!impl_->active) return;
    impl_->active = false;
    impl_->post(kApplicationWillResignActive);
}

void GtkPlatform::becomeActive() {
    // Coming back from the background passes through the foreground first, so a focus-in on a
    // restored window posts will-enter-foreground before did-become-active.
    if (impl_->background) enterForeground();
    if (impl_->active) return;
    impl_->active = true;
    impl_->post(kApplicationDidBecomeActive);
}

void GtkPlatform::enterBackground() {
    if (impl_->background) return;
    // Background implies inactive, so the resign notification is posted before
    // did-enter-background.
    resignActive();
    impl_->background = true;
    impl_->post(kApplicationDidEnterBackground);
}

void GtkPlatform::enterForeground() {
    if (!impl_->background) return;
    impl_->background = false;
    impl_->post(kApplicationWillEnterForeground);
}

bool GtkPlatform::openURLOnDesktop(const std::string& url) {
    GError* error = nullptr;
    gboolean ok = g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error);
    // Only the return value is reported; the error's message is discarded.
    if (error) g_error_free(error);
    return ok;
}

void GtkPlatform::terminate() {
    // The termination notification is posted before the loop is asked to quit.
    impl_->post(kApplicationWillTerminate);
    quit();
}

}  // namespace velmora::platform::gtk
