// Input on the headless display as a person gives it, with the timing
// between its events, for every driver of the display: the tests' scripts
// and the automation socket.
#include "display/headless/headless_input.h"

namespace veltrane::platform {

namespace {

void push_event(HeadlessDisplay& screen, DisplayEvent::Kind kind, int x, int y, Modifier modifiers)
{
    DisplayEvent event;
    event.kind = kind;
    event.x = x;
    event.y = y;
    event.modifiers = modifiers;
    screen.push(event);
}

} // namespace

void tap(HeadlessDisplay& screen, int x, int y, Modifier modifiers)
{
    screen.advance_clock(1000);
    push_event(screen, DisplayEvent::Kind::PointerDown, x, y, modifiers);
    screen.advance_clock(50);
    push_event(screen, DisplayEvent::Kind::PointerUp, x, y, modifiers);
}

void double_tap(HeadlessDisplay& screen, int x, int y)
{
    tap(screen, x, y);
    screen.advance_clock(100);
    push_event(screen, DisplayEvent::Kind::PointerDown, x, y, Modifier::None);
    screen.advance_clock(50);
    push_event(screen, DisplayEvent::Kind::PointerUp, x, y, Modifier::None);
}

void press_key(HeadlessDisplay& screen, UINT virtual_key, Modifier modifiers, char32_t character)
{
    screen.advance_clock(100);
    DisplayEvent down;
    down.kind = DisplayEvent::Kind::KeyDown;
    down.virtual_key = virtual_key;
    down.modifiers = modifiers;
    down.character = character;
    screen.push(down);
    DisplayEvent up = down;
    up.kind = DisplayEvent::Kind::KeyUp;
    up.character = 0;
    screen.advance_clock(20);
    screen.push(up);
}

void request_close(HeadlessDisplay& screen)
{
    push_event(screen, DisplayEvent::Kind::CloseRequest, 0, 0, Modifier::None);
}

} // namespace veltrane::platform
