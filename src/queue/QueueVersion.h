// What the program and its network queue program agree on: the pipe, the protocol version
// and the queue program's own version.
#pragma once

#include <QString>

// The name callers pass; the local socket strips the Windows pipe prefix from it.
inline constexpr char queuePipeName[] = "\\\\.\\pipe\\/tmp/PRISMEL_LOCAL_TRAY_SERVER";
inline constexpr int queueProtocolVersion = 5;

// The queue program's release: three numbers and its date, as the login failure names it.
inline constexpr int queueProgramVersionMajor = 4;
inline constexpr int queueProgramVersionMinor = 3;
inline constexpr int queueProgramVersionPatch = 18;
inline constexpr char queueProgramReleaseDate[] = "2026-12-27";

inline QString queueProgramVersionText()
{
    return QStringLiteral("%1.%2.%3 [%4]")
        .arg(queueProgramVersionMajor)
        .arg(queueProgramVersionMinor)
        .arg(queueProgramVersionPatch)
        .arg(QLatin1String(queueProgramReleaseDate));
}
