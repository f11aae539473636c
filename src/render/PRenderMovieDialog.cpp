// The video encoder's dialog (see the header).
#include "render/PRenderMovieDialog.h"

#include "PModalDialogs.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QProgressBar>
#include <QRegularExpression>
#include <QVBoxLayout>

// Runs an external video encoder as a child process and shows its progress until it ends or the
// user cancels. The process starts in the constructor, and its error output goes through
// takeEncoderOutput, which turns the reported times into a percentage. Exit code 0 accepts the
// dialog; a failed start, a crash, another exit code or Cancel rejects it. The ended flag is
// shared by these paths and lets only the first of them decide the result.
PRenderMovieDialog::PRenderMovieDialog(const QString &program, const QStringList &arguments, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint),
      process(new QProcess(this)), program(program), arguments(arguments), progress(new QProgressBar(this))
{
    setMinimumWidth(150);
    setWindowTitle(tr("Prismel 4"));

    progress->setRange(0, 100);
    progress->setValue(0);
    progress->setTextVisible(true);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(tr("Encoding video file.."), this));
    layout->addWidget(progress);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::rejected, this, &PRenderMovieDialog::cancel);

    connect(process, &QProcess::readyReadStandardError, this, &PRenderMovieDialog::onProcessError);
    // Queued: the end and a failed start reach the dialog inside its own modal loop, even
    // when the encoder is gone before the caller runs the dialog.
    connect(process, &QProcess::finished, this, &PRenderMovieDialog::onFinished, Qt::QueuedConnection);
    connect(process, &QProcess::errorOccurred, this, &PRenderMovieDialog::onStartFailed, Qt::QueuedConnection);
    process->start(program, arguments, QIODevice::ReadWrite);
}

// Covers a dialog destroyed while the encoder still runs: the process is killed and given up to
// three seconds to end before its QProcess goes away.
PRenderMovieDialog::~PRenderMovieDialog()
{
    if (process->state() != QProcess::NotRunning) {
        process->kill();
        process->waitForFinished(3000);
    }
}

// Returns whole seconds, or -1 if the text holds no such time. The two digits after the point must
// be present but are dropped, so 00:01:30.50 gives 90.
int PRenderMovieDialog::parseTime(const QString &text)
{
    static const QRegularExpression time(QStringLiteral("([\\d]{2}):([\\d]{2}):([\\d]{2})\\.([\\d]{2})"));
    const QRegularExpressionMatch match = time.match(text);
    if (!match.hasMatch())
        return -1;
    return match.captured(1).toInt() * 3600 + match.captured(2).toInt() * 60 + match.captured(3).toInt();
}

int PRenderMovieDialog::progressValue() const
{
    return progress->value();
}

void PRenderMovieDialog::takeEncoderOutput(const QByteArray &output)
{
    static const QRegularExpression durationText(QStringLiteral("Duration: (.*), start:"),
                                                 QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression timeText(QStringLiteral("time=(.*) bitrate="),
                                             QRegularExpression::DotMatchesEverythingOption);
    const QString text = QString::fromLatin1(output);
    const QRegularExpressionMatch durationMatch = durationText.match(text);
    // Kept in a member because the duration and the running times can arrive in different pieces
    // of output.
    if (durationMatch.hasMatch())
        duration = parseTime(durationMatch.captured(1));
    const QRegularExpressionMatch timeMatch = timeText.match(text);
    // Inputs shorter than a second have no duration to divide by.
    if (timeMatch.hasMatch() && duration > 0) {
        // With a duration of 200 seconds, time=00:00:50.00 gives 25. A result above 100 is
        // skipped, which leaves the bar where it was.
        const int value = int(double(parseTime(timeMatch.captured(1))) / double(duration) * 100.0);
        if (value >= 0 && value <= 100)
            progress->setValue(value);
    }
}

void PRenderMovieDialog::onProcessError()
{
    takeEncoderOutput(process->readAllStandardError());
}

// After a cancel or a reported failure the queued signal still arrives, and the flag makes it
// harmless. The crash is tested first because the exit code means nothing after one.
void PRenderMovieDialog::onFinished(int code, QProcess::ExitStatus status)
{
    if (ended)
        return;
    if (status == QProcess::CrashExit) {
        fail(tr("The video encoder %1 crashed.").arg(program));
        return;
    }
    if (code != 0) {
        fail(tr("Could not create the animation video file! Error code %1").arg(code));
        return;
    }
    ended = true;
    accept();
}

void PRenderMovieDialog::onStartFailed(QProcess::ProcessError error)
{
    // Other errors are followed by the end of the process, which reports them.
    if (error != QProcess::FailedToStart || ended)
        return;
    fail(tr("Could not start the video encoder %1: %2").arg(program, process->errorString()));
}

// The flag is set before close, which kills the process: the end that follows would otherwise be
// reported as a crash.
void PRenderMovieDialog::cancel()
{
    ended = true;
    process->close();
    reject();
}

// The flag is set before the message, so that a queued end of the process delivered while it is
// open does not report a second result.
void PRenderMovieDialog::fail(const QString &text)
{
    ended = true;
    PModalDialogs::message(QMessageBox::Critical, this, tr("Prismel"), text);
    reject();
}
