#pragma once

#include <optional>
#include <utility>

namespace velmora {

// First-in-first-out use of a sequence container: the first element is the head.
// Thread rules: none of their own; guard the container as its owner does.

template <typename Container>
std::optional<typename Container::value_type> vlm_queueHead(const Container& queue) {
    if (queue.empty()) return std::nullopt;
    return queue.front();
}

template <typename Container>
std::optional<typename Container::value_type> vlm_dequeue(Container& queue) {
    if (queue.empty()) return std::nullopt;
    std::optional<typename Container::value_type> head(std::move(queue.front()));
    queue.erase(queue.begin());
    return head;
}

// Takes from the head, like vlm_dequeue (not from the tail).
template <typename Container>
std::optional<typename Container::value_type> vlm_pop(Container& queue) {
    return vlm_dequeue(queue);
}

template <typename Container, typename Value>
void vlm_enqueue(Container& queue, Value&& value) {
    queue.push_back(std::forward<Value>(value));
}

}  // namespace velmora
