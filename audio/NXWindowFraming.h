// Framing of one stream of samples into analysis windows of N samples, as the spectrum analyser
// and the Fourier filter do it. The step S between window starts is read for every buffer:
//
//   S = 0       consecutive windows, whatever the buffer boundaries;
//   0 < S < N   sliding windows that start S samples apart and overlap by N - S. Until the first
//               window is complete the windows fill as with S = 0; from that window on they
//               slide, also within the same buffer, so every window holds N consecutive samples.
//               A buffer that ends inside a step keeps the missing count, and the next buffers
//               complete the step, however short they are;
//   S >= N      windows that start exactly S samples apart; the S - N samples between two windows
//               are skipped, also across buffer boundaries. The first window starts at the
//               stream's first sample.
//
// The window's storage is kept from one stream to the next: a Reset to the same length, or a
// Clear, allocates and frees nothing.
//
// Threading: none of its own; the owner calls it under its lock.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

// What the owner answers after a complete window.
enum class TNXAfterWindow {
  Continue,  // frame the samples left
  Stop,      // drop the samples left and touch the framer no more (it was restarted or freed)
};

template <class T>
class TNXWindowFramer {
 public:
  // A new zeroed window of `length` samples for a stream that starts; `step` is the step in
  // force at the start (it sets where a skip stands).
  void Reset(std::uint32_t length, std::uint32_t step) {
    FWindow.assign(length, T{});  // reuses the storage when it is large enough
    FHasWindow = length > 0;
    FFillPosition = 0;
    FNeededSamples = 0;
    FFilled = false;
    FSampleOffsetCounter = step;
  }
  // Drops the window (its storage stays for the next Reset): Feed then does nothing until the
  // next Reset.
  void Clear() {
    FHasWindow = false;
    FFillPosition = FNeededSamples = FSampleOffsetCounter = 0;
    FFilled = false;
  }

  bool HasWindow() const { return FHasWindow; }
  std::uint32_t Length() const { return FHasWindow ? std::uint32_t(FWindow.size()) : 0; }
  const T* Window() const { return FWindow.data(); }
  // Samples of a window being filled, from its start.
  std::uint32_t FillPosition() const { return FFillPosition; }
  // Samples still missing from the current sliding step.
  std::uint32_t NeededSamples() const { return FNeededSamples; }
  // Whether a window has been complete since the last Reset.
  bool Filled() const { return FFilled; }

  // Takes `count` samples. For every complete window calls onWindow(), which reads Window() and
  // answers what comes next (TNXAfterWindow). Nothing of the framer is kept across the call: the
  // owner may give up its lock while it sends the window's results, and a Reset meanwhile (by
  // the callback, or by another thread) frames the samples left in the new window.
  template <class TOnWindow>
  void Feed(const T* samples, std::uint32_t count, std::uint32_t step, TOnWindow&& onWindow) {
    std::uint32_t position = 0;
    while (position < count && HasWindow()) {
      bool complete;
      if (FFilled && step > 0 && step < Length()) {
        EnterSliding();
        position += Slide(samples + position, count - position, step, complete);
      } else {
        EnterFilling();
        position += Fill(samples + position, count - position, step, complete);
      }
      if (complete && onWindow() == TNXAfterWindow::Stop) return;  // the framer may be gone
    }
  }

 private:
  // The samples of a partly filled window count as a step still missing its samples, and the
  // reverse: switching between filling and sliding keeps the window's samples in order.
  void EnterSliding() {
    if (FFillPosition == 0) return;
    FNeededSamples = Length() - FFillPosition;
    FFillPosition = 0;
  }
  void EnterFilling() {
    if (FNeededSamples == 0) return;
    FFillPosition = Length() - FNeededSamples;
    FNeededSamples = 0;
  }

  // Fills one window, consecutive or S >= N after the last; answers the samples taken (skipped
  // ones included) and whether they completed the window.
  std::uint32_t Fill(const T* samples, std::uint32_t count, std::uint32_t step, bool& complete) {
    const std::uint32_t length = Length();
    const bool skipping = step >= length;
    std::uint32_t position = 0;
    complete = false;
    if (skipping && FFillPosition == 0) {
      // Between windows: skip up to S samples from the last window's start.
      const std::uint32_t skip = FSampleOffsetCounter < step ? step - FSampleOffsetCounter : 0;
      const std::uint32_t skipped = std::min(skip, count);
      FSampleOffsetCounter += skipped;
      position = skipped;
      // A skip that ends with the buffer leaves the count at S: the next buffer starts the
      // window at once.
      if (skipped < skip || position == count) return position;
      FSampleOffsetCounter = 0;  // the next window starts here
    }
    const std::uint32_t taken = std::min(count - position, length - FFillPosition);
    Copy(samples + position, FWindow.data() + FFillPosition, taken);
    FFillPosition += taken;
    if (skipping) FSampleOffsetCounter += taken;
    position += taken;
    if (FFillPosition == length) {
      FFilled = true;
      FFillPosition = 0;
      complete = true;
    }
    return position;
  }

  // Slides the window by one step of S, or finishes a step that a previous buffer began, with no
  // more samples than there are; answers the samples taken and whether the step is complete.
  std::uint32_t Slide(const T* samples, std::uint32_t count, std::uint32_t step, bool& complete) {
    const std::uint32_t length = Length();
    if (FNeededSamples == 0) {
      Move(FWindow.data() + step, FWindow.data(), length - step);
      FNeededSamples = step;
    }
    const std::uint32_t taken = std::min(FNeededSamples, count);
    Copy(samples, FWindow.data() + (length - FNeededSamples), taken);
    FNeededSamples -= taken;
    complete = FNeededSamples == 0;
    return taken;
  }

  static void Copy(const T* from, T* to, std::uint32_t count) {
    if (count) std::memcpy(static_cast<void*>(to), from, sizeof(T) * count);
  }
  static void Move(const T* from, T* to, std::uint32_t count) {
    if (count) std::memmove(static_cast<void*>(to), from, sizeof(T) * count);
  }

  std::vector<T> FWindow;
  bool FHasWindow = false;
  std::uint32_t FFillPosition = 0;
  std::uint32_t FNeededSamples = 0;
  bool FFilled = false;
  std::uint32_t FSampleOffsetCounter = 0;
};
