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
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return next_ != Next::Undecided || ending_; });
        if (next_ != Next::FillDatabase) return;
        lock.unlock();
        // Read only now: alongside the application's connection to the
        // display, whose loading of libraries and plugins it slows down (both
        // map files into the same process), it put the first window's mapping
        // 2 ms later and its first paint no sooner.
        fcInit();
        // The font database is shared by all threads and guarded by Qt;
        // filling it here spares the main thread the listing of the fonts
        // at the first text.
        QFontDatabase::families();
        // The fallback families of the first window's font, also kept in the
        // database, are looked up once that window is being shown: the main
        // thread then waits for the window system and for Qt's accessibility
        // bridge, instead of reading the world alongside. The fonts
        // themselves are still opened by the thread that draws with them:
        // this thread's opening of the font serves only that lookup.
        lock.lock();
        changed_.wait(lock, [this] { return showing_ || ending_; });
        if (!showing_) return;
        const QFont firstFont = firstFont_;
        lock.unlock();
        QFontMetrics(firstFont).height();
    });
    running = this;
}

FontConfigPreload::~FontConfigPreload() {
    if (running == this) running = nullptr;
    wait();
}

void FontConfigPreload::applicationReady(const QFont& firstFont) {
    if (!thread_.joinable()) return;
    {
        const std::lock_guard lock(mutex_);
        if (next_ != Next::Undecided || ending_) return;
        next_ = Next::FillDatabase;
        firstFont_ = firstFont;
    }
    changed_.notify_one();
}

void FontConfigPreload::firstWindowShowing() {
    if (!thread_.joinable()) return;
    {
        const std::lock_guard lock(mutex_);
        if (ending_) return;
        showing_ = true;
    }
    changed_.notify_one();
}

void FontConfigPreload::wait() {
    if (!thread_.joinable()) return;
    {
        const std::lock_guard lock(mutex_);
        ending_ = true;
    }
    changed_.notify_one();
    thread_.join();
}

void firstWindowShowing() {
    if (running) running->firstWindowShowing();
}

}  // namespace tvm::ui
