// Runs a function where a GLib main context's sources run: on the thread that
// runs its loop, or on the calling thread when no loop runs it.
#pragma once

#include <functional>

typedef struct _GMainContext GMainContext;

namespace keldo::ext::nice
{

// Returns once the function has run (exactly once).
void call_on_context(GMainContext* context, std::function<void()> function);

} // namespace keldo::ext::nice
