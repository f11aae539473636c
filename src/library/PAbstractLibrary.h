// What every asset library shares: its tree of root folders, in the order given (the
// default folder first).
#pragma once

#include <QList>
#include <QObject>

class PLibraryFolder;

class PAbstractLibrary : public QObject
{
    Q_OBJECT
public:
    explicit PAbstractLibrary(const QList<PLibraryFolder *> &rootFolders);
    ~PAbstractLibrary() override;

    QList<PLibraryFolder *> rootFolders() const { return roots; }
    // The engine then finds files of these folders by their names alone.
    void registerSearchPaths() const;

protected:
    QList<PLibraryFolder *> roots; // owned
    bool loaded = false;
};
