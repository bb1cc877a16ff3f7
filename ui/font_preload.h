// The system's font configuration, read on a thread of its own once the
// application object exists, while the program's start goes on (the world,
// the start-up checks, the mapping of the first window): the first window's
// text then finds it ready instead of waiting for it. The same thread then
// fills Qt's font database from it (the list of the installed fonts), which
// Qt shares between threads, and, while the first window is being shown,
// looks up the fallback families of that window's font, which it keeps as
// well.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

#include <QFont>

namespace tvm::ui {

class FontConfigPreload {
public:
    // Starts the thread, which reads once applicationReady() comes. Does
    // nothing when the font library Qt uses is not fontconfig.
    FontConfigPreload();
    ~FontConfigPreload();  // waits for the reading
    FontConfigPreload(const FontConfigPreload&) = delete;
    FontConfigPreload& operator=(const FontConfigPreload&) = delete;

    // Call once the QGuiApplication exists: the thread reads the
    // configuration, then fills the font database. `firstFont` is the
    // font of the first window's text (by default, the application's font).
    // Main thread only.
    void applicationReady(const QFont& firstFont = QFont());

    // Call just before the first window shows: once the database is filled,
    // the thread looks up the fallback families of the first window's font
    // (a list Qt keeps for all threads, which that window's first text
    // would otherwise look up on the main thread) while the window is being
    // mapped. Main thread only.
    void firstWindowShowing();

    // Waits for the work applicationReady() and firstWindowShowing() asked
    // for, when they came first, to end: call it before the first text is
    // measured or drawn (a window's controls, a message box), so that Qt's
    // own first use of the configuration does not read it a second time
    // alongside. Work not yet asked for is not done (without
    // applicationReady(), Qt reads the configuration at its first use).
    // Main thread only.
    void wait();

private:
    enum class Next { Undecided, FillDatabase };

    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    Next next_ = Next::Undecided;
    bool showing_ = false;  // firstWindowShowing() came
    bool ending_ = false;   // wait() came: nothing more is asked for
    QFont firstFont_;       // set with next_
};

// Waits for the reading of the FontConfigPreload that exists, if any.
// Main thread only.
void waitForFontConfig();

// Tells the FontConfigPreload that exists, if any, that the first window is
// about to show. Main thread only.
void firstWindowShowing();

}  // namespace tvm::ui
