// One folder of an asset library: its path, its sub-folders and its flags.
#pragma once

#include <QList>
#include <QObject>
#include <QString>

class PLibraryFolder : public QObject
{
    Q_OBJECT
public:
    // A root folder: no parent.
    PLibraryFolder(const QString &path, bool readOnly, bool shared);
    // A sub-folder: joins the parent's children and takes its read-only flag.
    PLibraryFolder(const QString &path, PLibraryFolder *parent);
    ~PLibraryFolder() override;

    QString path() const { return m_path; }

    PLibraryFolder *parent = nullptr;
    QList<PLibraryFolder *> children; // owned
    bool readOnly = false;
    // True for every configured root that is not the default folder of its kind.
    bool shared = false;

private:
    QString m_path;
};
