// The automation channel: a Unix socket through which tests of the real
// binary read our windows, lists and message boxes and, on the headless
// display, give input.
//
// Off unless VELTRANE_AUTOMATION names a path. One command a line, one JSON
// object a line in answer:
//   ping            {"pid":N,"display":"headless"|"x11"}
//   windows         {"windows":[...]}: our top-level windows, topmost first,
//                   each with its children; lists carry their rows, the
//                   menu bar its buttons, captions their done button
//   boxes           {"shown":[...],"open":[...]}: every message box so far,
//                   and the modal boxes running now, innermost last
//   memory          {"heap":N}: the bytes the allocator has handed out
//   tap X Y         headless only: a tap at a point of the screen
//   doubletap X Y   headless only
//   key VK MODS     headless only: a key press; MODS is a sum of 1 Shift,
//                   2 Control, 4 Alt
//   close           headless only: the desktop asks the screen to close
// Anything else is answered with {"error":"..."}, and so, once, is a line
// longer than 4096 bytes, whose rest is dropped. At most 16 clients are
// served at a time; one that has more than 4 MiB of answers unread is cut off.
#pragma once

namespace veltrane::platform {

// Opens the channel when the environment asks for it: a socket created at the
// path (mode 0600), served from a timer of the message loop, and removed when
// the program ends, by a signal too. A socket already at the path is taken
// over only when nobody answers on it. Says on stderr why, when it cannot,
// and carries on.
void start_automation_from_environment();

} // namespace veltrane::platform
