#pragma once

#include <cstddef>

// Runs `body(context)` and returns true when it ran to its end. A hardware
// fault while `body` touches [begin, begin + length) -- the read error of a
// mapped file whose device went away or which shrank underneath the mapping --
// abandons `body` at once and returns false. `body` must not own anything
// that needs releasing: no destructor of its frames runs when it is abandoned.
// Faults at other addresses are not caught.
bool RunGuarded(const void* begin, size_t length, void (*body)(void*), void* context);

// The system's code for such a read fault (EIO, or ERROR_READ_FAULT on
// Windows), to report it as the failure it is.
int ReadFaultError();
