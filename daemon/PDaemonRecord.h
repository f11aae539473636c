// An instance record as the daemon keeps it: the fields of the "prismel_instance" element
// that a running program sends, read from well-formed XML only and written back escaped.
// Used by the daemon program and its fuzz target; Qt Core only.
#pragma once

#include <QByteArray>
#include <QString>

struct PDaemonRecord
{
    QString title;
    int versionMajor = 0;
    int versionMinor = 0;
    int versionBuild = 0;
    qint64 processId = 0;
    int liveLinkPort = -1; // -1 while the program's live link is off
    int queryPort = 0;

    // False, with the reason in error, for anything but one well-formed "prismel_instance"
    // element with a process id above 0 and ports in range.
    static bool parse(const QByteArray &xml, PDaemonRecord &out, QString *error = nullptr);
    // The element as the program writes it, its texts escaped.
    QByteArray xml() const;
    bool operator==(const PDaemonRecord &) const = default;
};
