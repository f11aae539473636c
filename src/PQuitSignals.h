// SIGTERM, SIGINT and SIGHUP as a quit of the main window: the handler only writes the
// signal's number into a pipe, and the GUI thread reads it and quits as Exit would.
#pragma once

class PMainWindow;

// Installs the handlers for window; false (and nothing installed) when the pipe cannot be
// made. Once per process.
bool installQuitSignals(PMainWindow *window);
