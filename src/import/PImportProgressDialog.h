// The modal window in front of the main window while an import runs: the engine's progress
// and phase every 200 ms, closed by itself once the render API is no longer busy, and a
// "Cancel import" that asks before it gives up. Made by PMainWindow::import.
#pragma once

#include <QByteArray>
#include <QDialog>

class QLabel;
class QProgressBar;
class QPushButton;
class orvRT_api;

class PImportProgressDialog : public QDialog
{
    Q_OBJECT
public:
    PImportProgressDialog(orvRT_api *api, QWidget *parent);

    bool cancelled() const { return cancelledFlag; }
    QLabel *label() const { return text; }
    QProgressBar *progressBar() const { return bar; }
    QPushButton *cancelButton() const { return cancelImport; }

public slots:
    void update_timer();
    void on_cancel();
    void reject() override;

private:
    void confirmCancel();

    orvRT_api *api;
    QLabel *text = nullptr;
    QProgressBar *bar = nullptr;
    QPushButton *cancelImport = nullptr;
    bool cancelledFlag = false;
    bool asking = false;
    QByteArray shownMode; // at most 63 bytes of the last mode text shown
};
