/*
 * Runs handlers under a nesting counter and turns their exceptions into an error box.
 */
#include "ui/error_guard.h"

#include <exception>

#include "platform/errors.h"
#include "platform/messages.h"

namespace tvm::ui {

namespace {
int runningHandlers = 0;
}  // namespace

int handlersRunning() { return runningHandlers; }

void Guarded(const std::function<void()>& handler) {
    // Built before the try, so the count still includes this handler while the box shows, and
    // drops even if another exception type passes through.
    struct Running {
        Running() { ++runningHandlers; }
        ~Running() { --runningHandlers; }
        Running(const Running&) = delete;
        Running& operator=(const Running&) = delete;
    } running;
    try {
        handler();
    } catch (const TvmError& e) {
        platform::ShowException(e.text());
    } catch (const std::exception& e) {
        platform::ShowException(e.what());
    }
}

}  // namespace tvm::ui
