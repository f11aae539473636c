// Scene packages: one zip file with the scene and every image it uses, written from the open
// scene and opened either into one folder or into the library folders. Entry names are bare
// file names; anything else in a package is refused so nothing lands outside the target.
#include "main_window.h"

#include "PConfigurationContext.h"
#include "PContext.h"
#include "PImageCompareDialog.h"
#include "PModalDialogs.h"
#include "PRenderContext.h"
#include "engine/orvRT_api.h"
#include "libs/utility/Zip.h"
#include "plugins/PPlugin.h"
#include "plugins/PPluginContext.h"
#include "plugins/PPluginInterface.h"
#include "qt_helpers.h"
#include "widgets/PProgressDialog.h"


#include <QAbstractButton>
#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>
#include <QTemporaryFile>

#include <cstdio>

namespace {

// Looks texts up in the PMainWindow translation context, so the helpers and static methods here
// share the translations of the class's own tr() calls.
QString trMain(const char *text)
{
    return QCoreApplication::translate("PMainWindow", text);
}

// The name a scene carries before the user has given it one; saveBundle treats it the same as an
// empty name.
const QString untitledScene = QStringLiteral("untitled.bip");

// An entry that may be written: a bare file name, nothing that leads elsewhere.
bool isBareFileName(const QString &name)
{
    // The empty name and the two folder names have no separator in them, so the test below would
    // let them through.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    // Both kinds of slash are refused, as are an embedded null and a colon in second place.
    // "wood.png" passes, while "maps/wood.png", "..\wood.png" and "C:wood.png" do not.
    return !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && !name.contains(QChar(0)) &&
           !(name.size() >= 2 && name.at(1) == QLatin1Char(':'));
}

// Replaces target with a copy of source; the old target stays until the copy is complete.
bool replaceWithCopy(const QString &source, const QString &target)
{
    const QFileInfo info(target);
    // The temporary sits in the target's own folder, so the final rename stays on one file system
    // and can swap the file in a single step. The leading dot keeps it out of ordinary listings
    // while the copy runs.
    QTemporaryFile temporary(info.absolutePath() + QStringLiteral("/.") + info.fileName() + QStringLiteral("-XXXXXX"));
    if (!temporary.open())
        return false;
    const QString temporaryPath = temporary.fileName();
    temporary.close();
    // From here the name is managed by hand: each failure path below removes the file itself, and
    // success renames it away.
    temporary.setAutoRemove(false);
    // QFile::copy refuses to write over an existing file, so the empty placeholder has to go
    // first.
    QFile::remove(temporaryPath);
    if (!QFile::copy(source, temporaryPath)) {
        QFile::remove(temporaryPath);
        return false;
    }
    // rename(2) replaces a link at the target itself, never what it points to.
    if (std::rename(QFile::encodeName(temporaryPath).constData(), QFile::encodeName(target).constData()) != 0) {
        QFile::remove(temporaryPath);
        return false;
    }
    return true;
}

// QFileInfo::exists follows links, hence the second test. Callers use this to decide between
// writing directly and asking about a conflict.
bool exists(const QString &path)
{
    // A dangling link counts too: it is a name already taken.
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

// Asks about one conflict unless a choice for all is remembered; the choice taken.
int conflictChoice(PContext *hub, QWidget *parent, const QString &existing, const QString &incoming,
                   bool &applyToAll, int &remembered)
{
    // The caller owns applyToAll and remembered and passes the same pair for a whole run of files.
    // Extraction and the later move each keep their own pair, so an answer for all given in one
    // does not carry into the other.
    if (applyToAll)
        return remembered;
    PImageCompareDialog dialog(existing, incoming, hub, parent,
                               PImageCompareDialog::Overwrite | PImageCompareDialog::Skip);
    int choice = PModalDialogs::exec(dialog);
    // Whatever ends the dialog other than Overwrite, such as closing it, counts as Skip, so an
    // existing file is replaced only on an explicit choice.
    if (choice != PImageCompareDialog::Overwrite)
        choice = PImageCompareDialog::Skip;
    if (dialog.applyToAll) {
        remembered = choice;
        applyToAll = true;
    }
    return choice;
}

} // namespace

// Sorts the scene's textures by whether a regular file stands at their name. With textures a.png,
// a.png and gone.hdr, where only a.png exists, present becomes the scene and a.png, and missing
// becomes gone.hdr. Without a hub, render context or API, present holds the scene alone. The scene
// file itself is not tested.
void PMainWindow::packageFiles(PContext *hub, const QString &sceneFile, QStringList &present, QStringList &missing)
{
    present = QStringList{sceneFile};
    missing.clear();
    orvRT_api *api = hub && hub->renderContext ? hub->renderContext->generalApi : nullptr;
    if (api) {
        orvRT_name_list names;
        api->get_texture_list(&names, true);
        for (int i = 0; i < names.count; ++i) {
            // A null entry is turned into an empty string, which the next test drops.
            const QString name = QString::fromUtf8(names.names[i] ? names.names[i] : "");
            if (name.isEmpty())
                continue;
            if (QFileInfo(name).isFile())
                present << name;
            else
                missing << name;
        }
        // The list filled by the API is released here, after its names have been copied into
        // QStrings; the loop has no early exit that would pass this by.
        orvRT_name_list_clear(&names);
    }
    // The first of equal strings is kept, so the scene stays in front. The comparison is by text:
    // two spellings of one path remain two entries.
    present.removeDuplicates();
    missing.removeDuplicates();
}

// Builds the archive under a temporary name, checks it and only then renames it over packagePath,
// so each failure leaves an earlier package as it was. A temporary that cannot be made skips the
// whole middle part and ends in the same message with false returned.
bool PMainWindow::writePackage(const QString &packagePath, const QStringList &files, QWidget *parent)
{
    const QFileInfo target(packagePath);
    QString temporaryPath;
    {
        // This block exists only to obtain an unused name beside the target. The file object is
        // gone before Zip opens the path.
        QTemporaryFile temporary(target.absolutePath() + QStringLiteral("/.") + target.fileName() +
                                 QStringLiteral("-XXXXXX"));
        if (temporary.open()) {
            temporaryPath = temporary.fileName();
            temporary.setAutoRemove(false);
        }
    }
    bool written = false;
    if (!temporaryPath.isEmpty()) {
        // The archive is made new: an existing file would be added to.
        QFile::remove(temporaryPath);
        PProgressDialog progress(trMain("Compressing to archive package %1").arg(packagePath), parent);
        progress.setRange(0, 100);
        progress.show();
        {
            // The inner scope destroys the Zip object before the archive is read back and renamed.
            Zip zip(temporaryPath, true, true);
            zip.setComment(QStringLiteral("PRISMEL.PACKAGE"));
            QObject::connect(&zip, &Zip::zipProgress, &progress, &PProgressDialog::setValue);
            written = zip.addFiles(files, QString());
            zip.close();
        }
        progress.hide();
        progress.close();
        // Closing is where the archive's directory is written: read it back to be sure.
        if (written) {
            Zip check(temporaryPath, false, false);
            // A scene with three images must read back as four entries; another count is treated
            // as a failed write and the temporary is deleted below.
            written = check.entries().size() == files.size();
        }
        if (written)
            written = std::rename(QFile::encodeName(temporaryPath).constData(),
                                  QFile::encodeName(packagePath).constData()) == 0;
        if (!written)
            QFile::remove(temporaryPath);
    }
    if (!written)
        PModalDialogs::message(QMessageBox::Warning, parent, trMain("Save Package"),
                               trMain("Could not write the package %1.\nAn earlier file of that name was kept.")
                                   .arg(QDir::toNativeSeparators(packagePath)));
    return written;
}

// The package is built from files on disk, so the scene is saved first and the user's questions
// all come before anything is packed. Answering No to either question leaves the saved scene but
// writes no package.
void PMainWindow::saveBundle()
{
    // The flag covers just this save and is cleared before the first possible return, so a
    // cancelled save cannot leave it set.
    suppressSavePluginEvent = true;
    const bool saved = hub->fileName.isEmpty() || hub->fileName == untitledScene ? saveSceneAs() : saveFile(true);
    suppressSavePluginEvent = false;
    // The name is tested again because Save as may have been given the untitled name once more;
    // such a scene is not packaged.
    if (!saved || hub->fileName.isEmpty() || hub->fileName == untitledScene)
        return;

    const QString package = PModalDialogs::getSaveFileName(
        this, tr("Save Package"), hub->configuration->scene, tr("Prismel Package") + QStringLiteral(" (*.prp)"));
    if (package.isEmpty())
        return;

    QStringList present, missing;
    packageFiles(hub, hub->fileName, present, missing);
    // Going on after this question writes a package without the missing files, since only present
    // is passed to writePackage.
    if (!missing.isEmpty()) {
        QString text = tr("Could not find the following file:");
        for (const QString &file : missing)
            text += QLatin1Char('\n') + QDir::toNativeSeparators(file);
        text += QLatin1Char('\n') + tr("Do you wish to continue to save the package?");
        if (PModalDialogs::message(QMessageBox::Warning, this, tr("Save Package"), text,
                                   QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
            return;
    }
    // Entries are named by file name alone: files that share one cannot both come back.
    QMap<QString, QStringList> byName;
    // Groups full paths by their last part: /a/wood.png and /b/wood.png both land under
    // "wood.png", and a group of more than one is listed in the question below.
    for (const QString &file : present)
        byName[QFileInfo(file).fileName()] << file;
    QString shared;
    for (auto it = byName.cbegin(); it != byName.cend(); ++it)
        if (it.value().size() > 1)
            for (const QString &file : it.value())
                shared += QLatin1Char('\n') + QDir::toNativeSeparators(file);
    if (!shared.isEmpty()) {
        const QString text = tr("These files have the same name; opening the package restores only one of each:") +
                             shared + QLatin1Char('\n') + tr("Do you wish to continue to save the package?");
        if (PModalDialogs::message(QMessageBox::Warning, this, tr("Save Package"), text,
                                   QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
            return;
    }

    // Rendering pauses while the archive is written and then returns to the state found here, so a
    // view the user had paused stays paused. There is no return between the two calls.
    const bool wasPaused = hub->renderContext->paused;
    hub->renderContext->setPaused(true);
    if (writePackage(package, present, this) && hub->pluginContext) {
        const QList<PPlugin *> listeners = hub->pluginContext->pluginsWithCapability(PostPackageSave, true);
        if (!listeners.isEmpty()) {
            // Listeners get the package path first and the scene path second. The event holds a
            // pointer to this local list, so the paths are good only during the calls below.
            QStringList paths{package, hub->fileName};
            auto *event = new PPluginEvent(PPluginEvent::PackageSaved, &paths);
            for (PPlugin *plugin : listeners)
                if (PPluginInterface *object = plugin->instance())
                    object->pluginEvent(event);
            delete event;
        }
    }
    hub->renderContext->setPaused(wasPaused);
}

void PMainWindow::openBundle()
{
    const QString package = PModalDialogs::getOpenFileName(
        this, tr("Open Package"), hub->configuration->scene, tr("Prismel Package") + QStringLiteral(" (*.prp)"));
    if (package.isEmpty())
        return;
    hub->renderContext->setPaused(true);
    openBundle(package);
    hub->renderContext->setPaused(false);
}

// Asks for the mode, extracts, and leaves the opening of the scene to the event loop. Any answer
// but Yes means a single folder, which the user must then choose; cancelling that chooser ends the
// operation before anything is extracted.
void PMainWindow::openBundle(const QString &path)
{
    QMessageBox box(this);
    box.setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint);
    box.setIcon(QMessageBox::Question);
    box.setWindowTitle(tr("Open Package"));
    box.setText(tr("Copy files to content folder or keep them in a single folder?"));
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    box.button(QMessageBox::Yes)->setText(tr("Copy files"));
    box.button(QMessageBox::No)->setText(tr("Keep files in a single folder"));
    const bool copyMode = PModalDialogs::exec(box) == QMessageBox::Yes;
    QString target;
    if (!copyMode) {
        target = PModalDialogs::getExistingDirectory(this, tr("Select folder"), hub->configuration->scene);
        if (target.isEmpty())
            return;
    }
    const QString scene = extractPackage(hub, this, path, copyMode, target);
    // Posted instead of opened directly, so the scene loads only after this call has returned. An
    // empty path means extractPackage has already told the user why.
    if (!scene.isEmpty())
        QCoreApplication::postEvent(this, new POpenBIPFileEvent(scene));
}

// Works in stages: vet the entry names, prepare the target, extract entry by entry, then in copy
// mode distribute the files to the library folders. After the target is ready there is no early
// return; failures leave the loop with aborted set, so the clean-up at the end runs in each case.
QString PMainWindow::extractPackage(PContext *hub, QWidget *parent, const QString &packagePath, bool copyMode,
                                    const QString &targetFolder)
{
    const QString title = trMain("Open Package");
    Zip zip(packagePath, true, true);
    const QList<ZipEntryInfo> entries = zip.entries();
    QStringList names, refused;
    QString sceneEntry;
    for (const ZipEntryInfo &entry : entries) {
        qDebug().noquote() << QLatin1Char('"') + entry.name + QLatin1Char('"');
        // A refused entry never reaches names, and the later loops run over names only, so no path
        // is built from it. The rest of the package is still extracted.
        if (!isBareFileName(entry.name)) {
            refused << entry.name;
            continue;
        }
        names << entry.name;
        // The suffix is compared without regard to case, so "Car.BIP" counts. With several scene
        // files the last one listed is the one opened.
        if (QFileInfo(entry.name).suffix().toLower() == QLatin1String("bip"))
            sceneEntry = entry.name;
    }
    if (!refused.isEmpty()) {
        qWarning().noquote() << "Package entries outside the target folder were skipped:" << refused;
        PModalDialogs::message(QMessageBox::Warning, parent, title,
                               trMain("These entries of %1 name places outside the target folder and were "
                                      "skipped:\n%2")
                                   .arg(QDir::toNativeSeparators(packagePath), refused.join(QLatin1Char('\n'))));
    }
    // Checked before any folder is made or file written, so a package without a usable scene
    // leaves nothing behind.
    if (sceneEntry.isEmpty()) {
        PModalDialogs::message(QMessageBox::Warning, parent, title,
                               entries.isEmpty()
                                   ? trMain("The package %1 could not be read.").arg(QDir::toNativeSeparators(packagePath))
                                   : trMain("The package %1 holds no scene file.")
                                         .arg(QDir::toNativeSeparators(packagePath)));
        return QString();
    }

    PConfigurationContext *configuration = hub->configuration;
    const QString scenes = configuration ? configuration->scene : QString();
    // Copy mode works in a folder of its own, so that files a user keeps in a folder of the
    // package's name are neither mixed up with the package nor removed with it.
    std::unique_ptr<QTemporaryDir> working;
    QString target = targetFolder;
    if (copyMode) {
        // A missing configuration gives an empty scenes path and stops copy mode here, which is
        // why configuration can be used without a null test further down.
        if (scenes.isEmpty() || !QDir().mkpath(scenes)) {
            PModalDialogs::message(QMessageBox::Warning, parent, title,
                                   trMain("The scenes folder %1 cannot be used.").arg(QDir::toNativeSeparators(scenes)));
            return QString();
        }
        // Only the part before the first dot is kept: "car.v2.prp" gives the base "car" and a
        // folder such as "car-" followed by six random characters.
        const QString base = QFileInfo(packagePath).fileName().section(QLatin1Char('.'), 0, 0);
        working = std::make_unique<QTemporaryDir>(QDir(scenes).filePath(base + QStringLiteral("-XXXXXX")));
        // The folder is removed explicitly near the end, once its files have been moved out.
        working->setAutoRemove(false);
        if (!working->isValid()) {
            PModalDialogs::message(QMessageBox::Warning, parent, title,
                                   trMain("No working folder could be made in %1.").arg(QDir::toNativeSeparators(scenes)));
            return QString();
        }
        target = working->path();
    }
    // Receives entries whose name is already taken in the target, so that both versions exist as
    // files for the comparison dialog.
    QTemporaryDir holding;
    holding.setAutoRemove(false);

    PProgressDialog progress(trMain("Extracting files from package %1").arg(packagePath), parent);
    progress.setSecondBarVisible(true);
    progress.setRange(0, 100);
    // The second bar counts entries, and an entry that fails on the direct path lowers its range
    // instead of advancing it. Five entries with one such failure end at 4 of 4.
    int remaining = int(names.size());
    int extracted = 0;
    progress.setRange2(0, remaining);
    progress.show();
    QObject::connect(&zip, &Zip::unzipProgress, &progress, &PProgressDialog::setValue);

    bool applyToAll = false;
    int remembered = PImageCompareDialog::Skip;
    bool sceneExtracted = false;
    bool aborted = false;
    for (const QString &name : names) {
        const QString path = QDir(target).filePath(name);
        // Exceeding the archive's limits shows Zip's own explanation; other failures get the
        // general text, after which the loop goes on.
        const auto failed = [&] {
            PModalDialogs::message(QMessageBox::Warning, parent, title,
                                   zip.limitExceeded()
                                       ? zip.errorString()
                                       : trMain("Failed to extract %1.\nPackage may be corrupted.\nTrying to continue..")
                                             .arg(name));
        };
        // In keep mode the folder may already hold files. In copy mode it starts empty, so a taken
        // name comes from an entry name that occurs twice in the package.
        if (!exists(path)) {
            if (zip.extractFile(name, target, true, false)) {
                ++extracted;
                progress.setValue2(extracted);
                sceneExtracted = sceneExtracted || name == sceneEntry;
            } else {
                failed();
                // Past the archive's limits every further entry would fail the same way.
                if (zip.limitExceeded()) {
                    aborted = true;
                    break;
                }
                progress.setRange2(0, --remaining);
            }
            continue;
        }
        // Extracted aside first: the existing file stays untouched until the user has chosen
        // Overwrite and the copy has succeeded.
        if (!holding.isValid() || !zip.extractFile(name, holding.path(), true, false)) {
            failed();
            if (zip.limitExceeded()) {
                aborted = true;
                break;
            }
            continue;
        }
        ++extracted;
        progress.setValue2(extracted);
        const QString held = QDir(holding.path()).filePath(name);
        if (conflictChoice(hub, parent, path, held, applyToAll, remembered) == PImageCompareDialog::Overwrite) {
            // A failed replacement ends the whole extraction, and with aborted set no scene is
            // returned.
            if (!replaceWithCopy(held, path)) {
                PModalDialogs::message(QMessageBox::Warning, parent, QString(),
                                       trMain("Could not copy %1 to %2!").arg(held, path));
                aborted = true;
                break;
            }
            sceneExtracted = sceneExtracted || name == sceneEntry;
        } else {
            progress.setRange2(0, --remaining);
            // The existing scene file of that name is the one the user kept.
            sceneExtracted = sceneExtracted || name == sceneEntry;
        }
    }
    // Removed by hand because automatic removal was switched off; an invalid holding folder was
    // never made and has no path to remove.
    if (holding.isValid())
        removeDirectoryTree(holding.path());
    zip.close();
    progress.close();

    QString scene;
    // A failed image does not prevent opening, but an abort or a missing scene does. In copy mode
    // nothing is then moved to the library folders and the working folder is deleted; in keep mode
    // files already extracted stay where they are.
    if (!aborted && sceneExtracted) {
        if (!copyMode) {
            scene = QDir(target).filePath(sceneEntry);
        } else {
            const QString environments = configuration->defaultEnvironmentFolder();
            const QString textures = configuration->defaultTextureFolder();
            // A fresh pair for the move, starting without a remembered answer, so conflicts in the
            // library folders are asked about anew.
            bool moveAll = false;
            int moveChoice = PImageCompareDialog::Skip;
            for (const QString &name : names) {
                const QString suffix = QFileInfo(name).suffix().toLower();
                const QString source = QDir(target).filePath(name);
                // Entries that failed to extract are still in names and are passed over here.
                if (suffix.isEmpty() || !QFileInfo(source).isFile())
                    continue;
                QString folder;
                // The order matters: a suffix found in both filters goes to the environments
                // folder. Light profiles ("ies") are placed with the textures.
                if (hub->environmentFilter.contains(suffix))
                    folder = environments;
                else if (hub->imageFilter.contains(suffix) || suffix == QLatin1String("ies"))
                    folder = textures;
                else if (suffix == QLatin1String("bip"))
                    folder = scenes;
                // A file of no known kind is not moved and goes away with the working folder.
                if (folder.isEmpty())
                    continue;
                QDir().mkpath(folder);
                movePackageFile(hub, parent, source, QDir(folder).filePath(name), moveAll, moveChoice);
            }
            // The path is the same whether the packaged scene was moved in or the user kept the
            // existing file of that name.
            scene = QDir(scenes).filePath(sceneEntry);
        }
    }
    if (working)
        removeDirectoryTree(working->path());
    // An abort has already shown its own message, so only the remaining case is reported here.
    if (!aborted && !sceneExtracted)
        PModalDialogs::message(QMessageBox::Warning, parent, title,
                               trMain("The scene file of the package %1 could not be extracted.")
                                   .arg(QDir::toNativeSeparators(packagePath)));
    return scene;
}

// Moves one file out of the working folder. On Skip the source stays there and is deleted with
// that folder by extractPackage.
void PMainWindow::movePackageFile(PContext *hub, QWidget *parent, const QString &source, const QString &destination,
                                  bool &applyToAll, int &choice)
{
    if (!exists(destination)) {
        // QFile::rename does not overwrite, so a destination that appears after the test above is
        // kept.
        QFile::rename(source, destination);
        return;
    }
    if (conflictChoice(hub, parent, destination, source, applyToAll, choice) != PImageCompareDialog::Overwrite)
        return;
    // rename(2) replaces the destination in one step (a link there, not what it points to).
    std::rename(QFile::encodeName(source).constData(), QFile::encodeName(destination).constData());
}
