#include "materialtemplates/PMaterialTemplate.h"

#include "engine/orvRT_api.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

int PMaterialTemplate::loadMaterials(const QString &templatePath, orvRT_api *api)
{
    if (!api || templatePath.isEmpty())
        return 0;
    const QDir folder = QFileInfo(templatePath).absoluteDir();
    int read = 0;
    // Name order: when two files hold a material of the same name, the result does not
    // depend on the file system's listing order.
    const QStringList files =
        folder.entryList({QStringLiteral("*.mtl")}, QDir::Files | QDir::Readable, QDir::Name | QDir::IgnoreCase);
    for (const QString &file : files) {
        const QByteArray encoded = QFile::encodeName(folder.absoluteFilePath(file));
        if (api->read_material_file(encoded.constData()))
            ++read;
    }
    return read;
}
