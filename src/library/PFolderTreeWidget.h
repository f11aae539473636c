// The folder tree of a library page: the library's roots and their sub-folders, with a header
// row before the shared roots when there are several.
#pragma once

#include <QStringList>
#include <QTreeWidget>

class PAbstractLibrary;
class PLibraryFolder;

class PFolderTreeWidget : public QTreeWidget
{
    Q_OBJECT
public:
    PFolderTreeWidget(PAbstractLibrary *library, const QString &singleType, const QString &multiType, int kind);

    // Builds rows for the children of folder under parent, or the whole tree when both are null;
    // select (when given) is selected and expanded with everything above it.
    void populate(PLibraryFolder *select, PLibraryFolder *folder, QTreeWidgetItem *parent);

    static PLibraryFolder *folderOf(const QTreeWidgetItem *item);
    static bool isHeaderRow(const QTreeWidgetItem *item);
    // A name that stays one directory inside its parent.
    static bool isPlainDirectoryName(const QString &name);

public slots:
    void addFolder();
    void rebuildFolder(PLibraryFolder *folder);

signals:
    void renderThumbnails();
    void renderHqThumbnails();
    void moveItemsTo(PLibraryFolder *folder, QStringList &items);

private:
    void fillRow(QTreeWidgetItem *row, PLibraryFolder *folder);
    QTreeWidgetItem *findRow(QTreeWidgetItem *from, const PLibraryFolder *folder) const;

    PAbstractLibrary *library;
    QString singleType;
    QString multiType;
    int kind;
    QIcon folderIcon;
    QIcon readOnlyIcon;
};
