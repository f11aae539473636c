/*
 * Runs a list of file copies one after another while its own modal progress dialog is on the
 * screen. Showing the dialog posts an event to itself, and handling that event starts the loop.
 * The loop settles name conflicts for one file, then hands it to the copy routine, whose outcome
 * decides whether the file is listed as failed, passed over, or ends the whole run. At the end the
 * dialog closes itself with Accepted or Rejected, and a warning lists the failures.
 */
#include "library/PFileCopyProgress.h"

#include "PContext.h"
#include "PImageCompareDialog.h"
#include "PModalDialogs.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <climits>

namespace {

// The wait cursor for one file copy, given back however the copy ends.
struct WaitCursor
{
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

} // namespace

// Each pair is the source path first, then the destination path.
PFileCopyProgress::PFileCopyProgress(const QList<QPair<QString, QString>> &copies, QWidget *parent)
    : QProgressDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint), copies(copies)
{
    // One dialog serves several files, so reaching the end of one must not hide it; start closes
    // it once through done.
    setAutoClose(false);
    // The value stays at the file's end instead of jumping back when it reaches the maximum.
    setAutoReset(false);
}

void PFileCopyProgress::showEvent(QShowEvent *event)
{
    QProgressDialog::showEvent(event);
    // The copy runs inside the modal loop, once the dialog is on the screen.
    QCoreApplication::postEvent(this, new QEvent(QEvent::User));
}

// The posted User event is taken here and goes no further; other events take the base class's
// path.
bool PFileCopyProgress::event(QEvent *event)
{
    if (event->type() == QEvent::User) {
        start();
        return true;
    }
    return QProgressDialog::event(event);
}

void PFileCopyProgress::start()
{
    // The list describes one run only, so a second start begins with an empty one.
    failed.clear();
    const int count = int(copies.size());
    bool applyToAll = false;
    // Both the answer and applyToAll outlive one file: with "apply to all" set, the next conflict
    // reuses the answer without a dialog.
    int answer = PImageCompareDialog::Skip;
    bool cancelled = false;

    for (int i = 0; i < count && !cancelled; ++i) {
        const QString source = copies.at(i).first;
        QString destination = copies.at(i).second;
        if (!QFileInfo::exists(source)) {
            failed << source;
            continue;
        }
        bool skip = false;
        bool replacing = false;
        // The test is repeated after a rename, because the new name may be taken as well: a.png
        // renamed to an existing b.png asks again.
        while (QFileInfo::exists(destination)) {
            if (!applyToAll) {
                PImageCompareDialog compare(QFileInfo(destination).absoluteFilePath(),
                                            QFileInfo(source).absoluteFilePath(), PContext::existingInstance(), this,
                                            PImageCompareDialog::Overwrite | PImageCompareDialog::Skip |
                                                PImageCompareDialog::Rename);
                answer = PModalDialogs::exec(compare);
                applyToAll = compare.applyToAll;
            }
            if (answer == PImageCompareDialog::Overwrite) {
                replacing = true;
                break;
            }
            // Any result other than Overwrite or Rename counts as Skip, including a dialog that
            // was dismissed.
            if (answer != PImageCompareDialog::Rename) {
                skip = true;
                break;
            }
            // A rename is never carried over to the next conflict.
            applyToAll = false;
            bool ok = false;
            const QString name = PModalDialogs::getText(this, tr("Rename"), tr("Rename file"),
                                                        QFileInfo(source).fileName(), &ok);
            if (!ok || name.simplified().isEmpty()) {
                skip = true;
                break;
            }
            destination = QDir(QFileInfo(destination).absolutePath()).filePath(name);
        }
        if (skip)
            continue;

        switch (copy(source, destination, replacing, i, count)) {
        // Neither outcome goes into the failed list: a refused file has already had its own
        // message.
        case Copied:
        case Refused:
            break;
        case Failed:
            failed << source;
            break;
        case Cancelled:
            cancelled = true;
            break;
        }
    }
    // The dialog is closed before the warning appears, so the warning takes the parent widget as
    // its owner, not this dialog.
    done(cancelled ? QDialog::Rejected : QDialog::Accepted);

    if (!failed.isEmpty()) {
        QString text = tr("The following files could not be copied:\n");
        for (const QString &file : failed)
            text += QDir::toNativeSeparators(file) + QLatin1Char('\n');
        PModalDialogs::message(QMessageBox::Warning, parentWidget(), tr("Prismel 4"), text);
    }
}

PFileCopyProgress::Outcome PFileCopyProgress::copy(const QString &source, const QString &destination,
                                                   bool replacing, int index, int count)
{
    const qint64 size = QFileInfo(source).size();
    // A range in bytes would overflow above 2 GiB: such files count in KiB.
    const qint64 unit = size > INT_MAX ? 1024 : 1;
    // Rounds up, so a last partial KiB still fills the bar: with unit 1024, 1 byte gives 1 and 3
    // GiB gives 3145728. With unit 1 the byte count is unchanged.
    const auto scaled = [unit](qint64 bytes) { return int((bytes + unit - 1) / unit); };
    setRange(0, scaled(size));
    setValue(0);
    setLabelText(tr("Importing %1 out of %2 files\n%3 to %4")
                     .arg(index + 1)
                     .arg(count)
                     .arg(QFileInfo(source).fileName())
                     .arg(QDir::toNativeSeparators(QFileInfo(destination).absolutePath())));
    // A new label text can resize the dialog, so it is centred again for each file.
    centreOverParent();
    WaitCursor waiting;

    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return Failed;
    // Written beside the destination and renamed over it when complete: a failed or cancelled
    // copy leaves the old file as it was and no part of the new one.
    QSaveFile out(destination);
    if (!out.open(QIODevice::WriteOnly)) {
        if (replacing) {
            PModalDialogs::message(QMessageBox::Warning, this, tr("Overwrite"),
                                   tr("Could not overwrite %1.\nPlease check permissions.")
                                       .arg(QDir::toNativeSeparators(QFileInfo(destination).absoluteFilePath())));
            return Refused;
        }
        return Failed;
    }

    qint64 total = 0;
    bool complete = true;
    while (!in.atEnd()) {
        // For a modal dialog setValue also processes events, which is how a press of Cancel gets
        // noticed between two chunks.
        if (wasCanceled())
            break;
        const QByteArray chunk = in.read(chunkSize);
        if (chunk.isEmpty() || out.write(chunk) != chunk.size()) {
            complete = false;
            break;
        }
        total += chunk.size();
        setValue(scaled(total));
    }
    if (wasCanceled()) {
        out.cancelWriting();
        return Cancelled;
    }
    // Comparing the total with the size taken at the start also catches a source that grew or
    // shrank meanwhile. An empty file passes with 0 equal to 0.
    if (!complete || in.error() != QFileDevice::NoError || total != size) {
        out.cancelWriting();
        return Failed;
    }
    return out.commit() ? Copied : Failed;
}

void PFileCopyProgress::centreOverParent()
{
    const QWidget *over = parentWidget();
    if (!over)
        return;
    // mapToGlobal gives screen coordinates even when the parent is a child widget. A parent at x
    // 100, 800 wide, puts a 300 wide dialog at 350.
    const QPoint corner = over->mapToGlobal(QPoint(0, 0));
    move(corner.x() + (over->width() - width()) / 2, corner.y() + (over->height() - height()) / 2);
}
