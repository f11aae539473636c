/*
 * Shows the open scene's file name and figures, and renames the file once the name box is
 * finished. The hub's file name is the state the page works from: showFileName() copies it into
 * the box, and nameEditingFinished() changes it after its checks have passed. For a scene that
 * exists on disk the file is renamed first and the hub told afterwards, so a failed rename leaves
 * the path as it was. Refused names end in refuse().
 */
#include "project/PModelProperties.h"

#include "PConfigurationContext.h"
#include "PContext.h"
#include "PModalDialogs.h"
#include "PRenderContext.h"
#include "PSceneModel.h"
#include "engine/orvRT_api.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>

#include <cmath>

namespace {
PModelProperties::WritableCheck &writableCheck()
{
    // One check is shared by all pages in the process and built on first use; it starts empty.
    static PModelProperties::WritableCheck check;
    return check;
}

bool folderWritable(const QString &folder)
{
    // An empty std::function tests false, so the file system answers until a check is set.
    if (const auto &check = writableCheck())
        return check(folder);
    return QFileInfo(folder).isWritable();
}
} // namespace

PModelProperties::PModelProperties(PContext *hub, QWidget *parent) : QWidget(parent), hub(hub)
{
    edit = new QLineEdit;
    triangles = new QLabel;
    parts = new QLabel;
    units = new QLabel;
    auto *form = new QFormLayout(this);
    form->addRow(new QLabel(QStringLiteral("<h3>") + tr("Scene Information") + QStringLiteral("</h3>")));
    form->addRow(tr("Name") + QLatin1Char(':'), edit);
    form->addRow(tr("Units") + QLatin1Char(':'), units);
    form->addRow(tr("Parts") + QLatin1Char(':'), parts);
    form->addRow(tr("Triangles") + QLatin1Char(':'), triangles);
    // This signal comes on Enter and also when the box loses the focus, so the handler must cope
    // with unchanged text.
    connect(edit, &QLineEdit::editingFinished, this, &PModelProperties::nameEditingFinished);
    // "Save as" and renames give the scene a new name while the page shows the old one.
    if (hub)
        connect(hub, &PContext::filenameUpdated, this, &PModelProperties::showFileName);
}

void PModelProperties::setWritableCheck(WritableCheck check)
{
    writableCheck() = std::move(check);
}

QString PModelProperties::unitText(double factor)
{
    struct Unit {
        float factor;
        const char *text;
    };
    static const Unit table[] = {
        {1.0f, QT_TR_NOOP("Meter")},
        {100.0f, QT_TR_NOOP("Centimeter")},
        {1000.0f, QT_TR_NOOP("Millimeter")},
        {float(1.0 / 0.0254), QT_TR_NOOP("Inches")},
        {float(1.0 / 0.3048), QT_TR_NOOP("Feet")},
    };
    // The factor is narrowed to float like the table, and the tolerance takes rounded input: 39.37
    // is about 0.00008 from the inch entry and matches, while 3.28 is about 0.0008 from feet and
    // gives "None".
    const float f = float(factor);
    for (const Unit &u : table)
        if (std::fabs(f - u.factor) < 0.0001f)
            return tr(u.text);
    return tr("None");
}

void PModelProperties::showFileName()
{
    const QString path = hub ? hub->fileName : QString();
    edit->setText(QFileInfo(path).fileName());
    edit->setToolTip(QDir::toNativeSeparators(path));
}

void PModelProperties::refresh()
{
    showFileName();
    PSceneModel *model = hub ? hub->sceneModel : nullptr;
    triangles->setText(QString::number(model ? model->triangleTotal : 0));
    parts->setText(QString::number(model ? model->objectCount : 0));
    // "None" stands unless the engine answers the query below.
    units->setText(tr("None"));
    orvRT_api *api = hub && hub->renderContext ? hub->renderContext->generalApi : nullptr;
    orvRT_settings settings{};
    if (api && api->get_realtime_settings(&settings, int(ORV_RT_SET_ITEM), ORV_RT_ITEM_UNIT_SCALE))
        units->setText(unitText(settings.item_value.f));
}

void PModelProperties::refuse(const QString &message)
{
    // The old name goes back before the message box takes the focus, which finishes the edit
    // again; with chair.bip restored, that second run stops at the unchanged-name test.
    edit->setText(QFileInfo(hub ? hub->fileName : QString()).fileName());
    PModalDialogs::message(QMessageBox::Warning, this, tr("Name"), message);
}

void PModelProperties::nameEditingFinished()
{
    if (!hub)
        return;
    QString name = edit->text();
    // The file is renamed within its folder and nowhere else.
    if (name.simplified().isEmpty() || name.contains(QLatin1Char('/')) || name.contains(QChar(0)) ||
        name == QLatin1String(".") || name == QLatin1String("..")) {
        refuse(tr("Please input a valid name."));
        return;
    }
    // Completes the ending: "chair" and "chair." both become "chair.bip", "chair.v2" becomes
    // "chair.v2.bip", and "chair.BIP" stays as typed.
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    const QString suffix = dot < 0 ? QString() : name.mid(dot + 1);
    if (suffix.toLower() != QLatin1String("bip")) {
        if (!name.endsWith(QLatin1Char('.')))
            name += QLatin1Char('.');
        name += QLatin1String("bip");
    }

    const QString currentPath = hub->fileName;
    const QFileInfo current(currentPath);
    // Must come before the test for existing files, which would find the scene's own file. Typing
    // "chair" for chair.bip ends here too.
    if (name == current.fileName()) {
        edit->setText(name);
        return;
    }
    const QString exists = tr("File %1 already exists. Please use another name.").arg(name);
    if (!currentPath.isEmpty() && QFileInfo::exists(current.dir().filePath(name))) {
        refuse(exists);
        return;
    }

    QString newPath;
    if (currentPath.isEmpty() || !current.exists()) {
        // Not saved yet: only the name the scene will be saved under changes.
        QString folder = hub->configuration ? hub->configuration->scene : QString();
        if (folder.isEmpty())
            folder = current.absolutePath();
        newPath = QDir(folder).filePath(name);
        // Checked again because this folder can differ from the one tested above.
        if (QFileInfo::exists(newPath)) {
            refuse(exists);
            return;
        }
    } else {
        newPath = current.absoluteDir().filePath(name);
        // The rename is tried only if the folder check passes. QFile::rename does not overwrite,
        // so a file that appeared since the test above also ends in the refusal.
        if (!folderWritable(current.absolutePath()) || !QFile::rename(current.absoluteFilePath(), newPath)) {
            refuse(tr("File %1 could not be renamed to %2.\nPlease check permissions.").arg(current.fileName(), name));
            return;
        }
    }
    edit->setText(name);
    hub->setFileName(newPath);
    edit->setToolTip(QDir::toNativeSeparators(newPath));
}
