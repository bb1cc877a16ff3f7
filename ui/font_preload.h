// The system's font configuration, read on a thread of its own while the
// program's start goes on (the connection to the display, the world): the
// first window's text then finds it ready instead of waiting for it. Once
// the application object exists, the same thread also fills Qt's font
// database from it (the list of the installed fonts), which Qt shares
// between threads.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

#include <QFont>

namespace tvm::ui {

class FontConfigPreload {
public:
    // Starts the reading. Does nothing when the font library Qt uses is not
    // fontconfig.
    FontConfigPreload();
    ~FontConfigPreload();  // waits for the reading
    FontConfigPreload(const FontConfigPreload&) = delete;
    FontConfigPreload& operator=(const FontConfigPreload&) = delete;

    // Call once the QGuiApplication exists: the thread goes on to fill the
    // font database once the configuration has been read, then looks up the
    // fallback families of `firstFont` (the font of the first window's text),
    // a list Qt keeps for all threads, which that text would otherwise look
    // up on the main thread; by default, the application's font. Main thread
    // only.
    void applicationReady(const QFont& firstFont = QFont());

    // Waits for the reading (and the filling, when applicationReady() came
    // first) to end: call it before the first text is measured or drawn (a
    // window's controls, a message box), so that Qt's own first use of the
    // configuration does not read it a second time alongside. Main thread
    // only.
    void wait();

private:
    enum class Next { Undecided, FillDatabase, Stop };

    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable decided_;
    Next next_ = Next::Undecided;
    QFont firstFont_;  // set with next_, read by the thread once decided

    void decide(Next next, const QFont& firstFont = QFont());
};

// Waits for the reading of the FontConfigPreload that exists, if any.
// Main thread only.
void waitForFontConfig();

}  // namespace tvm::ui
