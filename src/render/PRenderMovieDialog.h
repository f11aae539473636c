// The modal dialog that runs the video encoder over prepared frames, follows its progress
// through the encoder's diagnostic output and ends with success (exit code 0) or failure.
#pragma once

#include <QDialog>
#include <QProcess>
#include <QStringList>

class QProgressBar;

class PRenderMovieDialog : public QDialog
{
    Q_OBJECT
public:
    PRenderMovieDialog(const QString &program, const QStringList &arguments, QWidget *parent = nullptr);
    ~PRenderMovieDialog() override;

    // Whole seconds of a "hh:mm:ss.xx" time in text; -1 when it holds none.
    static int parseTime(const QString &text);

    int duration = 0;       // length of the input in whole seconds, once the encoder said it
    int progressValue() const;
    // Feeds encoder output as if it came from the encoder's error stream.
    void takeEncoderOutput(const QByteArray &output);

public slots:
    void onProcessError();
    void onFinished(int code, QProcess::ExitStatus status);
    void cancel();

private slots:
    void onStartFailed(QProcess::ProcessError error);

private:
    void fail(const QString &text);

    QProcess *process;
    QString program;
    QStringList arguments;
    QProgressBar *progress;
    bool ended = false;
};
