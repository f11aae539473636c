// The colour library: colour groups read from the group files of the colour folders.
#pragma once

#include "PConfigurationContext.h"

#include <QList>
#include <QObject>

class PColorLibrary : public QObject
{
    Q_OBJECT
public:
    // In each entry the third flag marks a shared folder.
    explicit PColorLibrary(const QList<LibraryFolderEntry> &folders);

    QList<LibraryFolderEntry> getFolders() const { return folders; }

private:
    QList<LibraryFolderEntry> folders;
    bool loaded = false;
};
