#pragma once

// Shared by the GTK backend's sources only.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/gtk/GtkPlatform.h"

namespace velmora::platform::gtk {

// What every GTK view is: an overlay holding the view's own content as its main child and its
// subviews as overlays, back to front. Thread rules: main thread only.
class GtkViewBase {
public:
    virtual ~GtkViewBase() = default;
    virtual GtkWidget* container() const = 0;
};

// The View members over any View-derived port. Opacity changes are animated with a main-loop
// timer; a view that is fully transparent is also unmapped, so it no longer takes input (as a
// transparent view on a phone does not).
template <typename Base>
class GtkViewImpl : public Base, public GtkViewBase {
public:
    explicit GtkViewImpl(GtkWidget* content) : content_(content) {
        g_object_ref_sink(
            content_);  // valid for the wrapper's life, whoever destroys the widget tree
        container_ = gtk_overlay_new();
        g_object_ref_sink(container_);
        gtk_container_add(GTK_CONTAINER(container_), content_);
        gtk_widget_show(content_);
        gtk_widget_show(container_);
    }
    ~GtkViewImpl() override {
        stopAnimation();
        subviews_.clear();
        gtk_widget_destroy(container_);
        g_object_unref(container_);
        g_object_unref(content_);
    }
    GtkViewImpl(const GtkViewImpl&) = delete;
    GtkViewImpl& operator=(const GtkViewImpl&) = delete;

    GtkWidget* container() const override { return container_; }
    GtkWidget* content() const { return content_; }

    Rect frame() const override { return frame_; }
    void setFrame(Rect frame) override { frame_ = frame; }
    double alpha() const override { return alpha_; }
    void animateAlpha(double alpha, double durationSeconds) override {
        stopAnimation();
        alpha_ = alpha;
        if (!(durationSeconds > 0)) {
            shown_ = alpha;
            apply();
            return;
        }
        from_ = shown_;
        start_ = g_get_monotonic_time();
        duration_ = durationSeconds;
        apply();
        animation_ = g_timeout_add(16, &GtkViewImpl::tick, this);
    }
    bool isHidden() const override { return hidden_; }
    void setHidden(bool hidden) override {
        hidden_ = hidden;
        apply();
    }
    void setBackgroundColor(Color color) override {
        if (!css_) {
            css_ = gtk_css_provider_new();
            gtk_style_context_add_provider(gtk_widget_get_style_context(content_),
                                           GTK_STYLE_PROVIDER(css_),
                                           GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
        }
        char rule[128];
        g_snprintf(rule, sizeof rule, "* { background-color: rgba(%u,%u,%u,%.3f); }", color.red,
                   color.green, color.blue, color.alpha / 255.0);
        gtk_css_provider_load_from_data(css_, rule, -1, nullptr);
    }
    void setResizesWithParent(bool) override {}  // every view fills its parent here
    void setImage(const std::optional<std::string>&) override {}

    void addSubview(std::shared_ptr<View> child) override {
        auto* gtkChild = dynamic_cast<GtkViewBase*>(child.get());
        if (!gtkChild) return;
        child->removeFromSuperview();
        gtk_overlay_add_overlay(GTK_OVERLAY(container_), gtkChild->container());
        if (auto* impl = dynamic_cast<GtkViewImpl<View>*>(child.get()))
            impl->superview_ = this;
        else if (auto* web = dynamic_cast<GtkViewImpl<WebView>*>(child.get()))
            web->superview_ = this;
        subviews_.push_back(std::move(child));
    }
    void sendSubviewToBack(const std::shared_ptr<View>& child) override {
        auto* gtkChild = dynamic_cast<GtkViewBase*>(child.get());
        if (!gtkChild) return;
        gtk_overlay_reorder_overlay(GTK_OVERLAY(container_), gtkChild->container(), 0);
    }
    void removeFromSuperview() override {
        GtkViewBase* parent = superview_;
        superview_ = nullptr;
        if (!parent) return;
        gtk_container_remove(GTK_CONTAINER(parent->container()), container_);
        std::shared_ptr<View> keep;  // may hold the last reference to this view: released last
        auto erase = [&](auto* p) {
            auto& v = p->subviews_;
            for (auto it = v.begin(); it != v.end(); ++it)
                if (dynamic_cast<GtkViewBase*>(it->get()) == static_cast<GtkViewBase*>(this)) {
                    keep = std::move(*it);
                    v.erase(it);
                    return;
                }
        };
        if (auto* impl = dynamic_cast<GtkViewImpl<View>*>(parent))
            erase(impl);
        else if (auto* web = dynamic_cast<GtkViewImpl<WebView>*>(parent))
            erase(web);
    }
    void becomeFirstResponder() override { gtk_widget_grab_focus(content_); }

protected:
    GtkWidget* content_;

private:
    template <typename>
    friend class GtkViewImpl;

    static gboolean tick(gpointer data) {
        auto* self = static_cast<GtkViewImpl*>(data);
        double t =
            static_cast<double>(g_get_monotonic_time() - self->start_) / 1e6 / self->duration_;
        if (t >= 1) {
            self->shown_ = self->alpha_;
            self->animation_ = 0;
            self->apply();
            return G_SOURCE_REMOVE;
        }
        self->shown_ = self->from_ + (self->alpha_ - self->from_) * t;
        self->apply();
        return G_SOURCE_CONTINUE;
    }
    void stopAnimation() {
        if (animation_) g_source_remove(animation_);
        animation_ = 0;
    }
    void apply() {
        // While fading in, the view must be mapped from the first frame.
        bool visible =
            !hidden_ && (shown_ > 0.01 || (animation_ && alpha_ > 0.01) || alpha_ > shown_);
        gtk_widget_set_opacity(container_, shown_);
        gtk_widget_set_visible(container_, visible);
    }

    GtkWidget* container_;
    GtkCssProvider* css_ = nullptr;
    GtkViewBase* superview_ = nullptr;
    std::vector<std::shared_ptr<View>> subviews_;
    Rect frame_;
    double alpha_ = 1.0;  // the target
    double shown_ = 1.0;  // what is on screen now
    double from_ = 1.0;
    gint64 start_ = 0;
    double duration_ = 0;
    guint animation_ = 0;
    bool hidden_ = false;
};

class GtkProcessPool : public ProcessPool {
public:
    explicit GtkProcessPool(WebKitWebContext* webContext) : context(webContext) {}
    ~GtkProcessPool() override { g_object_unref(context); }
    GtkProcessPool(const GtkProcessPool&) = delete;
    GtkProcessPool& operator=(const GtkProcessPool&) = delete;
    WebKitWebContext* context;
};

// The web view wrapper (GtkWebView.cpp).
std::shared_ptr<WebView> createGtkWebView(GtkPlatform::Impl& platform, Rect frame,
                                          const WebViewConfiguration& configuration);
// The context of a configuration's pool (the platform's default one when it has none), with the
// configuration's schemes registered on it.
WebKitWebContext* contextForConfiguration(GtkPlatform::Impl& platform,
                                          const WebViewConfiguration& configuration);

}  // namespace velmora::platform::gtk
