// The modal progress window in front of the main window while a scene opens after start-up:
// the engine's progress in percent and its current phase, no cancel, closed by the first
// frame of the new scene (or by the main window when loading fails).
#pragma once

#include "PAbstractProgressBar.h"

#include <QProgressDialog>

class PContext;

class PLoadingProgressDialog : public QProgressDialog, public PAbstractProgressBar
{
    Q_OBJECT
public:
    PLoadingProgressDialog(PContext *hub, QWidget *parent);

    void setLabelText(const QString &text) override;
    void setValue(float value) override;
    // Once finished it stays hidden: a progress dialog shows itself again on a later value,
    // and a modal window that goes while shown leaves the windows it blocked deaf to the mouse.
    void setVisible(bool visible) override;
    bool isFinished() const { return finished; }

public slots:
    void update_timer();
    void close() override;
    // Esc must not end a load half way.
    void reject() override {}

private:
    PContext *hub;
    bool finished = false;
};
