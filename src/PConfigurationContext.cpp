#include "PConfigurationContext.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QThread>

PConfigurationContext::PConfigurationContext(int majorVersion)
    : QObject(nullptr), major_version(majorVersion), cores_to_use(QThread::idealThreadCount())
{
    program_folder = QCoreApplication::applicationDirPath();

    const QByteArray fromEnvironment = qgetenv(QStringLiteral("PRISMEL%1").arg(major_version).toLatin1().constData())
                                           .left(4095);
    QSettings settings(QSettings::UserScope, QStringLiteral("Orvane"),
                       QStringLiteral("Prismel %1").arg(major_version));
    const QString stored = settings.value(QStringLiteral("Resources"), QStringLiteral(".")).toString();
    if (stored != QLatin1String("."))
        resources_folder = stored + QDir::separator() + QStringLiteral("Prismel %1").arg(major_version);
    else
        resources_folder = QString::fromUtf8(fromEnvironment); // empty: the working folder

    plugin_folder = QDir(program_folder).filePath(QStringLiteral("plugins"));
    resolveConfigurationFile();

    addStandardFolder(material_template_folders, QStringLiteral("MaterialTemplates"));
    addStandardFolder(color_folders, QStringLiteral("Colors"));
}

void PConfigurationContext::resolveConfigurationFile()
{
    const QString name = QStringLiteral("prismel%1.xml").arg(major_version);
    const QDir resources(resources_folder.isEmpty() ? QStringLiteral(".") : resources_folder);
    const QString inResources = resources.filePath(name);
    const QString inProgram = QDir(program_folder).filePath(name);

    configuration_file = inResources;
    if (QFile::exists(inProgram)) {
        // An administrator's copy beside the program wins; the user's folder gets a copy
        // when it has none yet.
        configuration_file = QFile::copy(inProgram, inResources) ? inResources : inProgram;
    }
}

void PConfigurationContext::addStandardFolder(QList<LibraryFolderEntry> &list, const QString &name)
{
    if (!list.isEmpty())
        return;
    const QDir resources(resources_folder.isEmpty() ? QStringLiteral(".") : resources_folder);
    const QString path = QDir::toNativeSeparators(resources.filePath(name));
    list.append(LibraryFolderEntry{path, false, true});
    if (!QFileInfo::exists(path))
        resources.mkdir(name);
}
