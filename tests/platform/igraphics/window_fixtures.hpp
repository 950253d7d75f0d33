#pragma once

// For tests of the editor in a real GTK window: a private Xvfb display, programs run on it (xdotool), and the
// main loop pumped until something has happened.

#include <gtest/gtest.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace iplug::igraphics {
class IGEditorDelegate;
class IGraphicsGtk;
}  // namespace iplug::igraphics

namespace igraphics_test {

// The program's path on PATH, or empty.
std::string FindProgram(const char* name);

// Runs a program with this process's environment and waits for it; its exit status, or -1.
int RunProgram(const std::vector<std::string>& args);

// A private X server; Xvfb picks a free display and writes its number to us when it is ready.
class PrivateDisplay {
  public:
    PrivateDisplay() = default;
    PrivateDisplay(const PrivateDisplay&) = delete;
    PrivateDisplay& operator=(const PrivateDisplay&) = delete;
    ~PrivateDisplay();

    bool Start(const std::string& xvfb);
    // Start, then point this process (DISPLAY, the X11 back end) and GTK at the display.
    bool StartAndUse(const std::string& xvfb);
    const std::string& Name() const { return mDisplay; }

  private:
    pid_t mPid = 0;
    std::string mDisplay;
};

// The whole screen as a screenshot tool reads it (xwd -root): what a user of the display sees.
struct Screenshot {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;  // 0xRRGGBB, row by row
    uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// Takes a screenshot with xwd through a file in `folder`; an empty one when xwd fails or writes what is not a
// true-colour picture.
Screenshot TakeScreenshot(const std::string& xwd, const std::string& folder);

// Runs the main loop until the condition holds or a minute passes (a condition that never holds is the
// fault).
bool PumpUntil(const std::function<bool()>& done);

// Opens the delegate's editor in a window on the display in use (inside parent, a host's container, when
// given) and waits until it shows its first frame; null when it does not.
iplug::igraphics::IGraphicsGtk* OpenEditorWindow(iplug::igraphics::IGEditorDelegate& delegate,
                                                 void* parent = nullptr);

// A test on its own private display; skipped where Xvfb is not installed.
class WindowTest : public ::testing::Test {
  protected:
    void SetUp() override;
    // Runs xdotool with the arguments; its exit status.
    int xdo(std::vector<std::string> args) const;

    std::string xdotool;
    PrivateDisplay display;
};

}  // namespace igraphics_test
