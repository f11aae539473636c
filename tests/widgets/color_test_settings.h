// Settings of the colour tests in a folder of their own, emptied before each test, so the
// stored swatches and dialog state of one test never reach the next or the user's own.
#pragma once

#include <QCoreApplication>
#include <QSettings>
#include <QTemporaryDir>

inline void isolateColorSettings(QTemporaryDir &folder, const char *application)
{
    QCoreApplication::setOrganizationName(QStringLiteral("PrismelTests"));
    QCoreApplication::setApplicationName(QString::fromLatin1(application));
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder.path());
    QSettings().clear();
}
