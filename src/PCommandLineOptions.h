// The command line as the program understands it; main fills one record, the main window
// keeps a copy.
#pragma once

#include <QString>
#include <QStringList>

struct PCommandLineOptions
{
    QString file;
    QString importFile;
    QString materialTemplate;
    int threads = 0;   // 0: the engine chooses
    int testMode = 0;
    int linkPort = -1; // -1: the stored setting
    bool showSplash = true;
    bool verbose = false;
    bool importRequested = false;
    bool import2Requested = false;
    bool importUriRequested = false;
    bool render = false;
    bool removeAfterRender = false;
    bool noFile = true;
    bool server = false;
    bool retain = false;
    bool merge = true;
    bool stereo = false;
};

// Fills options from the argument list; the first element (the program path) is skipped.
void parseCommandLine(const QStringList &arguments, PCommandLineOptions &options);
