// The FTP deployment dialog (see the header).
#include "vr/PVRFtpDialog.h"

#include "LogEntry.h"
#include "PModalDialogs.h"
#include "qt_helpers.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

// Shows one FTP run and turns its outcome into the dialog result. The constructor builds the
// widgets, connects the uploader's signals and then starts it, so a refusal can arrive before the
// dialog is ever shown; callers must check started() before exec. From there the slots drive
// everything: status texts and progress while it runs, reject on an error, accept on completion by
// the OK button or by itself when nobody is there. Test mode has no progress bar and no Cancel
// button, so both pointers stay null and are checked before use.
PVRFtpDialog::PVRFtpDialog(const PVRSettings &turntable, const PVRFtpSettings &settings, bool test, bool quiet,
                           QWidget *parent)
    : QDialog(parent), ftpUploader(turntable, settings, test), testMode(test), silent(quiet)
{
    setWindowTitle(testMode ? tr("Testing FTP settings") : tr("VR FTP Deployment"));
    auto *layout = new QVBoxLayout(this);
    if (!testMode) {
        progress = new QProgressBar(this);
        progress->setRange(0, 100);
        progress->hide();
        layout->addWidget(progress);
    }
    status = new QLabel(this);
    status->setMinimumWidth(320);
    layout->addWidget(status);
    buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    okButton = buttons->button(QDialogButtonBox::Ok);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    if (!testMode) {
        cancelButton = buttons->addButton(QDialogButtonBox::Cancel);
        connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
        // Accepted means a finished upload to the caller, so OK stays hidden until
        // onTransferComplete shows it. Test mode keeps it visible as its only button.
        okButton->hide();
    }
    layout->addWidget(buttons);

    // The connections have to come before start(), which can report a missing export folder while
    // it is still being called.
    connect(&ftpUploader, &PVRFtpUploader::statusUpdate, this, &PVRFtpDialog::onStatusUpdate);
    connect(&ftpUploader, &PVRFtpUploader::uploadError, this, &PVRFtpDialog::onUploadError);
    connect(&ftpUploader, &PVRFtpUploader::onProgress, this, &PVRFtpDialog::onProgress);
    connect(&ftpUploader, &PVRFtpUploader::onTransferComplete, this, &PVRFtpDialog::onTransferComplete);
    ftpUploader.start();
}

QString PVRFtpDialog::statusText() const
{
    return status->text();
}

// While the constructor runs the dialog is not visible yet, and a message box then belongs on the
// parent window instead.
QWidget *PVRFtpDialog::boxParent()
{
    return isVisible() ? this : parentWidget();
}

void PVRFtpDialog::onStatusUpdate(PVRFtpUploader::VRFtpState state)
{
    switch (state) {
    case PVRFtpUploader::DataFolderMissing:
        if (!silent)
            PModalDialogs::message(QMessageBox::Critical, boxParent(), tr("Error"),
                                   tr("Could not find data directory at %1!\n\nAborting deployment..")
                                       .arg(ftpUploader.localFolder()),
                                   QMessageBox::Ok);
        // The flag is what reports this refusal: reject() has no running exec to end when the
        // constructor is still at work.
        startedFlag = false;
        reject();
        break;
    case PVRFtpUploader::CreatingIndex: status->setText(tr("Creating index..")); break;
    case PVRFtpUploader::PostIndexing: status->setText(tr("Post indexing..")); break;
    case PVRFtpUploader::SettingsValid:
        status->setText(tr("Settings are valid and working!"));
        // Only a test run gets this state. With a user the dialog stays open to show the text;
        // unattended, the text is reported and the dialog closes itself.
        if (PModalDialogs::unattended()) {
            PModalDialogs::report(status->text(), LogEntry::Information);
            accept();
        }
        break;
    case PVRFtpUploader::Connected: status->setText(tr("Connected")); break;
    case PVRFtpUploader::Authenticated: status->setText(tr("Authenticated..")); break;
    case PVRFtpUploader::Authenticating: status->setText(tr("Authenticating..")); break;
    case PVRFtpUploader::Connecting: status->setText(tr("Connecting to server..")); break;
    case PVRFtpUploader::CommencingTransfer: status->setText(tr("Commencing transfer..")); break;
    case PVRFtpUploader::LocalIndexReady: break;
    }
}

// In a deployment the message box comes first and the dialog closes after it, which makes exec
// return Rejected. Silent only suppresses the box; the rejection still happens.
void PVRFtpDialog::onUploadError(QString message)
{
    if (testMode) {
        // Left open: the user reads why and closes it.
        status->setText(tr("Settings are not valid..\n\n%1").arg(message));
        if (PModalDialogs::unattended()) {
            PModalDialogs::report(status->text(), LogEntry::Critical);
            reject();
        }
        return;
    }
    if (!silent)
        PModalDialogs::message(QMessageBox::Critical, boxParent(), tr("Error"),
                               tr("%1\n\nAborting deployment..").arg(message), QMessageBox::Ok);
    reject();
}

void PVRFtpDialog::onProgress(double percentage)
{
    // The bar stays hidden until the first percentage arrives. The cast cuts the fraction off, so
    // 99.9 shows as 99.
    if (progress) {
        progress->setValue(int(percentage));
        progress->show();
    }
    const qint64 sent = ftpUploader.bytesSent();
    const qint64 total = ftpUploader.bytesTotal();
    const qint64 elapsed = ftpUploader.transferElapsed();
    // The average since the transfer began, in bytes per second; zero elapsed time gives a rate of
    // 0 instead of a division by zero. 2,000,000 bytes in 4000 ms make 500,000 per second.
    const double rate = elapsed > 0 ? double(sent) / (double(elapsed) / 1000.0) : 0.0;
    // Milliseconds left at that average: with 4,000,000 bytes to go at 500,000 per second, 8000.
    // Without a rate it shows 0.
    const qint64 remaining = rate > 0.0 ? qint64(double(total - sent) / rate * 1000.0) : 0;
    // The rate is the last argument but stands in the middle of the text, hence %7 before %5 and
    // %6. Translations must keep all seven markers.
    status->setText(tr("%1 of %2 files transferred\n%3 of %4 @ %7/s\n%5 elapsed, %6 ETR")
                        .arg(ftpUploader.filesSent())
                        .arg(ftpUploader.filesTotal())
                        .arg(formatByteSize(sent), formatByteSize(total), formatDuration(elapsed),
                             formatDuration(remaining), formatByteSize(qint64(rate))));
}

// Swaps Cancel for OK: the files are on the server, so the only result left to choose is Accepted.
void PVRFtpDialog::onTransferComplete(QString elapsed, QString total)
{
    status->setText(tr("Transmission finished in %1 (%2 in total)").arg(elapsed, total));
    if (progress)
        progress->hide();
    okButton->show();
    if (cancelButton)
        cancelButton->hide();
    // Nobody is there to press OK.
    if (silent || PModalDialogs::unattended())
        accept();
}
