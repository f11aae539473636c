// What the real-time network session tests share: a hub whose general render API renders
// the start-up scene, boxes answered by a script that records them, our render slave
// program started as a process of its own, and a look at the processes of this machine.
#pragma once

#include "../core/running_api.h"
#include "PConfigurationContext.h"
#include "PModalDialogs.h"
#include "PRenderContext.h"
#include "engine/orvRT_api.h"
#include "render/PQueueProgressDialog.h"
#include "rtnr/PRealtimeNetworkDialog.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QStringList>
#include <QtTest>

#include <memory>

#include <signal.h>

constexpr int sessionWaitMs = 120000 * PRISMEL_TEST_TIME_SCALE;

struct SessionHub
{
    RunningApi running;
    // "title|text" of every box shown.
    QStringList boxes;

    bool start()
    {
        if (!running.start())
            return false;
        PContext *hub = running.hub;
        hub->configuration->scene = running.home.filePath(QStringLiteral("queue"));
        // The start-up scene loaded and rendered as the view has it; the session pauses it.
        hub->renderContext->resolutionReady = true;
        QSignalSpy loaded(hub->renderContext, &PRenderContext::activateWindow);
        hub->renderContext->loadScene(QStringLiteral("startup.bip"));
        if (!loaded.wait(sessionWaitMs) || hub->renderContext->loadStatus != 0 || !hub->renderContext->rendering)
            return false;
        PModalDialogs::setScript([this](const PModalDialogs::Request &request) {
            PModalDialogs::Answer answer;
            if (request.kind == PModalDialogs::Dialog) {
                // The user presses Close once the queue dialog shows a failure.
                if (auto *progress = qobject_cast<PQueueProgressDialog *>(request.dialog)) {
                    auto closeIfFailed = [progress] {
                        if (progress->closeButton()->isVisibleTo(progress))
                            QMetaObject::invokeMethod(progress->closeButton(), &QPushButton::click,
                                                      Qt::QueuedConnection);
                    };
                    QObject::connect(progress, &PQueueProgressDialog::statusChanged, progress, closeIfFailed);
                    closeIfFailed();
                }
                answer.execute = true;
                return answer;
            }
            boxes << request.title + QLatin1Char('|') + request.text;
            answer.button = QMessageBox::Ok;
            return answer;
        });
        PQueueProgressDialog::Delays delays;
        delays.loginMs = 0;
        delays.replyTimeoutMs = 30000 * PRISMEL_TEST_TIME_SCALE;
        delays.retryMs = 100;
        PQueueProgressDialog::setDelays(delays);
        return true;
    }

    PContext *hub() const { return running.hub; }

    // A dialog as the main window makes it: its session signals switch the render context.
    std::unique_ptr<PRealtimeNetworkDialog> dialog()
    {
        auto made = std::make_unique<PRealtimeNetworkDialog>(nullptr, nullptr);
        QObject::connect(made.get(), &PRealtimeNetworkDialog::networkRTSessionStarted, hub()->renderContext,
                         &PRenderContext::onNetworkRTSessionStarted);
        QObject::connect(made.get(), &PRealtimeNetworkDialog::networkRTSessionEnded, hub()->renderContext,
                         &PRenderContext::onNetworkRTSessionEnded);
        // The system picks a free port for every session.
        made->setPort(0);
        return made;
    }

    ~SessionHub()
    {
        PModalDialogs::setScript({});
        PQueueProgressDialog::setDelays({});
        PQueueProgressDialog::setPipeName({});
    }
};

// Our render slave program on this machine, connected to the master at port with token.
inline std::unique_ptr<QProcess> startSlave(quint16 port, quint64 token, int id, const QString &folder,
                                            int threads = 2)
{
    auto process = std::make_unique<QProcess>();
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->start(QStringLiteral(PRISMEL_BINARY_DIR "/bin/prismel_rtslave"),
                   {"--host", "127.0.0.1", "--port", QString::number(port), "--id", QString::number(id), "--folder",
                    folder, "--threads", QString::number(threads)});
    // As the queue hands it over: on standard input.
    process->write(QByteArray::number(token) + '\n');
    process->closeWriteChannel();
    return process;
}

// Everything the slave printed so far.
inline QByteArray slaveOutput(QProcess &process, QByteArray &collected)
{
    collected += process.readAllStandardOutput();
    return collected;
}

inline bool processAlive(qint64 pid)
{
    if (::kill(pid_t(pid), 0) != 0)
        return false;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');
    return close < 0 || line.mid(close + 2, 1) != "Z";
}

// The live processes whose parent is pid and whose command name is name.
inline QList<qint64> childProcesses(qint64 pid, const QByteArray &name)
{
    QList<qint64> found;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 child = entry.toLongLong(&number);
        if (!number)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(child));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        const qsizetype open = line.indexOf('('), close = line.lastIndexOf(')');
        if (open < 0 || close < open)
            continue;
        const QList<QByteArray> fields = line.mid(close + 2).split(' ');
        if (fields.size() < 2 || fields.at(0) == "Z" || fields.at(1).toLongLong() != pid)
            continue;
        // The kernel cuts command names at 15 characters.
        if (name.left(15) == line.mid(open + 1, close - open - 1))
            found << child;
    }
    return found;
}
