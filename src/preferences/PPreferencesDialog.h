// The preferences dialog: a list of page names beside a stack of pages that edit the
// configuration. The main window runs it modally and acts on restartRequested afterwards.
#pragma once

#include <QDialog>

class PDarkListWidget;
class PFolderPage;
class PInterfacePage;
class PPluginPage;
class QStackedWidget;

class PPreferencesDialog : public QDialog
{
    Q_OBJECT
public:
    explicit PPreferencesDialog(QWidget *parent = nullptr);
    ~PPreferencesDialog() override;

    bool restartRequested = false;

public slots:
    void accept() override;
    void reject() override;

private:
    QStackedWidget *stack = nullptr;
    PDarkListWidget *list = nullptr;
    PFolderPage *folderPage = nullptr;
    PInterfacePage *interfacePage = nullptr;
};
