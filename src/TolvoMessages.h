// The engine's message sink: the engine hands every message to the one registered object;
// errors and critical messages become critical log entries, important ones (the render
// timings) information, the rest is dropped. The engine calls it from any thread; the
// entries reach the log on the GUI thread.
#pragma once

#include <orv/message.h>

#include <QObject>

struct LogEntry;

class TolvoMessages : public QObject, public orvMessages
{
    Q_OBJECT
public:
    explicit TolvoMessages(QObject *parent = nullptr);

    void vnote(const char *text) override;
    void note(const char *text) override;
    void important(const char *text) override;
    void info(const char *text) override;
    void warning(const char *text) override;
    void error(const char *text) override;
    void critical(const char *text) override;
    void fatal(const char *text) override;
    void debug(const char *text) override;
    void progress(const char *text) override;

    // Below information (debug) nothing happens; otherwise a heap entry goes out that the receiver owns.
    void post(const char *text, int level);

signals:
    void newLogEntry(LogEntry *entry);
};
