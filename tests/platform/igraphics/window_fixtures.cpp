/*
 * Test helpers that run a real GTK editor window on a private Xvfb display and read back what it
 * shows. FindProgram searches PATH, and RunProgram spawns a program and waits for its exit code.
 * PrivateDisplay starts Xvfb, learns which display it picked, points the environment at it and
 * initialises GTK, and its destructor stops the server. TakeScreenshot dumps the root window with
 * xwd and turns the dump into packed RGB values. WindowTest::SetUp skips when Xvfb is missing and
 * requires xdotool, which xdo runs, while OpenEditorWindow opens an editor and pumps GTK until it
 * is mapped and has drawn a frame.
 */
#include "window_fixtures.hpp"

#include <fcntl.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <bit>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/iplug/igraphics/editor_session.hpp"
#include "platform/iplug/igraphics/igraphics_gtk.hpp"
#include "platform/iplug/igraphics/make_graphics.hpp"

extern char** environ;

// GTK, fontconfig and friends keep caches for the life of the process.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
    // In LeakSanitizer's format, each line ignores leaks whose stack passes through the named
    // library.
    return "leak:libfontconfig\nleak:libgtk-3\nleak:libgdk-3\nleak:libglib-2.0\nleak:libgobject-2.0\n"
           "leak:libpango\nleak:libharfbuzz\nleak:libcairo\nleak:libX11\nleak:libgio-2.0\nleak:libatk\n"
           "leak:libdbus\nleak:libepoxy\nleak:libxkbcommon\n";
}

namespace igraphics_test {

std::string FindProgram(const char* name) {
    const char* path = std::getenv("PATH");
    // With PATH unset, the search falls back to /usr/bin and /bin.
    std::string dirs = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    // Using <= means an empty last entry after a trailing colon is still tried; like any empty
    // entry it stands for the current directory.
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        std::string dir = dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
        std::filesystem::path candidate = std::filesystem::path(dir.empty() ? "." : dir) / name;
        // The first executable match wins, and an empty string means none was found.
        if (access(candidate.c_str(), X_OK) == 0) return candidate.string();
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return {};
}

int RunProgram(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawnp searches PATH for argv[0]; a failed spawn or wait gives -1.
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    // Exit codes pass through, while death by a signal also gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool PrivateDisplay::Start(const std::string& xvfb) {
    int fds[2];
    if (pipe(fds) != 0) return false;
    // Xvfb writes the display number it chose to this descriptor, which the child inherits.
    std::string fd = std::to_string(fds[1]);
    std::vector<std::string> args = {xvfb, "-displayfd",   fd,          "-screen",
                                     "0",  "1600x1300x24", "-nolisten", "tcp"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // In the child, the read end is closed and stderr goes to /dev/null.
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    int spawned = posix_spawn(&mPid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes its write end, so the read below sees end of file if Xvfb exits without
    // writing.
    close(fds[1]);
    if (spawned != 0) {
        close(fds[0]);
        mPid = 0;
        return false;
    }
    std::string number;
    char c = 0;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    // No number means Xvfb failed, but mPid stays set so the destructor still stops and reaps it.
    if (number.empty()) return false;
    mDisplay = ":" + number;
    return true;
}

bool PrivateDisplay::StartAndUse(const std::string& xvfb) {
    if (!Start(xvfb)) return false;
    // Pins GTK to this display over X11 and turns off the accessibility bridge; dropping GDK_SCALE
    // keeps an inherited scale out of the tests.
    setenv("DISPLAY", mDisplay.c_str(), 1);
    setenv("GDK_BACKEND", "x11", 1);
    setenv("NO_AT_BRIDGE", "1", 1);
    unsetenv("GDK_SCALE");
    // gtk_init_check returns false instead of aborting when the display cannot be opened.
    return gtk_init_check(nullptr, nullptr);
}

PrivateDisplay::~PrivateDisplay() {
    // Only a server that was spawned is signalled, then waited for so no zombie remains.
    if (mPid > 0) {
        kill(mPid, SIGTERM);
        waitpid(mPid, nullptr, 0);
    }
}

Screenshot TakeScreenshot(const std::string& xwd, const std::string& folder) {
    const std::string file = folder + "/screen.xwd";
    if (RunProgram({xwd, "-root", "-silent", "-out", file}) != 0) return {};
    std::ifstream in(file, std::ios::binary);
    const std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(in), {}};
    // The header: 25 words, most significant byte first.
    auto word = [&](size_t i) {
        const unsigned char* p = bytes.data() + 4 * i;
        return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
    };
    // 100 bytes hold the 25 header words, and the highest word read is 19.
    if (bytes.size() < 100) return {};
    const uint32_t headerSize = word(0), format = word(2), width = word(4), height = word(5);
    const uint32_t byteOrder = word(7), bitsPerPixel = word(11), bytesPerLine = word(12);
    const uint32_t masks[3] = {word(14), word(15), word(16)};
    const uint32_t colours = word(19);
    // Each colour entry takes 12 bytes, so 256 entries add 3072.
    const size_t start = headerSize + size_t{colours} * 12;  // the name, then the colour table
    const uint32_t bytesPerPixel = bitsPerPixel / 8;
    constexpr uint32_t kZPixmap = 2;
    // Only a ZPixmap dump with 3 or 4 bytes per pixel and enough bytes for every row is accepted;
    // anything else gives an empty screenshot.
    if (format != kZPixmap || bytesPerPixel < 3 || bytesPerPixel > 4 ||
        bytes.size() < start + size_t{bytesPerLine} * height)
        return {};
    Screenshot shot;
    shot.width = static_cast<int>(width);
    shot.height = static_cast<int>(height);
    shot.pixels.reserve(size_t{width} * height);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            const unsigned char* p =
                bytes.data() + start + size_t{y} * bytesPerLine + size_t{x} * bytesPerPixel;
            uint32_t value = 0;
            for (uint32_t b = 0; b < bytesPerPixel; ++b)
                value |= uint32_t{p[b]} << (8 * (byteOrder == 0 ? b : bytesPerPixel - 1 - b));
            uint32_t rgb = 0;
            for (const uint32_t mask : masks)
                rgb = rgb << 8 | (mask ? (value & mask) >> std::countr_zero(mask) & 0xFF : 0);
            shot.pixels.push_back(rgb);
        }
    }
    return shot;
}

bool PumpUntil(const std::function<bool()>& done) {
    // After 60 seconds it gives up and returns false.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        g_main_context_iteration(nullptr, TRUE);  // the redraw timer wakes it at least every frame
    }
    return true;
}

void WindowTest::SetUp() {
    std::string xvfb = FindProgram("Xvfb");
    // GTEST_SKIP ends SetUp, and the test is reported as skipped.
    if (xvfb.empty()) GTEST_SKIP() << "Xvfb is not installed";
    xdotool = FindProgram("xdotool");
    ASSERT_FALSE(xdotool.empty()) << "xdotool is needed to work the window";
    // The display name is only reported when starting or using the display fails.
    ASSERT_TRUE(display.StartAndUse(xvfb)) << "no display at " << display.Name();
}

int WindowTest::xdo(std::vector<std::string> args) const {
    // The xdotool path found in SetUp becomes the program to run.
    args.insert(args.begin(), xdotool);
    return RunProgram(args);
}

iplug::igraphics::IGraphicsGtk* OpenEditorWindow(iplug::igraphics::IGEditorDelegate& delegate, void* parent) {
    using namespace iplug::igraphics;
    IGraphicsGtk* ui = nullptr;
    {
        // The window backend is held only around this OpenEditor call.
        ScopedGraphicsBackend window(EGraphicsBackend::Window);
        ui = static_cast<IGraphicsGtk*>(OpenEditor(delegate, parent));
    }
    // Returns null when the editor did not open, or was not mapped with a frame drawn before
    // PumpUntil gave up.
    if (!ui ||
        !PumpUntil([&] { return gtk_widget_get_mapped(ui->GetDrawingArea()) && ui->FramesDrawn() > 0; }))
        return nullptr;
    return ui;
}

}  // namespace igraphics_test
