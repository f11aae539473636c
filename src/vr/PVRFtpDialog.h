// The progress dialog of one FTP deployment of a turntable export, and the dialog that only
// checks the FTP settings (test mode: connect and log in). It owns the uploader and starts it
// as soon as it is built.
#pragma once

#include "vr/PVRFtpUploader.h"

#include <QDialog>

class QDialogButtonBox;
class QLabel;
class QProgressBar;
class QPushButton;

class PVRFtpDialog : public QDialog
{
    Q_OBJECT
public:
    PVRFtpDialog(const PVRSettings &turntable, const PVRFtpSettings &settings, bool testMode, bool silent,
                 QWidget *parent = nullptr);

    // False once the upload was refused at its start (the export folder is missing).
    bool started() const { return startedFlag; }
    QString statusText() const;
    PVRFtpUploader &uploader() { return ftpUploader; }

public slots:
    void onStatusUpdate(PVRFtpUploader::VRFtpState state);
    void onUploadError(QString message);
    void onProgress(double percentage);
    void onTransferComplete(QString elapsed, QString total);

private:
    QWidget *boxParent();

    PVRFtpUploader ftpUploader;
    bool testMode;
    bool silent;
    QLabel *status = nullptr;
    QProgressBar *progress = nullptr;
    QDialogButtonBox *buttons = nullptr;
    QPushButton *okButton = nullptr;
    QPushButton *cancelButton = nullptr;
    bool startedFlag = true;
};
