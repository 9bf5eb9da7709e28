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
#include <initializer_list>
#include <optional>
#include <string>
#include <thread>

extern char** environ;

namespace x11_desktop {

using TClock = std::chrono::steady_clock;

// Holds a connection to the X server while it lives: a server such as Xvfb resets when its last
// client leaves, and a connection opened during the reset fails.
class TServerHold {
 public:
  TServerHold() : FDisplay(XOpenDisplay(nullptr)) {}
  ~TServerHold() {
    if (FDisplay) XCloseDisplay(FDisplay);
  }
  TServerHold(const TServerHold&) = delete;
  TServerHold& operator=(const TServerHold&) = delete;

 private:
  Display* const FDisplay;
};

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

  // Starts `program` on this X display, with this process's environment otherwise;
  // `coreInput`: reading the core input events that Click and Type send.
  bool Start(const std::string& program, bool coreInput = false) {
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    if (coreInput)
      setenv("QT_XCB_NO_XI2", "1", 1);
    else
      unsetenv("QT_XCB_NO_XI2");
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
  void SendDeleteWindow() { SendDeleteWindow(FWindow); }

  // Closes as above a viewable top-level window titled `title` other than the one found last
  // (a box of the program's); false when none appeared within `limit`.
  bool CloseOtherWindow(const std::string& title, std::chrono::milliseconds limit) {
    const Window main = FWindow;
    const auto deadline = TClock::now() + limit;
    while (TClock::now() < deadline) {
      if (Ended()) break;
      if (FindWindow(title, main)) {
        SendDeleteWindow(FWindow);
        FWindow = main;
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    FWindow = main;
    return false;
  }

  // The started program's process.
  pid_t Pid() const { return FPid; }
  // The part x, y, width, height of the window found last, as on the screen.
  QImage WindowPicture(int x, int y, int width, int height) const {
    int left = 0, top = 0;
    Window child = 0;
    XTranslateCoordinates(FDisplay, FWindow, DefaultRootWindow(FDisplay), 0, 0, &left, &top,
                          &child);
    return ScreenPicture().copy(left + x, top + y, width, height);
  }

  // Input as a user gives it, sent to the window found last, at its own coordinates. The program
  // must run with QT_XCB_NO_XI2=1 (set by Start when asked) so that it reads the core events.
  void Click(int x, int y) {
    XSetInputFocus(FDisplay, FWindow, RevertToParent, CurrentTime);
    for (const int type : {ButtonPress, ButtonRelease}) {
      XEvent event{};
      event.xbutton.type = type;
      event.xbutton.display = FDisplay;
      event.xbutton.window = FWindow;
      event.xbutton.root = DefaultRootWindow(FDisplay);
      event.xbutton.x = event.xbutton.x_root = x;
      event.xbutton.y = event.xbutton.y_root = y;
      event.xbutton.button = Button1;
      event.xbutton.state = type == ButtonRelease ? Button1Mask : 0;
      event.xbutton.same_screen = True;
      XSendEvent(FDisplay, FWindow, False, NoEventMask, &event);  // to the window's own client
    }
    XFlush(FDisplay);
  }
  // Types `text`, made of characters typed without a modifier on a US keyboard.
  void Type(const std::string& text) {
    for (const char character : text) {
      const std::string name = character == '/'   ? "slash"
                               : character == '-' ? "minus"
                               : character == '.' ? "period"
                               : character == '_' ? "underscore"
                                                  : std::string(1, character);
      const KeyCode code = XKeysymToKeycode(FDisplay, XStringToKeysym(name.c_str()));
      for (const int type : {KeyPress, KeyRelease}) {
        XEvent event{};
        event.xkey.type = type;
        event.xkey.display = FDisplay;
        event.xkey.window = FWindow;
        event.xkey.root = DefaultRootWindow(FDisplay);
        event.xkey.keycode = code;
        event.xkey.same_screen = True;
        XSendEvent(FDisplay, FWindow, False, NoEventMask, &event);
      }
    }
    XFlush(FDisplay);
  }

  void SendDeleteWindow(Window window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(FDisplay, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(FDisplay, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(FDisplay, window, False, NoEventMask, &event);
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

  bool FindWindow(const std::string& title, Window except = 0) {
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(FDisplay, DefaultRootWindow(FDisplay), &root, &parent, &children, &count))
      return false;
    bool found = false;
    for (unsigned index = 0; index < count && !found; ++index) {
      if (children[index] != except && IsMapped(children[index]) &&
          Title(children[index]) == title && TakesDeleteWindow(children[index])) {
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
