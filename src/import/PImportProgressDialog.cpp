/*
 * Shows a running import by polling the engine, and closes when the engine is idle or the user
 * confirms a cancel. Each update_timer() call arms the next one, so the polling ends with the call
 * that closes the dialog. Button and Escape meet in confirmCancel(), which only records the wish
 * and stops nothing in the engine. Both endings return Accepted, so a caller must ask cancelled()
 * to tell them apart.
 */
#include "import/PImportProgressDialog.h"

#include "PModalDialogs.h"
#include "engine/orvRT_api.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <orv/core.h>

#include <cstring>

namespace {
constexpr int pollMs = 200;
// Comparing and storing must use the same limit; with a shorter stored copy, a long mode text
// would look new at every poll.
constexpr int modeBytes = 63;
} // namespace

PImportProgressDialog::PImportProgressDialog(orvRT_api *api, QWidget *parent) : QDialog(parent), api(api)
{
    // With these hints the title bar asks for no close button.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint);
    setWindowTitle(tr("Prismel %1").arg(4));
    auto *layout = new QVBoxLayout(this);
    text = new QLabel(tr("Importing"), this);
    text->setAlignment(Qt::AlignCenter);
    layout->addWidget(text);
    bar = new QProgressBar(this);
    bar->setMinimumWidth(300);
    bar->setRange(0, 100);
    bar->setValue(0);
    bar->setTextVisible(false);
    layout->addWidget(bar, 1);
    cancelImport = new QPushButton(tr("Cancel import"), this);
    // Otherwise Enter could press this button, as QDialog makes its push buttons auto-default.
    cancelImport->setAutoDefault(false);
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(cancelImport);
    layout->addLayout(row);
    connect(cancelImport, &QPushButton::clicked, this, &PImportProgressDialog::on_cancel);
    // The first poll waits for the event loop: a done() from inside the constructor could not end
    // an exec() that has yet to start.
    QTimer::singleShot(pollMs, this, &PImportProgressDialog::update_timer);
}

void PImportProgressDialog::update_timer()
{
    // A null api counts as finished.
    if (!api || !api->is_busy()) {
        done(QDialog::Accepted);
        return;
    }
    if (orvScene *scene = api->get_scene()) {
        // The fraction is cut, not rounded: 0.755 shows as 75.
        bar->setValue(int(orv_progress_get(scene) * 100.0f));
        const char *mode = orv_mode_get(scene);
        if (mode && std::strncmp(mode, shownMode.constData(), modeBytes) != 0) {
            text->setText(QString::fromUtf8(mode));
            // Used only for comparing, so a cut inside a multi-byte character does not show.
            shownMode = QByteArray(mode, int(qMin<std::size_t>(std::strlen(mode), modeBytes)));
            repaint();
        }
    }
    QTimer::singleShot(pollMs, this, &PImportProgressDialog::update_timer);
}

void PImportProgressDialog::on_cancel() { confirmCancel(); }

// QDialog calls this on Escape; the base version would close without asking.
void PImportProgressDialog::reject() { confirmCancel(); }

void PImportProgressDialog::confirmCancel()
{
    // A second Escape while the question is up must not stack another one.
    if (asking || cancelledFlag)
        return;
    // Must be reset after the question, or a user who chose to continue could never cancel later.
    asking = true;
    QMessageBox box(QMessageBox::Question, tr("Cancel Import"), tr("Are you sure you want to cancel import?"),
                    QMessageBox::Ok | QMessageBox::Cancel, this);
    box.button(QMessageBox::Ok)->setText(tr("Cancel import"));
    // Mind the names: the box's Cancel button means that the import goes on.
    box.button(QMessageBox::Cancel)->setText(tr("Continue import"));
    const QMessageBox::StandardButton answer = PModalDialogs::exec(box);
    asking = false;
    if (answer == QMessageBox::Ok) {
        // Set before done(), so the flag is in place once the dialog has closed.
        cancelledFlag = true;
        done(QDialog::Accepted);
    }
}
