/*
 * Provides the desktop's presenter, URL opener and gesture support, installs them on a platform,
 * and parses scripted dialog answers. The presenter shows alerts as modal message dialogs over the
 * application window, which it finds among the toplevels. It shows page views in toplevel windows
 * of their own, tagged so they are never taken for the application window. Scripted answers, when
 * given, are consumed one per alert and delivered by a timer. The URL opener appends to a file
 * when one is configured and otherwise hands the URL to the desktop, while gesture support
 * suppresses the web view's context menu.
 */
#include "platform/gtk/GtkUIServices.h"

#include <algorithm>
#include <fstream>
#include <vector>

#include "host/VLMLog.h"
#include "platform/Gestures.h"
#include "platform/Presentation.h"
#include "platform/URLOpener.h"
#include "platform/gtk/GtkInternal.h"

namespace velmora::platform::gtk {

namespace {

// The application's main window: the visible toplevel that is neither a dialog nor one of the
// page's own windows.
GtkWindow* applicationWindow() {
    // Returns the first visible non-dialog toplevel without the page-window tag, or null when
    // there is none; only the list itself is freed.
    GList* toplevels = gtk_window_list_toplevels();
    GtkWindow* found = nullptr;
    for (GList* item = toplevels; item; item = item->next) {
        GtkWindow* window = GTK_WINDOW(item->data);
        if (GTK_IS_DIALOG(window) || !gtk_widget_get_visible(GTK_WIDGET(window))) continue;
        if (g_object_get_data(G_OBJECT(window), "velmora-page-window")) continue;
        found = window;
        break;
    }
    g_list_free(toplevels);
    return found;
}

WebKitWebView* webKitViewOf(WebView& webView) {
    // Null when the web view is not GTK-backed.
    auto* impl = dynamic_cast<GtkViewImpl<WebView>*>(&webView);
    return impl ? WEBKIT_WEB_VIEW(impl->content()) : nullptr;
}

// Alerts are modal message dialogs over the application window; the page's windows are
// toplevel windows of their own.
// Thread rules: main thread only.
class GtkPresenter : public Presenter {
public:
    explicit GtkPresenter(std::deque<GtkUIServicesOptions::DialogAnswer> answers)
        : answers_(std::move(answers)) {}
    // Handlers are disconnected before each window still open is destroyed, so none reaches this
    // presenter; closedByUser is not called for these windows.
    ~GtkPresenter() override {
        for (auto& window : windows_) {
            g_signal_handlers_disconnect_by_data(window.window, this);
            gtk_widget_destroy(window.window);
        }
    }
    GtkPresenter(const GtkPresenter&) = delete;
    GtkPresenter& operator=(const GtkPresenter&) = delete;

    void presentAlert(const AlertRequest& request,
                      std::function<void(const AlertAnswer&)> done) override {
        GtkWindow* parent = applicationWindow();
        GtkWidget* dialog = gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, GTK_MESSAGE_OTHER,
                                                   GTK_BUTTONS_NONE, "%s", request.message.c_str());
        gtk_window_set_title(GTK_WINDOW(dialog), request.title.c_str());
        // Each button's response id is its index, and the first button is the default, so pressing
        // Enter in the text field answers with button 0.
        for (std::size_t i = 0; i < request.buttons.size(); ++i)
            gtk_dialog_add_button(GTK_DIALOG(dialog), request.buttons[i].c_str(),
                                  static_cast<int>(i));
        if (!request.buttons.empty()) gtk_dialog_set_default_response(GTK_DIALOG(dialog), 0);
        auto* state = new AlertState{std::move(done), nullptr};
        if (request.textFieldDefault) {
            state->entry = gtk_entry_new();
            gtk_entry_set_text(GTK_ENTRY(state->entry), request.textFieldDefault->c_str());
            gtk_entry_set_activates_default(GTK_ENTRY(state->entry), TRUE);
            GtkWidget* area = gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog));
            gtk_container_add(GTK_CONTAINER(area), state->entry);
            gtk_widget_show(state->entry);
        }
        // The closure's notify deletes the state when the handler goes, which happens when the
        // dialog is destroyed.
        g_signal_connect_data(
            dialog, "response", G_CALLBACK(&GtkPresenter::onResponse), state,
            [](gpointer data, GClosure*) { delete static_cast<AlertState*>(data); },
            GConnectFlags(0));
        gtk_widget_show(dialog);
        if (!answers_.empty()) {
            auto answer = answers_.front();
            answers_.pop_front();
            if (answer.text && state->entry)
                gtk_entry_set_text(GTK_ENTRY(state->entry), answer.text->c_str());
            // A scripted answer without a button closes the dialog; that response is negative, so
            // onResponse leaves the button empty. For example, an answer of button 1 with text
            // "abc" puts "abc" in the field and responds 1.
            int response = answer.button ? static_cast<int>(*answer.button)
                                         : static_cast<int>(GTK_RESPONSE_DELETE_EVENT);
            // On a later turn, as a user would: the dialog is on screen first.
            g_object_ref(dialog);
            auto* pending = new std::pair<GtkWidget*, int>(dialog, response);
            g_timeout_add(
                50,
                [](gpointer data) -> gboolean {
                    auto* p = static_cast<std::pair<GtkWidget*, int>*>(data);
                    if (gtk_widget_get_visible(p->first))
                        gtk_dialog_response(GTK_DIALOG(p->first), p->second);
                    g_object_unref(p->first);
                    delete p;
                    return G_SOURCE_REMOVE;
                },
                pending);
        }
    }

    void presentView(std::shared_ptr<View> view, std::function<void()> closedByUser) override {
        auto* gtkView = dynamic_cast<GtkViewBase*>(view.get());
        // A view that is not a GTK view is ignored and its closedByUser is dropped.
        if (!gtkView) return;
        GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        g_object_set_data(G_OBJECT(window), "velmora-page-window", GINT_TO_POINTER(1));
        Rect frame = view->frame();
        // A zero-sized frame still gives a valid default size of at least 1×1.
        gtk_window_set_default_size(GTK_WINDOW(window), std::max(1, static_cast<int>(frame.width)),
                                    std::max(1, static_cast<int>(frame.height)));
        if (GtkWindow* parent = applicationWindow()) {
            gtk_window_set_transient_for(GTK_WINDOW(window), parent);
            gtk_window_set_title(GTK_WINDOW(window), gtk_window_get_title(parent));
        }
        gtk_container_add(GTK_CONTAINER(window), gtkView->container());
        g_signal_connect(window, "delete-event", G_CALLBACK(&GtkPresenter::onDelete), this);
        windows_.push_back(PageWindow{window, view, std::move(closedByUser)});
        gtk_window_present(GTK_WINDOW(window));
    }

    // The window leaves the list before it is closed, so a later dismiss or delete for the same
    // view finds nothing; closedByUser is not called here.
    void dismissView(const std::shared_ptr<View>& view) override {
        auto it = std::find_if(windows_.begin(), windows_.end(),
                               [&](const PageWindow& w) { return w.view == view; });
        if (it == windows_.end()) return;
        PageWindow window = std::move(*it);
        windows_.erase(it);
        close(window);
    }

private:
    struct AlertState {
        std::function<void(const AlertAnswer&)> done;
        GtkWidget* entry;
    };
    struct PageWindow {
        GtkWidget* window;
        std::shared_ptr<View> view;
        std::function<void()> closedByUser;
    };

    static void onResponse(GtkDialog* dialog, int response, gpointer data) {
        auto* state = static_cast<AlertState*>(data);
        AlertAnswer answer;
        // Non-negative responses are button indices; negative ones, such as closing the dialog,
        // leave the button empty.
        if (response >= 0) answer.button = static_cast<std::size_t>(response);
        if (state->entry) answer.text = gtk_entry_get_text(GTK_ENTRY(state->entry));
        // The callback is moved out first because destroying the dialog deletes the state; it runs
        // only after the dialog is gone.
        auto done = std::move(state->done);
        state->done = nullptr;
        // Destroying the dialog frees `state` (the handler's data).
        gtk_widget_destroy(GTK_WIDGET(dialog));
        if (done) done(answer);
    }

    static gboolean onDelete(GtkWidget* widget, GdkEvent*, gpointer data) {
        auto* self = static_cast<GtkPresenter*>(data);
        auto it = std::find_if(self->windows_.begin(), self->windows_.end(),
                               [&](const PageWindow& w) { return w.window == widget; });
        if (it == self->windows_.end()) return FALSE;
        PageWindow window = std::move(*it);
        self->windows_.erase(it);
        auto closed = std::move(window.closedByUser);
        self->close(window);
        if (closed) closed();
        // Returning TRUE stops GTK's default destruction, since close already destroyed the window
        // after detaching the view; closedByUser runs last, once the window is out of the list.
        return TRUE;
    }

    void close(PageWindow& window) {
        g_signal_handlers_disconnect_by_data(window.window, this);
        if (auto* gtkView = dynamic_cast<GtkViewBase*>(window.view.get()))
            gtk_container_remove(GTK_CONTAINER(window.window), gtkView->container());
        gtk_widget_destroy(window.window);
    }

    std::deque<GtkUIServicesOptions::DialogAnswer> answers_;
    std::vector<PageWindow> windows_;
};

// The desktop's default handler for the URL's scheme (xdg-open), or a file of URLs.
class GtkURLOpener : public URLOpener {
public:
    explicit GtkURLOpener(std::optional<std::string> file) : file_(std::move(file)) {}
    void openURL(const std::string& url) override {
        if (file_) {
            // One URL per line, appended; a write failure is logged, not reported to the caller.
            std::ofstream out(*file_, std::ios::app);
            out << url << '\n';
            if (!out) VLMLogf("Cannot record the opened URL in %@", *file_);
            return;
        }
        if (!GtkPlatform::openURLOnDesktop(url))
            VLMLogf("No application on the desktop opens url='%@'", url);
    }

private:
    std::optional<std::string> file_;
};

// The desktop's callout is the page's context menu: a suppressed long press keeps it shut.
class GtkGestureSupport : public GestureSupport {
public:
    LongPressFixResult suppressLongPress(WebView& webView, const LongPressOptions&) override {
        WebKitWebView* view = webKitViewOf(webView);
        // Connects a handler returning TRUE, which stops WebKit from showing the menu; the options
        // are ignored, and each call adds another handler.
        if (!view) return LongPressFixResult::NoSubviews;
        g_signal_connect(
            view, "context-menu",
            G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*,
                           gpointer) -> gboolean { return TRUE; }),
            nullptr);
        return LongPressFixResult::Installed;
    }
};

}  // namespace

// Reads comma-separated items, each a button index of one to three digits or "close", optionally
// followed by ":text". "0,close,1:hi" gives button 0, then no button, then button 1 with text
// "hi". Any other head, including the empty item from "" or a trailing comma, rejects the whole
// list with nullopt.
std::optional<std::deque<GtkUIServicesOptions::DialogAnswer>> parseDialogAnswers(
    const std::string& text) {
    std::deque<GtkUIServicesOptions::DialogAnswer> answers;
    std::size_t start = 0;
    // Using <= also reads the item after the last comma; start becomes size + 1 to end the loop.
    while (start <= text.size()) {
        std::size_t end = text.find(',', start);
        if (end == std::string::npos) end = text.size();
        std::string item = text.substr(start, end - start);
        GtkUIServicesOptions::DialogAnswer answer;
        std::size_t colon = item.find(':');
        std::string head = item.substr(0, colon);
        if (colon != std::string::npos) answer.text = item.substr(colon + 1);
        if (head != "close") {
            if (head.empty() || head.size() > 3 ||
                !std::all_of(head.begin(), head.end(), [](char c) { return c >= '0' && c <= '9'; }))
                return std::nullopt;
            answer.button = static_cast<std::size_t>(std::stoul(head));
        }
        answers.push_back(std::move(answer));
        start = end + 1;
    }
    return answers;
}

// Replaces the platform's presenter, URL opener and gesture support; the answers and the URL file
// are moved into them.
void installGtkUIServices(Platform& platform, GtkUIServicesOptions options) {
    platform.setPresenter(std::make_shared<GtkPresenter>(std::move(options.dialogAnswers)));
    platform.setURLOpener(std::make_shared<GtkURLOpener>(std::move(options.openedURLsFile)));
    platform.setGestureSupport(std::make_shared<GtkGestureSupport>());
}

}  // namespace velmora::platform::gtk
