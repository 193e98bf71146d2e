/*
 * SimViewState stores what a simulated view is told, and SimViewImpl implements the View members
 * over it for any View-derived base, so plain views and web views share one implementation.
 * Children are owned through subviews while the parent link is a raw pointer. SimWindow holds its
 * root controller and visibility.
 */
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/View.h"
#include "platform/WebView.h"
#include "platform/Window.h"

namespace velmora::platform::sim {

// What a simulated view remembers; tests read it directly.
struct SimViewState {
    Rect frame;
    double alpha = 1.0;
    double lastAnimationDuration = 0;  // of the last animateAlpha
    int alphaAnimations = 0;
    bool hidden = false;
    bool resizesWithParent = false;
    std::optional<Color> backgroundColor;
    std::optional<std::string> image;
    bool firstResponder = false;
    // Non-owning; addSubview sets it only for children that are simulated plain or web views.
    View* superview = nullptr;
    // Index 0 is backmost; addSubview appends to the front, sendSubviewToBack moves to index 0.
    std::vector<std::shared_ptr<View>> subviews;  // back to front
};

// The View members of a simulated view, over any View-derived port.
// Thread rules: main thread only.
template <typename Base>
class SimViewImpl : public Base {
public:
    SimViewState state;

    Rect frame() const override { return state.frame; }
    void setFrame(Rect frame) override { state.frame = frame; }
    double alpha() const override { return state.alpha; }
    // Nothing animates: the new alpha applies at once and the call is only counted.
    void animateAlpha(double alpha, double durationSeconds) override {
        state.alpha = alpha;
        state.lastAnimationDuration = durationSeconds;
        ++state.alphaAnimations;
    }
    bool isHidden() const override { return state.hidden; }
    void setHidden(bool hidden) override { state.hidden = hidden; }
    void setBackgroundColor(Color color) override { state.backgroundColor = color; }
    void setResizesWithParent(bool resizes) override { state.resizesWithParent = resizes; }
    void setImage(const std::optional<std::string>& path) override { state.image = path; }
    void addSubview(std::shared_ptr<View> child) override {
        if (!child) return;
        // Detaching first means adding a view to its current parent again moves it to the front
        // instead of listing it twice.
        child->removeFromSuperview();
        if (auto* sim = dynamic_cast<SimViewImpl<View>*>(child.get()))
            sim->state.superview = this;
        else if (auto* simWeb = dynamic_cast<SimViewImpl<WebView>*>(child.get()))
            simWeb->state.superview = this;
        state.subviews.push_back(std::move(child));
    }
    void sendSubviewToBack(const std::shared_ptr<View>& child) override {
        auto& v = state.subviews;
        // A child not in the list leaves the order unchanged.
        for (size_t i = 0; i < v.size(); ++i) {
            if (v[i] == child) {
                v.erase(v.begin() + static_cast<std::ptrdiff_t>(i));
                v.insert(v.begin(), child);
                return;
            }
        }
    }
    void removeFromSuperview() override {
        auto* parent = dynamic_cast<SimViewImpl<View>*>(state.superview);
        // The link is cleared before the erase, because erasing may drop the last owner of this
        // view.
        state.superview = nullptr;
        if (!parent) return;
        std::erase_if(parent->state.subviews, [this](const auto& v) { return v.get() == this; });
    }
    void becomeFirstResponder() override { state.firstResponder = true; }
};

using SimView = SimViewImpl<View>;

// A window that sends its root controller the events a phone would.
// Thread rules: main thread only.
class SimWindow : public Window {
public:
    // A new window has no root controller and is not visible until makeKeyAndVisible.
    explicit SimWindow(Rect bounds) : bounds_(bounds) {}

    Rect bounds() const override { return bounds_; }
    void setRootViewController(std::shared_ptr<RootViewController> root) override {
        root_ = std::move(root);
    }
    std::shared_ptr<RootViewController> rootViewController() const override { return root_; }
    void makeKeyAndVisible() override;

    // keyWindow picks the newest window for which this is true.
    bool visible() const { return visible_; }
    // A rotation or resize: transition, new frame, layout.
    void resize(Size size);
    // The window goes away (disappearance events).
    void hide();

private:
    Rect bounds_;
    std::shared_ptr<RootViewController> root_;
    bool visible_ = false;
};

}  // namespace velmora::platform::sim
