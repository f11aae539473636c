/*
 * Collects log entries and passes them to the log file, the in-memory history and the action bus,
 * in that order. Entries arrive through log(), through onExternalEntry() or from
 * logMessageHandler, which prints Qt's messages to stderr and forwards them once
 * logForwardingEnabled is set. File, history and settings belong to the thread of the PLogContext
 * object, so the handler queues messages from other threads. The setters store each new value in
 * QSettings, from which the constructor reads them at the next start.
 */
#include "PLogContext.h"

#include "PContext.h"
#include "PInputContext.h"

#include <QCoreApplication>
#include <QDir>
#include <QSettings>
#include <QStandardPaths>
#include <QThread>

#include <cstdio>
#include <cstdlib>

// While this is false, messages are only printed to stderr. It is atomic because the handler may
// run on any thread.
std::atomic<bool> logForwardingEnabled{false};

namespace {
// In bytes, 1 MiB. The size is checked only in the constructor, so the file may grow past it
// during a run.
constexpr qint64 maxLogFileSize = 1048576;
constexpr int flushIntervalMs = 30000;
constexpr quint64 defaultHistory = 200;

const char *levelPrefix(int level)
{
    switch (level) {
    case LogEntry::Debug: return "[D]";
    case LogEntry::Information: return "[I]";
    case LogEntry::Warning: return "[W]";
    case LogEntry::Critical: return "[C]";
    case LogEntry::Fatal: return "[F]";
    default: return "";
    }
}
} // namespace

QString PLogContext::logFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/Prismel.log";
}

// Opens, writes and closes the file for a single line and uses no member, independent of the file
// the object keeps open. If opening fails, the line is dropped silently.
void PLogContext::appendToFile(const QString &text, int level)
{
    const QString path = logFilePath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile out(path);
    if (!out.open(QIODevice::Append | QIODevice::Text))
        return;
    QString line = QString::fromLatin1(levelPrefix(level)) + ' ' + text;
    if (!line.endsWith('\n'))
        line += '\n';
    out.write(line.toUtf8());
}

PLogContext::PLogContext(PContext *hub) : QObject(nullptr), hub(hub)
{
    const QString path = logFilePath();
    // writableLocation only names the folder, so it has to be created before the file is opened.
    QDir().mkpath(QFileInfo(path).absolutePath());
    const QFileInfo info(path);
    if (info.exists() && info.size() > maxLogFileSize)
        QFile::remove(path);

    file.setFileName(path);
    if (file.open(QIODevice::Append | QIODevice::Text | QIODevice::Unbuffered)) {
        // Blank lines set this run apart from the previous one; a new file starts directly with
        // the banner.
        if (file.size() > 0)
            file.write("\n\n\n");
        const QString banner = QStringLiteral("========== Prismel %1.%2.%3 at %4 ==========\n")
                                   .arg(PRISMEL_VERSION_MAJOR)
                                   .arg(PRISMEL_VERSION_MINOR)
                                   .arg(PRISMEL_VERSION_PATCH)
                                   .arg(QDateTime::currentDateTime().toString(Qt::TextDate));
        file.write(banner.toUtf8());
        file.flush();
        // The timer runs only with an open file. Without one, entries still reach the history and
        // the bus.
        connect(&flushTimer, &QTimer::timeout, this, &PLogContext::onFlushFile);
        flushTimer.start(flushIntervalMs);
    } else {
        qWarning() << "Could not open log file for writing in append mode:" << path;
    }

    QSettings settings;
    m_showCritical = settings.value("PLogContext.showCritical", false).toBool();
    m_historyThreshold = settings.value("PLogContext.historyThreshold", 200).toUInt();
    // The member already holds the loaded value, so this normally just writes it back. A stored 0
    // becomes the default of 200, which counts as a raised limit.
    setHistoryThreshold(m_historyThreshold);
    setThreshold(settings.value("PLogContext.threshold", 0).toInt());
}

PLogContext::~PLogContext()
{
    history.clear();
    flushTimer.stop();
    file.close();
}

void PLogContext::log(const QString &text, int level, const QDateTime &time)
{
    // The display driver repeats this one for every shader it builds.
    if (text.contains(QLatin1String("QGLShader::link")))
        return;
    addEntry(LogEntry{text, level, time});
}

// Takes ownership: the entry must come from new and must not be used by the sender afterwards. The
// text filter in log() does not apply on this path.
void PLogContext::onExternalEntry(LogEntry *entry)
{
    if (!entry)
        return;
    addEntry(*entry);
    delete entry;
}

void PLogContext::addEntry(const LogEntry &entry)
{
    if (entry.text.isEmpty() || entry.text == QLatin1String("\n"))
        return;

    if (file.isOpen()) {
        const QString line = QString::fromLatin1(levelPrefix(entry.level)) + ' ' + entry.text + '\n';
        file.write(line.toUtf8());
        // Levels above Warning are flushed at once and do not wait for the timer, as the process
        // aborts right after a fatal message.
        if (entry.level > LogEntry::Warning)
            file.flush();
    }
    // Stored before the post, so that a receiver calling entries() in its slot already finds the
    // new entry.
    storeInHistory(entry);

    PInputContext *bus = hub ? hub->inputContext : nullptr;
    if (!bus)
        return;
    bus->trigger(PInput::LogEntryAdded, entry);
    // A fatal entry always asks for the log window, a critical one only if the user setting allows
    // it.
    if (entry.level == LogEntry::Fatal || (entry.level == LogEntry::Critical && m_showCritical))
        bus->trigger(PInput::ShowLogWindow);
}

void PLogContext::storeInHistory(const LogEntry &entry)
{
    // Makes room first: with a limit of 200 and 200 entries, the oldest goes and the new one
    // brings it back to 200. The test for an empty list ends the loop should the limit be 0.
    while (quint64(history.size()) >= m_historyThreshold && !history.isEmpty())
        history.removeFirst();
    history.append(entry);
}

QList<LogEntry> PLogContext::entries() const
{
    return history;
}

void PLogContext::onFlushFile()
{
    if (file.isOpen() && file.bytesToWrite() > 0)
        file.flush();
}

void PLogContext::setThreshold(int threshold)
{
    // A threshold of 0 is stored as 1. The value does not filter in addEntry, where entries are
    // written, kept and posted whatever their level.
    m_threshold = threshold == 0 ? 1 : threshold;
    QSettings().setValue("PLogContext.threshold", m_threshold);
    if (hub && hub->inputContext)
        hub->inputContext->trigger(PInput::LogThresholdChanged);
}

void PLogContext::setShowCritical(bool show)
{
    m_showCritical = show;
    QSettings().setValue("PLogContext.showCritical", show);
}

void PLogContext::setHistoryThreshold(quint64 limit)
{
    if (limit == 0)
        limit = defaultHistory;
    const quint64 old = m_historyThreshold;
    m_historyThreshold = limit;
    QSettings().setValue("PLogContext.historyThreshold", qulonglong(limit));
    PInputContext *bus = hub ? hub->inputContext : nullptr;
    // A higher limit drops no entries, so the history stays untouched and only the post is made.
    if (limit > old) {
        if (bus)
            bus->trigger(PInput::LogHistoryTrimmed);
        return;
    }
    if (limit == old)
        return;

    if (bus)
        bus->trigger(PInput::LogEntriesCleared);
    // The copy is needed because the history is emptied and then refilled from it.
    const QList<LogEntry> kept = entries();
    history.clear();
    // Keeps the newest entries in their old order. With 150 entries and a new limit of 100, start
    // is 50 and entries 50 to 149 return. With 30 entries, start is 0 and all stay.
    const qsizetype start = qMax<qsizetype>(0, kept.size() - qsizetype(qMin<quint64>(limit, kept.size())));
    for (qsizetype i = start; i < kept.size(); ++i)
        storeInHistory(kept.at(i));
}

// An unknown level is named Debug here, whereas levelPrefix gives it an empty prefix.
QString PLogContext::levelName(int level)
{
    switch (level) {
    case LogEntry::Information: return tr("Information");
    case LogEntry::Warning: return tr("Warning");
    case LogEntry::Critical: return tr("Critical");
    case LogEntry::Fatal: return tr("Fatal");
    default: return tr("Debug");
    }
}

void logMessageHandler(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    // Debug messages are neither printed nor forwarded.
    if (type == QtDebugMsg || message.isNull())
        return;

    const char *prefix = "";
    int level = LogEntry::Information;
    switch (type) {
    case QtWarningMsg: prefix = "[W]"; level = LogEntry::Warning; break;
    case QtCriticalMsg: prefix = "[C]"; level = LogEntry::Critical; break;
    case QtFatalMsg: prefix = "[F]"; level = LogEntry::Fatal; break;
    default: break;
    }

    // stderr gets the local 8-bit encoding, while the log file is written in UTF-8.
    const QByteArray text = message.toLocal8Bit();
    if (text.isEmpty())
        std::fprintf(stderr, "%s\n", prefix);
    else
        std::fprintf(stderr, "%s %s\n", prefix, text.constData());
    std::fflush(stderr);

    if (logForwardingEnabled.load(std::memory_order_acquire)) {
        PContext *hub = PContext::instance();
        PLogContext *logContext = hub ? hub->logContext : nullptr;
        if (logContext) {
            // Taken before queuing, so a delayed entry carries the time of the message and not
            // that of its delivery.
            const QDateTime now = QDateTime::currentDateTime();
            // On the log's own thread the call is direct, so a fatal message is in the file before
            // the abort below.
            if (QThread::currentThread() == logContext->thread()) {
                logContext->log(message, level, now);
            } else if (type != QtFatalMsg) {
                // The log's state belongs to the GUI thread. (A fatal message from another
                // thread is only printed: the process ends before a queued call could run.)
                QMetaObject::invokeMethod(
                    logContext, [logContext, message, level, now] { logContext->log(message, level, now); },
                    Qt::QueuedConnection);
            }
        }
    }

    if (type == QtFatalMsg)
        std::abort();
}
