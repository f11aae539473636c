// Material templates: map imported part and material names to library materials. Knows the
// configured template folders, the default one first.
#pragma once

#include "PConfigurationContext.h"

#include <QList>
#include <QObject>

class PMaterialTemplateManager : public QObject
{
    Q_OBJECT
public:
    explicit PMaterialTemplateManager(const QList<LibraryFolderEntry> &roots);

    QList<LibraryFolderEntry> rootFolders() const { return roots; }

private:
    QList<LibraryFolderEntry> roots;
};
