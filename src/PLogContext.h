// The log: every kept message becomes a LogEntry that is written to "Prismel.log" in the
// user's data folder, held in a bounded history for the log window and announced on the
// action bus. Lives on the GUI thread; other threads hand messages over with queued calls.
#pragma once

#include "LogEntry.h"

#include <QFile>
#include <QList>
#include <QObject>
#include <QTimer>

#include <atomic>

class PContext;

// Qt's messages reach the log only while this is on (the main window turns it on once the
// hub is its child, and off before the hub goes away).
extern std::atomic<bool> logForwardingEnabled;

void logMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message);

class PLogContext : public QObject
{
    Q_OBJECT
public:
    explicit PLogContext(PContext *hub);
    ~PLogContext() override;

    void log(const QString &text, int level, const QDateTime &time);
    void addEntry(const LogEntry &entry);

    void setThreshold(int threshold);
    void setShowCritical(bool show);
    void setHistoryThreshold(quint64 limit);

    QList<LogEntry> entries() const;
    int threshold() const { return m_threshold; }
    bool showCritical() const { return m_showCritical; }
    quint64 historyThreshold() const { return m_historyThreshold; }

    static QString levelName(int level);
    // Full path of the log file of this user.
    static QString logFilePath();
    // One line appended to the log file, for a process that has no log context (a render
    // without a window).
    static void appendToFile(const QString &text, int level);

public slots:
    // Takes ownership of the entry (the engine message sink sends heap entries).
    void onExternalEntry(LogEntry *entry);

private slots:
    void onFlushFile();

private:
    void storeInHistory(const LogEntry &entry);

    PContext *hub;
    QFile file;
    QTimer flushTimer;
    // Oldest first; never longer than m_historyThreshold.
    QList<LogEntry> history;
    int m_threshold = 1;
    bool m_showCritical = false;
    quint64 m_historyThreshold = 200;
};
