// What a window manager or a user's desktop does with the program's process and its window, in
// a few lines of Xlib: start the program, find its mapped top-level window by title, take a
// picture of the screen, and close the window with WM_DELETE_WINDOW as a title bar's close
// button does. Used by the real binary's smoke test and its exit benchmark.
//
// One thread; one object per program run.
#pragma once

// Qt before Xlib, whose macros (Status, CursorShape) break Qt's headers.
#include <QImage>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

extern char** environ;

namespace x11_desktop {

using TClock = std::chrono::steady_clock;

class TProgramRun {
 public:
  TProgramRun() : FDisplay(XOpenDisplay(nullptr)) {}
  ~TProgramRun() {
    if (FPid > 0 && !FExit) {  // a test that gave up: no process outlives it
      kill(FPid, SIGKILL);
      waitpid(FPid, nullptr, 0);
    }
    if (FDisplay) XCloseDisplay(FDisplay);
  }
  TProgramRun(const TProgramRun&) = delete;
  TProgramRun& operator=(const TProgramRun&) = delete;

  bool HasDisplay() const { return FDisplay != nullptr; }

  // Starts `program` on this X display, with this process's environment otherwise.
  bool Start(const std::string& program) {
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    return posix_spawn(&FPid, program.c_str(), nullptr, nullptr, argv, environ) == 0;
  }

  // Waits until a viewable top-level window titled `title` that takes WM_DELETE_WINDOW is
  // there; false when `limit` passed or the program ended first.
  bool WaitForWindow(const std::string& title, std::chrono::milliseconds limit) {
    const auto deadline = TClock::now() + limit;
    while (TClock::now() < deadline) {
      if (Ended()) return false;
      if (FindWindow(title)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  // The whole screen as the X server holds it.
  QImage ScreenPicture() const {
    const Window root = DefaultRootWindow(FDisplay);
    XWindowAttributes attributes;
    XGetWindowAttributes(FDisplay, root, &attributes);
    XImage* image = XGetImage(FDisplay, root, 0, 0, unsigned(attributes.width),
                              unsigned(attributes.height), AllPlanes, ZPixmap);
    if (!image) return {};
    QImage picture(attributes.width, attributes.height, QImage::Format_RGB32);
    for (int y = 0; y < attributes.height; ++y)
      for (int x = 0; x < attributes.width; ++x)
        picture.setPixel(x, y, static_cast<QRgb>(XGetPixel(image, x, y)) | 0xFF000000u);
    XDestroyImage(image);
    return picture;
  }

  // Asks the window found last to close, as a title bar's close button does.
  void SendDeleteWindow() {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = FWindow;
    event.xclient.message_type = XInternAtom(FDisplay, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(FDisplay, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(FDisplay, FWindow, False, NoEventMask, &event);
    XFlush(FDisplay);
  }

  // Waits up to `limit` for the program to end; false when it did not. Then ExitStatus holds
  // its status from waitpid.
  bool WaitForExit(std::chrono::milliseconds limit) {
    const auto deadline = TClock::now() + limit;
    while (!Ended() && TClock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return FExit.has_value();
  }
  int ExitStatus() const { return FExit.value_or(-1); }

 private:
  bool Ended() {
    if (FExit) return true;
    int status = 0;
    if (waitpid(FPid, &status, WNOHANG) != FPid) return false;
    FExit = status;
    return true;
  }

  bool FindWindow(const std::string& title) {
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(FDisplay, DefaultRootWindow(FDisplay), &root, &parent, &children, &count))
      return false;
    bool found = false;
    for (unsigned index = 0; index < count && !found; ++index) {
      if (IsMapped(children[index]) && Title(children[index]) == title &&
          TakesDeleteWindow(children[index])) {
        FWindow = children[index];
        found = true;
      }
    }
    if (children) XFree(children);
    return found;
  }

  bool IsMapped(Window window) const {
    XWindowAttributes attributes;
    return XGetWindowAttributes(FDisplay, window, &attributes) &&
           attributes.map_state == IsViewable;
  }

  std::string Title(Window window) const {
    char* name = nullptr;
    if (!XFetchName(FDisplay, window, &name) || !name) return {};
    std::string title(name);
    XFree(name);
    return title;
  }

  bool TakesDeleteWindow(Window window) const {
    Atom* protocols = nullptr;
    int count = 0;
    if (!XGetWMProtocols(FDisplay, window, &protocols, &count)) return false;
    const Atom wanted = XInternAtom(FDisplay, "WM_DELETE_WINDOW", False);
    bool found = false;
    for (int index = 0; index < count; ++index) found = found || protocols[index] == wanted;
    XFree(protocols);
    return found;
  }

  Display* const FDisplay;
  pid_t FPid = -1;
  std::optional<int> FExit;
  Window FWindow = 0;
};

}  // namespace x11_desktop
