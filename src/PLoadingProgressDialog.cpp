/*
 * Shows the engine's progress by asking for it every 100 ms until the first frame is rendered or
 * close() is called. The timer is a single shot that update_timer starts anew each round. The
 * finished flag is set once in close() and never cleared; from then on text, values, show requests
 * and the polling have no effect.
 */
#include "PLoadingProgressDialog.h"

#include "PContext.h"
#include "PRenderContext.h"
#include "engine/orvRT_api.h"

#include <QTimer>

#include <orv/core.h>

#include <cmath>

namespace {
constexpr int pollMs = 100;
}

PLoadingProgressDialog::PLoadingProgressDialog(PContext *hub, QWidget *parent)
    : QProgressDialog(parent), hub(hub)
{
    // With customised hints and only the title requested, the window gets no close button.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint);
    setWindowTitle(QStringLiteral("Prismel 4"));
    setCancelButton(nullptr);
    QProgressDialog::setLabelText(tr("Initializing"));
    setMaximum(100);
    QProgressDialog::setValue(0);
    // Without these two, reaching 100 would reset and hide the dialog before the first frame is
    // there.
    setAutoClose(false);
    setAutoReset(false);
    // Shown at once: the load is why the user waits.
    setMinimumDuration(0);
    QTimer::singleShot(pollMs, this, &PLoadingProgressDialog::update_timer);
    if (hub && hub->renderContext)
        connect(hub->renderContext, &PRenderContext::firstFrameRendered, this, &PLoadingProgressDialog::close);
}

void PLoadingProgressDialog::setLabelText(const QString &text)
{
    if (!finished)
        QProgressDialog::setLabelText(text);
}

// Takes a fraction and shows whole percent, cut rather than rounded: 0.999 becomes 99.
void PLoadingProgressDialog::setValue(float value)
{
    // A value after the end would show the dialog again, modal, over a window already in use.
    if (!finished)
        QProgressDialog::setValue(int(std::trunc(value * 100.0f)));
}

void PLoadingProgressDialog::setVisible(bool visible)
{
    if (visible && finished)
        return;
    QProgressDialog::setVisible(visible);
}

void PLoadingProgressDialog::update_timer()
{
    if (finished)
        return;
    // Renderer, interface or scene may not exist yet. The round then changes nothing, but the
    // timer below is still started, so a scene that appears later is picked up.
    orvRT_api *api = hub && hub->renderContext ? hub->renderContext->generalApi : nullptr;
    if (orvScene *scene = api ? api->get_scene() : nullptr) {
        setValue(orv_progress_get(scene));
        if (const char *mode = orv_mode_get(scene))
            setLabelText(QString::fromUtf8(mode));
    }
    QTimer::singleShot(pollMs, this, &PLoadingProgressDialog::update_timer);
}

void PLoadingProgressDialog::close()
{
    // Set before done(), whose signals may run slots that would otherwise set a value or show the
    // dialog again.
    finished = true;
    done(QDialog::Accepted);
    QProgressDialog::close();
}
