#pragma once

// The terminal a console program writes to.

// Whether standard error is a terminal that can show a line rewritten in
// place: not when it is redirected, nor for TERM=dumb. On Windows it must be
// a console, and its escape sequences are turned on here (false if the
// console has none, before Windows 10).
bool StandardErrorIsTerminal();

// The width in columns of the terminal behind standard error; 0 when unknown.
int StandardErrorWidth();
