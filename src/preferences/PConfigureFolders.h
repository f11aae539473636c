// The shared folders of one library kind: add, remove and edit entries, exactly one of them
// the default. Accepting writes the list into the configuration at once.
#pragma once

#include "PConfigurationContext.h"

#include <QDialog>

class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

class PConfigureFolders : public QDialog
{
    Q_OBJECT
public:
    PConfigureFolders(QList<LibraryFolderEntry> *folders, QWidget *parent = nullptr);

    QTreeWidget *tree() const { return folderTree; }

public slots:
    void accept() override;
    void itemDoubleClicked(QTreeWidgetItem *item, int column);
    void itemSelectionChanged();
    void editClicked();
    void addClicked();
    void removeClicked();

private:
    void addRow(const LibraryFolderEntry &entry);
    void editRow(QTreeWidgetItem *item);
    bool listedElsewhere(const QString &path, const QTreeWidgetItem *except) const;
    void refuseDuplicate();

    QList<LibraryFolderEntry> *folders;
    QTreeWidget *folderTree = nullptr;
    QToolButton *editButton = nullptr;
};
