#pragma once

// Ctrl+C (and, on Linux, SIGTERM and SIGHUP) asks a running scan to stop
// between files instead of ending the process at once, which could end it
// in the middle of a repair, a backup or a move. A second Ctrl+C ends the
// process the usual way. On Windows the programs that stop others without
// a console ask the same way: a close of the program's window (taskkill
// without /F, the Task Scheduler's End), the console's window closing, the
// system shutting down.
void StopOnInterrupt();

// Whether a stop was asked for.
bool InterruptRequested();

// The run has ended and said so: a stop that holds the process open until
// then may let it go.
void RunEnded();
