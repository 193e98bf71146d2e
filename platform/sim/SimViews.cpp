/*
 * Drives a window's root controller through appearance, layout and disappearance calls in a fixed
 * order; each method does nothing without a root controller, and showing or hiding repeats
 * nothing.
 */
#include "platform/sim/SimViews.h"

namespace velmora::platform::sim {

void SimWindow::makeKeyAndVisible() {
    if (!root_ || visible_) return;
    auto view = root_->view();
    if (view) view->setFrame(bounds_);
    visible_ = true;
    root_->viewWillAppear(false);
    root_->viewWillLayoutSubviews();
    root_->viewDidLayoutSubviews();
    root_->viewDidAppear(false);
}

void SimWindow::resize(Size size) {
    if (!root_) return;
    // The transition is announced before the bounds change, so the controller still sees the old
    // size.
    root_->viewWillTransitionToSize(size);
    bounds_.width = size.width;
    bounds_.height = size.height;
    if (auto view = root_->view()) view->setFrame(bounds_);
    root_->viewWillLayoutSubviews();
    root_->viewDidLayoutSubviews();
}

void SimWindow::hide() {
    if (!root_ || !visible_) return;
    root_->viewWillDisappear(false);
    visible_ = false;
    root_->viewDidDisappear(false);
}

}  // namespace velmora::platform::sim
