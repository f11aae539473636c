// Lets the user pick the writable library folder that new material files go into, and
// refuses a folder the file cannot be created in. The folder chosen last is remembered for
// the run of the program and preselected the next time.
#pragma once

#include <QDialog>
#include <QPointer>
#include <QString>

class PAbstractLibrary;
class PLibraryFolder;
class QIcon;
class QTreeWidget;
class QTreeWidgetItem;

class PChooseLibraryFolder : public QDialog
{
    Q_OBJECT
public:
    // fileName: the file the caller is about to write, for the write test.
    PChooseLibraryFolder(PAbstractLibrary *library, QWidget *parent, const QString &fileName);

    // The folder taken on accept, remembered for the next dialog; null when none was taken.
    PLibraryFolder *selectedFolder();

    QTreeWidget *folderTree() const { return tree; }

public slots:
    void accept() override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void addFolder(QTreeWidgetItem *item, PLibraryFolder *folder, const QIcon &icon);
    // True when a file can be created in folder; leaves nothing behind.
    static bool canCreateFileIn(const QString &folder, const QString &fileName);

    PAbstractLibrary *library;
    QString fileName;
    QTreeWidget *tree = nullptr;
    PLibraryFolder *chosen = nullptr;

    // A QPointer: a folder deleted since (a pruned directory) is simply forgotten.
    static QPointer<PLibraryFolder> lastChosen;
};
