#pragma once

// Ctrl+C (and, on Linux, SIGTERM and SIGHUP) asks a running scan to stop
// between files instead of ending the process at once, which could end it
// in the middle of a repair, a backup or a move. A second request ends the
// process the usual way.
void StopOnInterrupt();

// Whether a stop was asked for.
bool InterruptRequested();
