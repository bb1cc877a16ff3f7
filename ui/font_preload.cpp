#include "ui/font_preload.h"

#include <dlfcn.h>

#include <QFontDatabase>
#include <QFontMetrics>
#include <QStringList>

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
    thread_ = std::thread([this, fcInit] {
        fcInit();
        std::unique_lock lock(mutex_);
        decided_.wait(lock, [this] { return next_ != Next::Undecided; });
        if (next_ != Next::FillDatabase) return;
        const QFont firstFont = firstFont_;
        lock.unlock();
        // The font database is shared by all threads and guarded by Qt;
        // filling it here spares the main thread the listing of the fonts
        // at the first text. The fonts themselves are still opened by the
        // thread that draws with them: this thread's opening of the first
        // font serves only to put its fallback families in the database.
        QFontDatabase::families();
        QFontMetrics(firstFont).height();
    });
    running = this;
}

FontConfigPreload::~FontConfigPreload() {
    if (running == this) running = nullptr;
    wait();
}

void FontConfigPreload::decide(Next next, const QFont& firstFont) {
    {
        const std::lock_guard lock(mutex_);
        if (next_ != Next::Undecided) return;
        next_ = next;
        firstFont_ = firstFont;
    }
    decided_.notify_one();
}

void FontConfigPreload::applicationReady(const QFont& firstFont) {
    if (thread_.joinable()) decide(Next::FillDatabase, firstFont);
}

void FontConfigPreload::wait() {
    if (!thread_.joinable()) return;
    decide(Next::Stop);
    thread_.join();
}

}  // namespace tvm::ui
