/*
 * Keeps the templates in memory and their folders on disk in step, and owns every template object
 * in its list. A template called Wood lives in a folder Wood holding Wood.pmt, directly below one
 * of the root folders; new and imported ones go to the first root. Operations on whole folders
 * first ask inRoots, since a template may also be opened from elsewhere. Pointers handed out,
 * current included, are valid only until that template is removed. Some methods change the list or
 * current without sending updated, so their callers send it or refresh.
 */
#include "materialtemplates/PMaterialTemplateManager.h"

#include "PModalDialogs.h"
#include "libs/utility/Zip.h"
#include "materialtemplates/PMaterialTemplate.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>

PMaterialTemplateManager::PMaterialTemplateManager(const QList<LibraryFolderEntry> &roots)
    : QObject(nullptr), folders(roots)
{
    loadTemplates();
}

PMaterialTemplateManager::~PMaterialTemplateManager()
{
    for (PMaterialTemplate *t : templates)
        delete t;
}

// Roots are read in their given order and folders by name without regard to case, which fixes the
// order of the list. A folder is kept only if the rule file named after it loads. Each template
// takes its read-only state from its root.
void PMaterialTemplateManager::loadTemplates()
{
    for (const LibraryFolderEntry &root : folders) {
        QDir dir(root.path);
        if (!dir.exists())
            dir.mkpath(QStringLiteral("."));
        const QStringList subfolders =
            dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
        for (const QString &n : subfolders) {
            auto *t = new PMaterialTemplate(root.readOnly);
            if (t->load(dir.absoluteFilePath(n + QLatin1Char('/') + n + QStringLiteral(".pmt"))))
                templates.push_back(t);
            else
                delete t;
        }
    }
    if (!current && !templates.empty())
        current = templates.front();
}

// True only if the template's folder lies directly in a root: with root /m, /m/Wood counts and
// /m/a/Wood does not. The paths are compared as cleaned absolute text, so links are not resolved.
bool PMaterialTemplateManager::inRoots(const PMaterialTemplate &t) const
{
    QDir parent(t.folder());
    if (!parent.cdUp())
        return false;
    const QString p = QDir::cleanPath(parent.absolutePath());
    for (const LibraryFolderEntry &root : folders)
        if (QDir::cleanPath(QDir(root.path).absolutePath()) == p)
            return true;
    return false;
}

QStringList PMaterialTemplateManager::templateNames() const
{
    QStringList names;
    for (const PMaterialTemplate *t : templates)
        names << t->name();
    return names;
}

// Ignores case, unlike findTemplate, because "wood" and "Wood" would share one folder on a file
// system that ignores case.
bool PMaterialTemplateManager::hasTemplate(const QString &name) const
{
    return std::any_of(templates.begin(), templates.end(),
                       [&](const PMaterialTemplate *t) { return t->name().compare(name, Qt::CaseInsensitive) == 0; });
}

PMaterialTemplate *PMaterialTemplateManager::findTemplate(const QString &name) const
{
    for (PMaterialTemplate *t : templates)
        if (t->name() == name)
            return t;
    return nullptr;
}

// The new template is added but not made current; that is left to the caller. The signal goes out
// even when creation failed and null is returned.
PMaterialTemplate *PMaterialTemplateManager::createTemplate(const QString &name)
{
    const QString root = folders.isEmpty() ? QString() : folders.front().path;
    PMaterialTemplate *t = createTemplateIn(root, name, renderApi);
    if (t)
        templates.push_back(t);
    emit updated();
    return t;
}

// The copy joins the list and becomes current only once its files were copied. No signal is sent;
// the caller refreshes.
bool PMaterialTemplateManager::duplicateCurrent(const QString &name)
{
    if (!current || current->readOnly || !inRoots(*current))
        return false;
    auto *copy = new PMaterialTemplate(false);
    if (!copy->copyFrom(name, *current)) {
        delete copy;
        return false;
    }
    templates.push_back(copy);
    current = copy;
    return true;
}

bool PMaterialTemplateManager::renameCurrent(const QString &name)
{
    if (!current || !inRoots(*current))
        return false;
    return current->rename(name);
}

// The template must be in the list, since the result of the search is erased unchecked. The object
// is freed in any case, and the result tells only whether its folder was removed. If it was
// current, current becomes null and the caller picks a successor.
bool PMaterialTemplateManager::removeTemplate(PMaterialTemplate *t)
{
    if (current == t)
        current = nullptr;
    // Outside the roots the folder is someone else's: only the record goes.
    const bool removed = !t->readOnly && inRoots(*t) && t->removeFolder();
    templates.erase(std::find(templates.begin(), templates.end(), t));
    delete t;
    return removed;
}

// The first remaining template becomes current, or null if none is left, even when the name was
// not found.
bool PMaterialTemplateManager::deleteTemplate(const QString &name)
{
    bool removed = false;
    if (PMaterialTemplate *t = findTemplate(name))
        removed = removeTemplate(t);
    current = templates.empty() ? nullptr : templates.front();
    emit updated();
    return removed;
}

// The name is the part before the first dot, so "Wood.v2.pmt" looks for Wood. A loaded template of
// that name wins over the file, even if the file lies in another folder.
bool PMaterialTemplateManager::selectTemplate(const QString &file)
{
    const QString base = QFileInfo(file).fileName().section(QLatin1Char('.'), 0, 0);
    if (PMaterialTemplate *t = findTemplate(base)) {
        current = t;
        return true;
    }
    auto *t = new PMaterialTemplate(false);
    if (!t->load(file)) {
        delete t;
        return false;
    }
    if (!inRoots(*t)) {
        // A rule file lying among other files: keep their folder out of every folder operation.
        auto *guarded = new PMaterialTemplate(true);
        guarded->path = t->path;
        guarded->rules = t->rules;
        guarded->defaultMapping = t->defaultMapping;
        delete t;
        t = guarded;
    }
    templates.push_back(t);
    current = t;
    return true;
}

bool PMaterialTemplateManager::exportTemplate(QWidget *parent)
{
    if (!current) {
        PModalDialogs::message(QMessageBox::Information, parent, tr("Material Template Export"),
                               tr("Please choose a material template to export."));
        return false;
    }
    const bool own = inRoots(*current);
    // Done before the folder is listed, so material files written by it get into the package.
    if (own)
        current->syncMaterials(renderApi);
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    const QString target =
        PModalDialogs::getSaveFileName(parent, tr("Export Material Template"),
                                       QDir(desktop).filePath(current->name() + QStringLiteral(".pmtp")),
                                       QStringLiteral("*.pmtp"));
    if (target.isEmpty())
        return false;
    QStringList files;
    const QDir dir(current->folder());
    if (own) {
        // The folder belongs to this template alone, so all files directly in it are packed,
        // hidden ones too.
        for (const QString &f : dir.entryList(QDir::Files | QDir::Hidden))
            files << dir.absoluteFilePath(f);
    } else {
        // Only what belongs to the template: its rule file and its destinations' materials.
        files << current->path;
        for (const PMaterialTemplateRule &r : current->rules)
            if (!r.dst.isEmpty() && dir.exists(r.dst + QStringLiteral(".mtl")) &&
                !files.contains(dir.absoluteFilePath(r.dst + QStringLiteral(".mtl"))))
                files << dir.absoluteFilePath(r.dst + QStringLiteral(".mtl"));
    }
    // An earlier package of that name goes first, so the archive starts anew.
    QFile::remove(target);
    Zip zip(target, false, false);
    for (const QString &f : files)
        zip.addFile(f, QString());
    zip.close();
    return true;
}

namespace {

void importWarning(QWidget *parent, const QString &text)
{
    PModalDialogs::message(QMessageBox::Warning, parent, QObject::tr("Import Material Template"), text);
}

} // namespace

// Unpacks a package, settles its name with the user, builds the template in a work folder and only
// then puts it in place. The manager owns the result, which is also made current. Null means
// cancelled, or failed with a warning already shown.
PMaterialTemplate *PMaterialTemplateManager::importTemplate(QWidget *parent)
{
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    const QString package = PModalDialogs::getOpenFileName(parent, tr("Import Material Template"), desktop,
                                                           QStringLiteral("*.pmtp"));
    if (package.isEmpty())
        return nullptr;
    // Removes itself with its contents at the end of the method, so no return below has to clean
    // it up.
    QTemporaryDir staging;
    if (!staging.isValid()) {
        importWarning(parent, tr("Failed to write to %1.\nPlease check permissions.").arg(QDir::tempPath()));
        return nullptr;
    }
    {
        // The inner block closes the package before the extracted files are read.
        Zip zip(package, false, false);
        zip.extractAll(staging.path(), true, QString());
        if (zip.limitExceeded()) {
            importWarning(parent, zip.errorString());
            return nullptr;
        }
    }
    const QDir stage(staging.path());
    // The name filter ignores case by default, hence the exact test in the loop. Only the top
    // level of the package is searched, and the first match in name order wins.
    const QStringList ruleFiles =
        stage.entryList({QStringLiteral("*.pmt")}, QDir::Files, QDir::Name | QDir::IgnoreCase);
    QString ruleFile;
    QString name;
    for (const QString &f : ruleFiles) {
        if (!f.endsWith(QStringLiteral(".pmt")))
            continue; // case-sensitive file system: "Notes.PMT" is a plain file
        ruleFile = f;
        name = f.section(QLatin1Char('.'), 0, 0);
        break;
    }
    // The name taken from the package becomes a folder and a file name below, so it must pass the
    // same test as one typed in.
    if (ruleFile.isEmpty() || !isValidTemplateName(name)) {
        importWarning(parent, tr("No valid material template contained in %1").arg(package));
        return nullptr;
    }
    // Stays null unless the user chooses to overwrite; the later steps use that to tell the cases
    // apart.
    PMaterialTemplate *replaced = nullptr;
    if (hasTemplate(name)) {
        QMessageBox box(QMessageBox::Warning, tr("Import Material Template"), tr("Template already exists."),
                        QMessageBox::NoButton, parent);
        box.setInformativeText(tr("Do you wish to rename or overwrite existing template?"));
        // Standard buttons with their own texts, so the answer reads the same through the dialogs' script.
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        box.button(QMessageBox::Yes)->setText(tr("Overwrite"));
        box.button(QMessageBox::No)->setText(tr("Rename"));
        box.setDefaultButton(QMessageBox::Cancel);
        const QMessageBox::StandardButton answer = PModalDialogs::exec(box);
        if (answer == QMessageBox::Yes) {
            for (PMaterialTemplate *t : templates)
                if (t->name().compare(name, Qt::CaseInsensitive) == 0) {
                    replaced = t;
                    break;
                }
        } else if (answer == QMessageBox::No) {
            // Asks until the name is valid and free, or the user gives up. After a refused entry
            // the question starts again from the package's name.
            for (;;) {
                bool ok = false;
                const QString entered = PModalDialogs::getText(parent, tr("Rename Template"),
                                                               tr("Please rename the material template"), name, &ok);
                if (!ok || entered.isEmpty())
                    return nullptr;
                if (isValidTemplateName(entered) && !hasTemplate(entered)) {
                    name = entered;
                    break;
                }
            }
        } else {
            return nullptr;
        }
    }
    if (folders.isEmpty()) {
        importWarning(parent, tr("Please setup a valid folder for Material Templates in Preferences."));
        return nullptr;
    }
    // Overwriting would delete the old folder, so a read-only template or one outside the roots is
    // refused before anything is written.
    if (replaced && (replaced->readOnly || !inRoots(*replaced))) {
        importWarning(parent, tr("Failed to write to %1.\nPlease check permissions.").arg(replaced->folder()));
        return nullptr;
    }
    const QString rootPath = folders.front().path;
    QDir root(rootPath);
    // Staged beside its place: the old template goes only once the new one stands whole.
    const QString work = QStringLiteral(".import-") + name;
    // Clears what an interrupted import may have left, since mkdir fails on an existing folder.
    QDir(root.absoluteFilePath(work)).removeRecursively();
    if (!root.mkdir(work)) {
        importWarning(parent, tr("Could not create a new folder in the material template folder.\n"
                                 "Please check write permissons for %1.")
                                  .arg(rootPath));
        return nullptr;
    }
    const QDir target(root.absoluteFilePath(work));
    // Only the rule file takes the final name: Wood.pmt imported as Pine becomes Pine.pmt, while
    // Oak.mtl keeps its name because the rules refer to it. Further .pmt files are left out.
    bool failed = !QFile::copy(stage.absoluteFilePath(ruleFile), target.absoluteFilePath(name + QStringLiteral(".pmt")));
    for (const QString &f : stage.entryList(QDir::Files | QDir::Hidden)) {
        if (QFileInfo(f).suffix() == QLatin1String("pmt"))
            continue;
        if (!QFile::copy(stage.absoluteFilePath(f), target.absoluteFilePath(f)))
            failed = true;
    }
    // Usable until the work folder is renamed; it removes that folder and leaves existing
    // templates alone.
    auto discard = [&] { QDir(target.absolutePath()).removeRecursively(); };
    if (failed) {
        discard();
        importWarning(parent, tr("Failed to write to %1.\nPlease check permissions.").arg(rootPath));
        return nullptr;
    }
    // A trial load, so a broken rule file is found while the old template still stands. The object
    // is dropped because its path points into the work folder. The warning names the final path,
    // which means more to the user.
    auto *loaded = new PMaterialTemplate(false);
    if (!loaded->load(target.absoluteFilePath(name + QStringLiteral(".pmt")))) {
        const QString file = root.absoluteFilePath(name + QLatin1Char('/') + name + QStringLiteral(".pmt"));
        delete loaded;
        discard();
        importWarning(parent, tr("Error loading template file: %1").arg(file));
        return nullptr;
    }
    delete loaded;
    if (replaced) {
        // Copied first because removeTemplate frees the object. The second removal clears files
        // that may remain in the folder.
        const QString oldFolder = replaced->folder();
        removeTemplate(replaced);
        QDir(oldFolder).removeRecursively();
    }
    // rmdir removes only an empty folder, so one that still holds files, which may belong to
    // something else, stops the import instead of being lost.
    if (root.exists(name) && !root.rmdir(name)) {
        discard();
        importWarning(parent, tr("Could not create a new folder in the material template folder.\n"
                                 "Please check write permissons for %1.")
                                  .arg(rootPath));
        if (replaced)
            current = templates.empty() ? nullptr : templates.front();
        return nullptr;
    }
    // The work folder lies in the same root, so a rename puts the whole template in place without
    // copying again.
    if (!root.rename(work, name)) {
        discard();
        importWarning(parent, tr("Failed to write to %1.\nPlease check permissions.").arg(rootPath));
        return nullptr;
    }
    auto *t = new PMaterialTemplate(false);
    // Loaded again from the final place, so that the template's path is the lasting one.
    t->load(root.absoluteFilePath(name + QLatin1Char('/') + name + QStringLiteral(".pmt")));
    templates.push_back(t);
    current = t;
    return t;
}
