// The starter library that ships with the program (share/prismel/library beside its bin
// folder): a new resources folder gets every default folder and a copy of it. The main
// window runs it at start, before its folder check.
#pragma once

#include <QString>
#include <QStringList>

class PStarterLibrary
{
public:
    // The folder the build and the install step put the starter library in.
    static QString shippedFolder(const QString &programFolder);

    // The nine default folders under a resources folder, made when the folder is new.
    static bool makeDefaultFolders(const QString &resourcesFolder, const QStringList &names);

    // Copies into the resources folder what the starter library holds and the folder has not
    // been given before: a file the user has is never written over, one the user deleted is
    // not brought back, and a later starter library adds only what is new. Files go only into
    // folders that exist, so a default folder the user removed stays removed. Nothing is
    // written through a symbolic link below the resources folder, and a file is given its name
    // only once it is whole on disk. Returns the number of files copied; failures are logged
    // and tried again at the next start. A record that is not a plain file of a record's size
    // is neither read nor replaced, and nothing is copied then.
    static int seed(const QString &starterFolder, const QString &resourcesFolder);

    // What has been handed out, by path relative to the resources folder (empty when the
    // record cannot be read as one).
    static const char *recordName();
    static QStringList readRecord(const QString &resourcesFolder);
};
