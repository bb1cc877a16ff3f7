// The guard every handler runs in: an error it lets through is shown in the
// standard error box and the program goes on.
#pragma once

#include <functional>

namespace tvm::ui {

// Runs a handler; an error it lets through is shown in the standard error box
// with its own text, and the program goes on.
void Guarded(const std::function<void()>& handler);

// How many handlers run through Guarded are on the stack now (a handler's
// boxes and modal windows run nested loops, so handlers can nest).
int handlersRunning();

}  // namespace tvm::ui
