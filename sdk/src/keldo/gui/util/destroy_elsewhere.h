// What the GUI thread lets go of without freeing it there: a list of
// thousands of descriptions and discovered devices, or a message that carries
// them, takes a long time to free on a loaded machine (and longer while other
// threads free into the same heap), and the GUI thread would not answer its
// events meanwhile.
#pragma once

#include <thread>
#include <utility>

namespace keldo::gui::util
{

// Destroys the value on a thread of its own. The value must be safe to destroy
// on any thread (no widget, pixmap or icon).
template <typename T> void destroy_elsewhere(T value)
{
    std::thread(
        [held = std::move(value)]() mutable
        {
            T gone = std::move(held);
            (void)gone;
        })
        .detach();
}

} // namespace keldo::gui::util
