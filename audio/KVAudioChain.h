// The program's audio chain as a whole: what must be registered before a form that holds the
// chain can be read, and the order in which a form's components are shut down.
//
// GUI thread (the thread that owns the form's components).
#pragma once

#include <functional>

#include "Component.h"

// Registers the signal and audio stream types (KVRegisterAudioStreams) and every component class
// that the main window's form creates by name. Runs its work once; safe to call again.
void KVRegisterAudioChain();

// Answers whether a component of the form is a widget (a visual control).
using TKVIsWidget = std::function<bool(const TLockComponent&)>;

// Shuts down everything `root` owns, in an order that never frees a sink while a source may
// still send into it:
// 1. every component that is not a widget is stopped, the last created first: capture and
//    output devices are closed, generators, players and mixers stopped, which joins their
//    wave-driver, clock and processing threads, so nothing sends any more;
// 2. those components are freed, the last created first (each frees its remaining threads and
//    unlinks its pins);
// 3. the widgets are freed, the last created first.
// `isWidget` empty: no component is a widget. The root itself stays for its owner to free. A stop
// that raises goes to the error hook (ErrorHook.h) and the shut-down goes on; nothing is raised.
void KVShutDownComponents(TLockComponent& root, const TKVIsWidget& isWidget = {});
