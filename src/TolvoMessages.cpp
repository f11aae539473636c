#include "TolvoMessages.h"

#include "LogEntry.h"

#include <QDateTime>
#include <QMetaMethod>

TolvoMessages::TolvoMessages(QObject *parent) : QObject(parent)
{
    // The entry pointer crosses threads through queued delivery.
    qRegisterMetaType<LogEntry *>("LogEntry*");
}

void TolvoMessages::vnote(const char *) {}
void TolvoMessages::note(const char *) {}
// The engine's important notes are the render timings: information, not a fault.
void TolvoMessages::important(const char *text) { post(text, LogEntry::Information); }
void TolvoMessages::info(const char *) {}
void TolvoMessages::warning(const char *) {}
void TolvoMessages::error(const char *text) { post(text, LogEntry::Critical); }
void TolvoMessages::critical(const char *text) { post(text, LogEntry::Critical); }
void TolvoMessages::fatal(const char *) {}
void TolvoMessages::debug(const char *) {}
void TolvoMessages::progress(const char *) {}

void TolvoMessages::post(const char *text, int level)
{
    // Without a receiver nobody would own the entry.
    if (level < LogEntry::Information || !isSignalConnected(QMetaMethod::fromSignal(&TolvoMessages::newLogEntry)))
        return;
    auto *entry = new LogEntry;
    entry->text = QString::fromLatin1(text ? text : "");
    entry->level = level;
    entry->time = QDateTime::currentDateTime();
    emit newLogEntry(entry);
}
