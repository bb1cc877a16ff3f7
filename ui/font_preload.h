// The system's font configuration, read on a thread of its own while the
// program's start goes on (the connection to the display, the world): the
// first window's text then finds it ready instead of waiting for it.
#pragma once

#include <thread>

namespace tvm::ui {

class FontConfigPreload {
public:
    // Starts the reading. Does nothing when the font library Qt uses is not
    // fontconfig.
    FontConfigPreload();
    ~FontConfigPreload();  // waits for the reading
    FontConfigPreload(const FontConfigPreload&) = delete;
    FontConfigPreload& operator=(const FontConfigPreload&) = delete;

    // Waits for the reading to end: call it before the first text is
    // measured or drawn (a window's controls, a message box), so that Qt's
    // own first use of the configuration does not read it a second time
    // alongside. Main thread only.
    void wait();

private:
    std::thread thread_;
};

// Waits for the reading of the FontConfigPreload that exists, if any.
// Main thread only.
void waitForFontConfig();

}  // namespace tvm::ui
