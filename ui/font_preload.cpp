#include "ui/font_preload.h"

#include <dlfcn.h>

namespace tvm::ui {

namespace {
FontConfigPreload* running = nullptr;
}  // namespace

void waitForFontConfig() {
    if (running) running->wait();
}

FontConfigPreload::FontConfigPreload() {
    // The fontconfig that Qt's font database is linked with, found among the
    // libraries already loaded: no second copy and no build dependency. Its
    // initialisation is idempotent and thread-safe; Qt's later call finds
    // the configuration in place.
    void* init = ::dlsym(RTLD_DEFAULT, "FcInit");
    if (!init) return;
    using FcInitFn = int (*)();
    const auto fcInit = reinterpret_cast<FcInitFn>(init);
    thread_ = std::thread([fcInit] { fcInit(); });
    running = this;
}

FontConfigPreload::~FontConfigPreload() {
    if (running == this) running = nullptr;
    wait();
}

void FontConfigPreload::wait() {
    if (thread_.joinable()) thread_.join();
}

}  // namespace tvm::ui
