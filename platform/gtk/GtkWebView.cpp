/*
 * Wraps a WebKitGTK web view behind the platform's WebView interface and serves application-scheme
 * requests to it. createGtkWebView builds a GtkWebView and gives it a weak pointer to itself. Its
 * constructor makes the WebKit widget, tags that GObject with the wrapper under kWrapperKey,
 * installs scripts, channels and settings, and connects WebKit signals with the wrapper as their
 * data. Static signal handlers turn WebKit events into NavigationAction values and calls on the
 * delegates, which are held weakly. Policy decisions, script dialogs and scheme requests are kept
 * referenced until the delegate or handler answers. registerScheme routes each request through the
 * requesting view's wrapper to its SchemeHandler inside a GtkSchemeTask.
 */
#include <cairo.h>

#include <map>
#include <set>

#include "host/VLMJSON.h"
#include "platform/gtk/GtkInternal.h"

namespace velmora::platform::gtk {
namespace {

// The wrapper pointer is stored on the WebKitWebView under this key. `of` reads it, and the
// destructor clears it so a later lookup finds null instead of a dead wrapper.
constexpr const char* kWrapperKey = "velmora-web-view";

// Undefined, null, or a value jsc cannot serialise all give the text "null". An indent of 0 gives
// compact JSON. The returned C string is copied and then freed with g_free.
std::string jsonOf(JSCValue* value) {
    if (!value || jsc_value_is_undefined(value)) return "null";
    char* text = jsc_value_to_json(value, 0);
    std::string out = text ? text : "null";
    g_free(text);
    return out;
}

// WebKit's navigation types not listed here, including its own "other", map to
// NavigationType::Other.
NavigationType navigationTypeOf(WebKitNavigationType type) {
    switch (type) {
        case WEBKIT_NAVIGATION_TYPE_LINK_CLICKED:
            return NavigationType::LinkActivated;
        case WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED:
            return NavigationType::FormSubmitted;
        case WEBKIT_NAVIGATION_TYPE_BACK_FORWARD:
            return NavigationType::BackForward;
        case WEBKIT_NAVIGATION_TYPE_RELOAD:
            return NavigationType::Reload;
        case WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED:
            return NavigationType::FormResubmitted;
        default:
            return NavigationType::Other;
    }
}

// One application-scheme request. Answered once; a request never answered is failed when the
// task goes away, so WebKit never waits forever.
class GtkSchemeTask : public SchemeTask {
public:
    // Takes its own reference to the request so it outlives the scheme callback. URL, method and
    // headers are copied into members so the getters can return references without asking WebKit
    // again. A missing method becomes "GET". For a repeated header name, the last value visited
    // wins, because the map entry is overwritten.
    explicit GtkSchemeTask(WebKitURISchemeRequest* request)
        : request_(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request))) {
        url_ = webkit_uri_scheme_request_get_uri(request);
        const char* method = webkit_uri_scheme_request_get_http_method(request);
        method_ = method ? method : "GET";
        if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
            soup_message_headers_foreach(
                headers,
                [](const char* name, const char* value, gpointer data) {
                    (*static_cast<std::map<std::string, std::string>*>(data))[name] = value;
                },
                &headers_);
        }
    }
    // A task released without an answer fails its request, so the page's load ends with an error
    // instead of hanging. The task is held by shared_ptr, so this runs when its last holder lets
    // go.
    ~GtkSchemeTask() override {
        if (!answered_) fail("The request was not answered.");
        g_object_unref(request_);
    }
    GtkSchemeTask(const GtkSchemeTask&) = delete;
    GtkSchemeTask& operator=(const GtkSchemeTask&) = delete;

    const std::string& url() const override { return url_; }
    const std::string& method() const override { return method_; }
    const std::map<std::string, std::string>& requestHeaders() const override { return headers_; }

    // The body vector is moved to the heap, and the GBytes borrows its data and deletes the vector
    // in its free function. The bytes therefore stay valid for as long as the stream needs them,
    // without copying. Every finishing method checks answered_ first, so only the first answer is
    // sent.
    void respond(int status, const std::map<std::string, std::string>& headers,
                 std::vector<std::uint8_t> body) override {
        if (answered_) return;
        answered_ = true;
        auto* owned = new std::vector<std::uint8_t>(std::move(body));
        GBytes* bytes = g_bytes_new_with_free_func(
            owned->data(), owned->size(),
            [](gpointer p) { delete static_cast<std::vector<std::uint8_t>*>(p); }, owned);
        // The size is read while this function still holds the bytes, because the reference is
        // dropped once the stream holds its own.
        gsize size = g_bytes_get_size(bytes);
        GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
        g_bytes_unref(bytes);
        WebKitURISchemeResponse* response =
            webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
        g_object_unref(stream);
        webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
        SoupMessageHeaders* soupHeaders = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        for (const auto& [name, value] : headers) {
            soup_message_headers_append(soupHeaders, name.c_str(), value.c_str());
            // The match ignores case, so "content-type: text/html" also sets the response's
            // content type to text/html. If several spellings are present, the last one in the
            // map's order wins.
            if (g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0)
                webkit_uri_scheme_response_set_content_type(response, value.c_str());
        }
        webkit_uri_scheme_response_set_http_headers(response, soupHeaders);
        webkit_uri_scheme_request_finish_with_response(request_, response);
        g_object_unref(response);
    }

    // Serves shared memory without copying it. A heap copy of the owner pointer keeps body.data
    // alive until WebKit frees the GBytes, and the free function then releases that copy. Only the
    // MIME type is sent; no status or headers.
    void respondPlain(const std::string& mimeType, SharedBytes body) override {
        if (answered_) return;
        answered_ = true;
        auto* owner = new std::shared_ptr<const void>(std::move(body.owner));
        GBytes* bytes = g_bytes_new_with_free_func(
            body.data, body.size,
            [](gpointer p) { delete static_cast<std::shared_ptr<const void>*>(p); }, owner);
        GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
        g_bytes_unref(bytes);
        webkit_uri_scheme_request_finish(request_, stream, static_cast<gint64>(body.size),
                                         mimeType.c_str());
        g_object_unref(stream);
    }

    // Finishes the request with a generic GIO failure that carries the given message.
    void fail(const std::string& error) override {
        if (answered_) return;
        answered_ = true;
        GError* gerror = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, error.c_str());
        webkit_uri_scheme_request_finish_error(request_, gerror);
        g_error_free(gerror);
    }

private:
    WebKitURISchemeRequest* request_;
    std::string url_;
    std::string method_;
    std::map<std::string, std::string> headers_;
    // Guards all three finishing paths and the destructor, so the request is finished at most
    // once.
    bool answered_ = false;
};

// Adapts one WebKitWebView to WebView. Every static on* callback receives this wrapper as its
// signal data.
class GtkWebView final : public GtkViewImpl<WebView> {
public:
    // The base is built first from makeWebView, so view_ is set only afterwards. The wrapper
    // pointer and manager_ are in place before scripts and channels are added, because both use
    // manager_. A custom user agent replaces WebKit's. Otherwise an application name is appended
    // after a space: default X with name Velmora/1 gives "X Velmora/1".
    GtkWebView(GtkPlatform::Impl& platform, Rect frame, const WebViewConfiguration& configuration)
        : GtkViewImpl<WebView>(makeWebView(platform, configuration)),
          configuration_(configuration) {
        setFrame(frame);
        view_ = WEBKIT_WEB_VIEW(content_);
        g_object_set_data(G_OBJECT(view_), kWrapperKey, this);
        manager_ = webkit_web_view_get_user_content_manager(view_);
        for (const auto& script : configuration.userScripts) addUserScript(script);
        for (const auto& [channel, handler] : configuration.messageHandlers)
            addScriptMessageHandler(channel, handler);

        WebKitSettings* settings = webkit_web_view_get_settings(view_);
        // Read before any change, so it holds WebKit's own agent string.
        defaultUserAgent_ = webkit_settings_get_user_agent(settings);
        webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
        if (configuration.customUserAgent) {
            webkit_settings_set_user_agent(settings, configuration.customUserAgent->c_str());
        } else if (!configuration.applicationNameForUserAgent.empty()) {
            std::string agent = defaultUserAgent_ + " " + configuration.applicationNameForUserAgent;
            webkit_settings_set_user_agent(settings, agent.c_str());
        }
        updatePreferences(configuration.preferences);

        // Each connection passes `this`, which lets the destructor remove them all with one
        // disconnect-by-data call.
        g_signal_connect(view_, "decide-policy", G_CALLBACK(&GtkWebView::onDecidePolicy), this);
        g_signal_connect(view_, "load-changed", G_CALLBACK(&GtkWebView::onLoadChanged), this);
        g_signal_connect(view_, "load-failed", G_CALLBACK(&GtkWebView::onLoadFailed), this);
        g_signal_connect(view_, "web-process-terminated", G_CALLBACK(&GtkWebView::onTerminated),
                         this);
        g_signal_connect(view_, "script-dialog", G_CALLBACK(&GtkWebView::onScriptDialog), this);
        g_signal_connect(view_, "create", G_CALLBACK(&GtkWebView::onCreate), this);
        g_signal_connect(view_, "close", G_CALLBACK(&GtkWebView::onClose), this);
    }

    // Manager signals carry ChannelData rather than `this`, so they are disconnected by id.
    // Disconnecting frees their ChannelData. Setting alive_ to false makes pending script
    // completions, which share that flag, skip their callbacks.
    ~GtkWebView() override {
        g_signal_handlers_disconnect_by_data(view_, this);
        for (gulong id : managerSignals_) g_signal_handler_disconnect(manager_, id);
        g_object_set_data(G_OBJECT(view_), kWrapperKey, nullptr);
        *alive_ = false;
    }
    GtkWebView(const GtkWebView&) = delete;
    GtkWebView& operator=(const GtkWebView&) = delete;

    // Returns null for a view that was never wrapped, or whose wrapper has been destroyed.
    static GtkWebView* of(WebKitWebView* view) {
        return static_cast<GtkWebView*>(g_object_get_data(G_OBJECT(view), kWrapperKey));
    }
    // Compares scheme names without regard to case. The first match in the configuration's order
    // wins, and null means the view has no handler for that scheme.
    std::shared_ptr<SchemeHandler> schemeHandler(const std::string& scheme) const {
        for (const auto& [name, handler] : configuration_.schemeHandlers)
            if (g_ascii_strcasecmp(name.c_str(), scheme.c_str()) == 0) return handler;
        return nullptr;
    }

    // Port.
    void addScriptMessageHandler(const std::string& channel,
                                 ScriptMessageHandler handler) override {
        // A channel already present only has its function swapped. It is neither registered nor
        // connected again. connectedChannels_ never shrinks, so a channel removed and added back
        // reuses its first connection but is registered with WebKit again.
        bool known = handlers_.count(channel) > 0;
        handlers_[channel] = std::move(handler);
        if (known) return;
        // One signal connection per channel for the web view's life: a channel removed and added
        // again must not deliver each message twice.
        if (connectedChannels_.insert(channel).second) {
            std::string signal = "script-message-received::" + channel;
            // Owned by the signal closure and deleted by its destroy notify when the handler is
            // disconnected.
            auto* channelData = new ChannelData{this, channel};
            managerSignals_.push_back(g_signal_connect_data(
                manager_, signal.c_str(), G_CALLBACK(&GtkWebView::onScriptMessage), channelData,
                [](gpointer d, GClosure*) { delete static_cast<ChannelData*>(d); },
                GConnectFlags(0)));
        }
        webkit_user_content_manager_register_script_message_handler(manager_, channel.c_str());
    }
    // An unknown channel is ignored. The signal connection stays, so a later add does not connect
    // twice.
    void removeScriptMessageHandler(const std::string& channel) override {
        if (!handlers_.erase(channel)) return;
        webkit_user_content_manager_unregister_script_message_handler(manager_, channel.c_str());
    }
    void addUserScript(const UserScript& script) override {
        // Scripts run at document start, in the top frame only or in every frame, with no allow or
        // block lists.
        WebKitUserScript* userScript =
            webkit_user_script_new(script.source.c_str(),
                                   script.mainFrameOnly ? WEBKIT_USER_CONTENT_INJECT_TOP_FRAME
                                                        : WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(manager_, userScript);
        webkit_user_script_unref(userScript);
    }

    // With no completion, the script runs without waiting for a result. Otherwise a heap Pending
    // carries the completion and a copy of alive_. The callback always frees it, and calls the
    // completion only if the wrapper still exists. An error fills answer.error; undefined leaves
    // the value empty.
    void evaluateJavaScript(const std::string& script, ScriptCompletion completion) override {
        if (!completion) {
            webkit_web_view_evaluate_javascript(view_, script.data(),
                                                static_cast<gssize>(script.size()), nullptr,
                                                nullptr, nullptr, nullptr, nullptr);
            return;
        }
        auto* pending = new Pending{std::move(completion), alive_};
        webkit_web_view_evaluate_javascript(
            view_, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                std::unique_ptr<Pending> p(static_cast<Pending*>(data));
                GError* error = nullptr;
                JSCValue* value = webkit_web_view_evaluate_javascript_finish(
                    WEBKIT_WEB_VIEW(source), result, &error);
                ScriptResult answer;
                if (error) {
                    answer.error = error->message;
                    g_error_free(error);
                } else if (value && !jsc_value_is_undefined(value)) {
                    answer.value = parseJSON(jsonOf(value), true);
                }
                if (value) g_object_unref(value);
                if (*p->alive) p->completion(answer);
            },
            pending);
    }

    // Clears the failure flag before loading, so the next finished load can be reported.
    void loadRequest(const std::string& url, double) override {
        startLoad();
        webkit_web_view_load_uri(view_, url.c_str());
    }
    // WebKit lets a file page load the files it refers to; it has no folder-scoped read access.
    void loadFileURL(const std::string& url, const std::string&) override { loadRequest(url, 0); }
    void loadHTMLString(const std::string& html,
                        const std::optional<std::string>& baseURL) override {
        startLoad();
        webkit_web_view_load_html(view_, html.c_str(), baseURL ? baseURL->c_str() : nullptr);
    }
    void reload() override {
        startLoad();
        webkit_web_view_reload(view_);
    }
    bool canLoadFileURLs() const override { return true; }

    // Nothing when WebKit has no URI yet.
    std::optional<std::string> URL() const override {
        const char* uri = webkit_web_view_get_uri(view_);
        if (!uri) return std::nullopt;
        return std::string(uri);
    }
    // Nothing while the content is lost (before a page finished loading, or after a crash).
    std::optional<std::string> title() const override {
        // A loaded page without a title gives an empty string rather than nothing.
        if (!hasContent_) return std::nullopt;
        const char* title = webkit_web_view_get_title(view_);
        return std::string(title ? title : "");
    }

    // Delegates are held weakly. Each callback locks the pointer and skips the delegate if it is
    // gone.
    void setNavigationDelegate(std::weak_ptr<WebViewNavigationDelegate> delegate) override {
        navigationDelegate_ = std::move(delegate);
    }
    void setUIDelegate(std::weak_ptr<WebViewUIDelegate> delegate) override {
        uiDelegate_ = std::move(delegate);
    }

    // Only keys that are present with the expected JSON type change a setting; others keep their
    // current value. Any media string other than "none" requires a user gesture, so "all" turns it
    // on. The minimum font size is truncated, so 11.7 gives 11 and -3 gives 0.
    void updatePreferences(const json::object& preferences) override {
        WebKitSettings* settings = webkit_web_view_get_settings(view_);
        auto flag = [&](const char* name) -> std::optional<bool> {
            const json::value* v = preferences.if_contains(name);
            if (!v || !v->is_bool()) return std::nullopt;
            return v->get_bool();
        };
        if (auto media = preferences.if_contains("MediaTypesRequiringUserActionForPlayback");
            media && media->is_string())
            webkit_settings_set_media_playback_requires_user_gesture(settings,
                                                                     media->get_string() != "none");
        if (auto inlinePlayback = flag("AllowInlineMediaPlayback"))
            webkit_settings_set_media_playback_allows_inline(settings, *inlinePlayback);
        if (auto inspectable = flag("InspectableWebview"))
            webkit_settings_set_enable_developer_extras(settings, *inspectable);
        if (auto gestures = flag("AllowBackForwardNavigationGestures"))
            webkit_settings_set_enable_back_forward_navigation_gestures(settings, *gestures);
        if (auto size = preferences.if_contains("MinimumFontSize"); size && size->is_number()) {
            double points = size->to_number<double>();
            webkit_settings_set_minimum_font_size(settings,
                                                  points > 0 ? static_cast<guint32>(points) : 0);
        }
    }

    // Channels from 0 to 255 are scaled to 0 to 1; for example, alpha 128 becomes about 0.502.
    void setBackgroundColor(Color color) override {
        GdkRGBA rgba{color.red / 255.0, color.green / 255.0, color.blue / 255.0,
                     color.alpha / 255.0};
        webkit_web_view_set_background_color(view_, &rgba);
    }

    // Captures the visible region. The heap Shot keeps the path and callback. The async callback
    // always frees it and calls done once, with true only when the PNG was written.
    void takeSnapshot(const std::string& pngPath, std::function<void(bool)> done) override {
        struct Shot {
            std::string path;
            std::function<void(bool)> done;
        };
        auto* shot = new Shot{pngPath, std::move(done)};
        webkit_web_view_get_snapshot(
            view_, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                std::unique_ptr<Shot> s(static_cast<Shot*>(data));
                GError* error = nullptr;
                cairo_surface_t* surface =
                    webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
                bool ok = false;
                if (surface) {
                    ok = cairo_surface_write_to_png(surface, s->path.c_str()) ==
                         CAIRO_STATUS_SUCCESS;
                    cairo_surface_destroy(surface);
                }
                if (error) g_error_free(error);
                s->done(ok);
            },
            shot);
    }

private:
    // One JavaScript evaluation in flight. `alive` is shared with the wrapper's alive_.
    struct Pending {
        ScriptCompletion completion;
        std::shared_ptr<bool> alive;
    };

    // Static because it runs before the wrapper's base exists. The view is given the new manager,
    // and this function's own reference is then dropped. When relatedWebView is expired or is not
    // a GtkWebView, the cast gives null and the view uses the configuration's context instead.
    static GtkWidget* makeWebView(GtkPlatform::Impl& platform,
                                  const WebViewConfiguration& configuration) {
        WebKitWebContext* context = contextForConfiguration(platform, configuration);
        WebKitUserContentManager* manager = webkit_user_content_manager_new();
        GtkWidget* view = nullptr;
        // A window the page opened shares the opener's web process (WebKit requires it); its
        // scripts and channels stay its own.
        auto related = std::dynamic_pointer_cast<GtkWebView>(configuration.relatedWebView.lock());
        if (related) {
            view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related->view_,
                                           "user-content-manager", manager, nullptr));
        } else {
            view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                           "user-content-manager", manager, nullptr));
        }
        g_object_unref(manager);
        return view;
    }

    // Called by each load entry point, so an earlier failure does not suppress the finish of a new
    // load.
    void startLoad() { failed_ = false; }

    // Per-channel signal data: the wrapper, plus the channel the signal detail was connected for.
    struct ChannelData {
        GtkWebView* self;
        std::string channel;
    };

    // Passes the message on to the wrapper that owns this connection, under the channel name
    // stored with it.
    static void onScriptMessage(WebKitUserContentManager*, WebKitJavascriptResult* result,
                                gpointer data) {
        auto* channelData = static_cast<ChannelData*>(data);
        channelData->self->deliverScriptMessage(channelData->channel,
                                                webkit_javascript_result_get_js_value(result));
    }

    // Response (MIME) decisions, and every decision when no delegate is set, return FALSE so
    // WebKit applies its default. New-window actions leave the target frame unknown. The main
    // document URL is the request URL when the main frame is the target or the view has no URI
    // yet. Otherwise it is the current URI: a page at A loading B into a frame named f reports A.
    static gboolean onDecidePolicy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer data) {
        auto* self = static_cast<GtkWebView*>(data);
        if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
        auto delegate = self->navigationDelegate_.lock();
        if (!delegate) return FALSE;
        WebKitNavigationAction* navigation =
            webkit_navigation_policy_decision_get_navigation_action(
                WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        NavigationAction action;
        action.type = navigationTypeOf(webkit_navigation_action_get_navigation_type(navigation));
        const char* uri =
            webkit_uri_request_get_uri(webkit_navigation_action_get_request(navigation));
        action.requestURL = uri ? uri : "";
        if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
            action.targetIsMainFrame = std::nullopt;
        } else {
            // WebKitGTK names only named frames; an unnamed sub-frame counts as the main frame.
            const char* frame = webkit_navigation_action_get_frame_name(navigation);
            action.targetIsMainFrame = !(frame && *frame);
        }
        const char* current = webkit_web_view_get_uri(view);
        action.mainDocumentURL =
            action.targetIsMainFrame.value_or(false) || !current ? action.requestURL : current;

        // The decision may come later; an unanswered one is refused when the last holder goes.
        struct Holder {
            explicit Holder(WebKitPolicyDecision* d)
                : decision(WEBKIT_POLICY_DECISION(g_object_ref(d))) {}
            ~Holder() {
                if (!decided) webkit_policy_decision_ignore(decision);
                g_object_unref(decision);
            }
            Holder(const Holder&) = delete;
            Holder& operator=(const Holder&) = delete;
            WebKitPolicyDecision* decision;
            bool decided = false;
        };
        // The completion owns a share of the holder. A repeated answer is ignored, and a delegate
        // that drops the completion unanswered causes the holder's destructor to refuse the
        // navigation. Returning TRUE tells WebKit the decision is still pending.
        auto holder = std::make_shared<Holder>(decision);
        delegate->decidePolicy(action, [holder](NavigationPolicy policy) {
            if (holder->decided) return;
            holder->decided = true;
            if (policy == NavigationPolicy::Allow)
                webkit_policy_decision_use(holder->decision);
            else
                webkit_policy_decision_ignore(holder->decision);
        });
        return TRUE;
    }

    // Only start and finish are reported; redirect and commit events are ignored. A start clears
    // failed_, and a finish is reported only if no failure came after that start. Only a reported
    // finish marks the content as present.
    static void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
        auto* self = static_cast<GtkWebView*>(data);
        auto delegate = self->navigationDelegate_.lock();
        if (event == WEBKIT_LOAD_STARTED) {
            self->failed_ = false;
            if (delegate) delegate->didStartProvisionalNavigation();
        } else if (event == WEBKIT_LOAD_FINISHED) {
            // WebKit also finishes a load that failed; that one was reported as a failure.
            if (self->failed_) return;
            self->hasContent_ = true;
            if (delegate) delegate->didFinishNavigation();
        }
    }

    // failed_ is set even for cancelled loads, so the finish WebKit sends afterwards is not
    // reported as a success. A failure while the load was started or redirected, before it
    // committed, is reported as provisional.
    static gboolean onLoadFailed(WebKitWebView*, WebKitLoadEvent event, gchar*, GError* error,
                                 gpointer data) {
        auto* self = static_cast<GtkWebView*>(data);
        self->failed_ = true;
        // A load replaced by a newer one, or stopped by a policy decision, is no failure.
        if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
            g_error_matches(error, WEBKIT_POLICY_ERROR,
                            WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE))
            return TRUE;
        bool provisional = event == WEBKIT_LOAD_STARTED || event == WEBKIT_LOAD_REDIRECTED;
        if (auto delegate = self->navigationDelegate_.lock())
            delegate->didFailNavigation(error->message, provisional);
        return TRUE;  // no WebKit error page: the shell decides what to show
    }

    // The page is gone, so title() gives nothing until a later load finishes.
    static void onTerminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
        auto* self = static_cast<GtkWebView*>(data);
        self->hasContent_ = false;
        if (auto delegate = self->navigationDelegate_.lock())
            delegate->webContentProcessDidTerminate();
    }

    // The message is copied and the dialog referenced because the delegate may answer later.
    // finish closes the dialog and drops that reference, and each answer path calls it once. A
    // beforeunload confirm goes to runConfirm like a plain confirm. A prompt answered with nothing
    // closes without setting the text.
    static gboolean onScriptDialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data) {
        auto* self = static_cast<GtkWebView*>(data);
        auto delegate = self->uiDelegate_.lock();
        if (!delegate) return FALSE;  // WebKit's own dialogs
        std::string message = webkit_script_dialog_get_message(dialog);
        auto* ref = webkit_script_dialog_ref(dialog);
        auto finish = [ref]() {
            webkit_script_dialog_close(ref);
            webkit_script_dialog_unref(ref);
        };
        switch (webkit_script_dialog_get_dialog_type(dialog)) {
            case WEBKIT_SCRIPT_DIALOG_ALERT:
                delegate->runAlert(message, finish);
                break;
            case WEBKIT_SCRIPT_DIALOG_CONFIRM:
            case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
                delegate->runConfirm(message, [ref, finish](bool ok) {
                    webkit_script_dialog_confirm_set_confirmed(ref, ok);
                    finish();
                });
                break;
            case WEBKIT_SCRIPT_DIALOG_PROMPT:
                delegate->runPrompt(message, webkit_script_dialog_prompt_get_default_text(dialog),
                                    [ref, finish](std::optional<std::string> text) {
                                        if (text)
                                            webkit_script_dialog_prompt_set_text(ref,
                                                                                 text->c_str());
                                        finish();
                                    });
                break;
        }
        return TRUE;
    }

    // window.open() and links with a target: the UI delegate gives the new web view (created
    // related to this one) or loads the request here itself.
    static GtkWidget* onCreate(WebKitWebView* view, WebKitNavigationAction* navigation,
                               gpointer data) {
        // A null return, whether there is no delegate or the created view is not a GtkWebView,
        // tells WebKit no window was made. The copied configuration names this wrapper as related,
        // so makeWebView builds the new view in this view's web process.
        auto* self = static_cast<GtkWebView*>(data);
        auto delegate = self->uiDelegate_.lock();
        if (!delegate) return nullptr;
        NavigationAction action;
        action.type = navigationTypeOf(webkit_navigation_action_get_navigation_type(navigation));
        const char* uri =
            webkit_uri_request_get_uri(webkit_navigation_action_get_request(navigation));
        action.requestURL = uri ? uri : "";
        action.targetIsMainFrame = std::nullopt;
        const char* current = webkit_web_view_get_uri(view);
        // The opener's current URI when it has one, otherwise the request URL.
        action.mainDocumentURL = current ? current : action.requestURL;
        WebViewConfiguration configuration = self->configuration_;
        configuration.relatedWebView = self->self_;
        auto created = delegate->createWindowWebView(*self, configuration, action);
        auto* window = dynamic_cast<GtkWebView*>(created.get());
        return window ? GTK_WIDGET(window->view_) : nullptr;
    }

    // Only forwards to the UI delegate, if it still exists.
    static void onClose(WebKitWebView*, gpointer data) {
        auto* self = static_cast<GtkWebView*>(data);
        if (auto delegate = self->uiDelegate_.lock()) delegate->webViewDidClose(*self);
    }

public:
    // The wrapper's own shared pointer, for the windows it opens.
    std::weak_ptr<GtkWebView> self_;

    // The handler is copied before the call because it may add or remove channels. Strings are
    // passed as raw bytes with the flag true. Other values are passed as compact JSON with false:
    // the object {a:1} arrives as {"a":1}, and undefined arrives as "null".
    void deliverScriptMessage(const std::string& channel, JSCValue* value) {
        auto it = handlers_.find(channel);
        if (it == handlers_.end()) return;
        auto handler = it->second;  // the handler may change the table
        ScriptMessageBody body;
        if (value && jsc_value_is_string(value)) {
            // As bytes: a C string would end the text at its first NUL.
            GBytes* bytes = jsc_value_to_string_as_bytes(value);
            gsize size = 0;
            const auto* data =
                bytes ? static_cast<const char*>(g_bytes_get_data(bytes, &size)) : nullptr;
            body = {data ? std::string(data, size) : std::string(), true};
            if (bytes) g_bytes_unref(bytes);
        } else {
            body = {jsonOf(value), false};
        }
        handler(channel, body);
    }

private:
    // A copy of the configuration, used for scheme-handler lookup and as the base for windows this
    // page opens.
    WebViewConfiguration configuration_;
    WebKitWebView* view_ = nullptr;
    WebKitUserContentManager* manager_ = nullptr;
    std::map<std::string, ScriptMessageHandler> handlers_;
    // Ids of the per-channel connections on manager_, which the destructor disconnects.
    std::vector<gulong> managerSignals_;
    std::set<std::string> connectedChannels_;
    std::weak_ptr<WebViewNavigationDelegate> navigationDelegate_;
    std::weak_ptr<WebViewUIDelegate> uiDelegate_;
    std::string defaultUserAgent_;
    // Shared with each pending evaluation, so completions can tell whether the wrapper still
    // exists.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    // Set by a load failure and cleared by a start, so the finish after a failure is suppressed.
    bool failed_ = false;
    // True from a finished load until the web process ends.
    bool hasContent_ = false;
};

}  // namespace

// The static set is process-wide, so each scheme is registered with WebKit on its first call only.
// The security registrations run on every call, once for each context passed in. The callback
// fails the task at once when the request has no view, the view is unwrapped, or no handler
// matches. Otherwise the handler shares the task, and the task fails itself if released
// unanswered.
void registerScheme(GtkPlatform::Impl&, WebKitWebContext* context, const std::string& scheme) {
    // WebKit takes a scheme once per process, whatever the context; the callback finds the
    // handler through the web view that asked, so one registration serves every context.
    static std::set<std::string> registered;
    if (registered.insert(scheme).second) {
        webkit_web_context_register_uri_scheme(
            context, scheme.c_str(),
            [](WebKitURISchemeRequest* request, gpointer) {
                WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
                GtkWebView* wrapper = view ? GtkWebView::of(view) : nullptr;
                const char* requested = webkit_uri_scheme_request_get_scheme(request);
                auto handler = wrapper && requested ? wrapper->schemeHandler(requested) : nullptr;
                auto task = std::make_shared<GtkSchemeTask>(request);
                if (!handler) {
                    task->fail("No handler for this scheme in this web view.");
                    return;
                }
                handler->startTask(task);
            },
            nullptr, nullptr);
    }
    // Pages of the application scheme are a secure context and may fetch their own files.
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

// self_ can only be set once a shared_ptr owns the wrapper, so it is filled in here rather than in
// the constructor. Windows the page opens use it as their related view.
std::shared_ptr<WebView> createGtkWebView(GtkPlatform::Impl& platform, Rect frame,
                                          const WebViewConfiguration& configuration) {
    auto webView = std::make_shared<GtkWebView>(platform, frame, configuration);
    webView->self_ = webView;
    return webView;
}

}  // namespace velmora::platform::gtk
