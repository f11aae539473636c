// The log window: the log's history as coloured rows that can be copied or saved, and the
// switch that opens the window on critical messages. Fed only through the action bus.
#pragma once

#include "LogEntry.h"
#include "PInputContext.h"

#include <QDialog>
#include <QPointer>

class PContext;
class QCheckBox;
class QLabel;
class QListWidget;
class QPushButton;

class PLogWindow : public QDialog
{
    Q_OBJECT
public:
    PLogWindow(PContext *hub, QWidget *parent);
    ~PLogWindow() override;

    void retranslateUi();
    void showEntry(const LogEntry &entry);
    void refill();

public slots:
    void onSetVisibility(PInput::Action action);
    void onCopy(bool checked);
    void onSave(bool checked);
    void onClose(bool checked);
    void onEntry(PInput::Action action, LogEntry entry);
    void onThresholdChanged(PInput::Action action);
    void onHistoryTrimmed(PInput::Action action);
    void onClearEntries(PInput::Action action);
    void onShowCriticalChanged(int state);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    // Guarded: the hub and this window are both children of the main window, and the hub
    // is destroyed first.
    QPointer<PContext> hub;
    QListWidget *rows;
    QCheckBox *showCritical;
    QPushButton *copyButton;
    QPushButton *saveButton;
    QPushButton *closeButton;
    QLabel *legend;
};
