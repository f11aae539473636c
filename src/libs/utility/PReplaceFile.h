// Replaces a user file safely from the program's Qt code, through the engine's file
// replacement: a temporary beside the target that follows no link, keeps the old mode and is
// renamed over the target only once it is complete and synced. QSaveFile is not used for
// this: it commits a cut file when the disk refuses part of a write.
#pragma once

#include <QByteArray>
#include <QString>

struct orvFile_replace;

class PReplaceFile
{
public:
    explicit PReplaceFile(const QString &target);
    ~PReplaceFile();
    PReplaceFile(const PReplaceFile &) = delete;
    PReplaceFile &operator=(const PReplaceFile &) = delete;

    // False when no temporary could be made (errorString says why).
    bool open();
    bool write(const char *data, qint64 size);
    bool write(const QByteArray &bytes) { return write(bytes.constData(), bytes.size()); }
    // Renames the complete file over the target; false (the old file kept) when any write,
    // the sync or the rename failed.
    bool commit();
    // Removes the temporary; the target is untouched.
    void cancelWriting();
    QString errorString() const { return error; }

private:
    QString target;
    QString error;
    orvFile_replace *replace = nullptr;
};
