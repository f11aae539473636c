#include "PRealtimeNetworkDialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>

PRealtimeNetworkDialog::PRealtimeNetworkDialog(QWidget *mainWindow, PRenderDialog *renderDialog)
    : QDialog(mainWindow, Qt::Tool), renderDialog(renderDialog)
{
    setWindowTitle(tr("Realtime Network Rendering"));
    auto *layout = new QVBoxLayout(this);
    status = new QLabel(this);
    status->setWordWrap(true);
    layout->addWidget(status);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::hide);
    layout->addWidget(buttons);
}

QString PRealtimeNetworkDialog::statusText() const
{
    return status->text();
}

void PRealtimeNetworkDialog::sendSlaveClusterRequest()
{
    // No queue connection exists in this build, so there is no cluster to offer.
    status->setText(tr("Network real-time rendering is not available in this build."));
}

void PRealtimeNetworkDialog::endSession()
{
    const bool wasRunning = running;
    running = false;
    if (wasRunning)
        emit networkRTSessionEnded();
}
