/*
 * Edits the rule list in memory and ties it to the folder that path points into. Rules come from
 * single edits, from the scene's material mapping or from an XML file, and leave through save(),
 * which first brings the folder's material and texture copies in line with them when it is given
 * an API. Renaming and copying save with a null API instead, because there the copies travel as
 * plain files. Name, folder and output file all derive from path, so it has to be set before
 * anything touches the disk.
 */
#include "materialtemplates/PMaterialTemplate.h"

#include "engine/orvRT_api.h"

#include <orv/orvrender.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <map>

namespace {

const QString catchAll = QStringLiteral("*");

// Unparsable text and a literal "0" both give 0, which load() then turns into a valid value: 2 for
// the default mapping, 1 for a rule's flag.
int decimal(QStringView text)
{
    bool ok = false;
    const int v = text.toInt(&ok);
    return ok ? v : 0;
}

} // namespace

// The leading-dot test also shuts out "." and "..", which would otherwise resolve to the root or
// its parent when joined to a path. Dots further inside are accepted.
bool isValidTemplateName(const QString &name)
{
    return !name.isEmpty() && !name.startsWith(QLatin1Char('.')) && !name.contains(QLatin1Char('/')) &&
           !name.contains(QLatin1Char('\\'));
}

QString PMaterialTemplate::name() const
{
    const QString file = QFileInfo(path).fileName();
    // Cuts at the first dot, not the last: "glass.v2.pmt" gives "glass".
    const qsizetype dot = file.indexOf(QLatin1Char('.'));
    return dot < 0 ? file : file.left(dot);
}

QString PMaterialTemplate::folder() const
{
    return QFileInfo(path).absolutePath();
}

// A lone rule without a destination counts as empty, whatever its source; two such rules do not.
bool PMaterialTemplate::isEmpty() const
{
    return rules.empty() || (rules.size() == 1 && rules.front().dst.isEmpty());
}

// Overwrites the flag of every existing rule as well, so individual choices are lost. The value is
// stored as given, without the check the rule constructor makes.
void PMaterialTemplate::setDefaultMapping(int kind)
{
    defaultMapping = kind;
    for (PMaterialTemplateRule &r : rules)
        r.flag = kind;
}

// Keeps at most one "*" rule and puts it at the end; the others keep their order. Of several, the
// first in the list wins: A, *→x, B, *→y becomes A, B, *→x.
void PMaterialTemplate::moveCatchAllLast(bool resetFlag)
{
    bool found = false;
    PMaterialTemplateRule kept;
    for (auto it = rules.begin(); it != rules.end();) {
        if (it->src == catchAll) {
            if (!found) {
                kept = *it;
                found = true;
            }
            // erase() returns the iterator to the following element, so only the other branch
            // advances.
            it = rules.erase(it);
        } else {
            ++it;
        }
    }
    if (!found)
        return;
    if (resetFlag)
        kept.flag = defaultMapping; // as it stands, not normalised
    rules.push_back(kept);
}

// Returns the rule as built from the arguments, not a reference into the list. When src is "*" and
// a catch-all already exists, the list keeps the earlier one and the new one is dropped.
PMaterialTemplateRule PMaterialTemplate::addRule(const QString &src, const QString &dst)
{
    const PMaterialTemplateRule added(src, dst, defaultMapping);
    rules.push_back(added);
    moveCatchAllLast(true);
    return added;
}

void PMaterialTemplate::updateRule(const QString &oldSrc, const QString &oldDst, const QString &newSrc,
                                   const QString &newDst)
{
    // Only the first rule matching both old values changes, and its flag and position stay, unless
    // it is or becomes the catch-all, which moves to the end.
    bool found = false;
    for (PMaterialTemplateRule &r : rules)
        if (r.src == oldSrc && r.dst == oldDst) {
            r.src = newSrc;
            r.dst = newDst;
            found = true;
            break;
        }
    // The catch-all may be edited before the list holds one, so a miss on "*" creates it. Here
    // newSrc is not used.
    if (!found && oldSrc == catchAll)
        addRule(catchAll, newDst);
    moveCatchAllLast(false);
}

void PMaterialTemplate::removeRule(const QString &src, const QString &dst)
{
    for (auto it = rules.begin(); it != rules.end(); ++it)
        if (it->src == src && it->dst == dst) {
            rules.erase(it);
            // Returns at once: erase() has invalidated the iterator, and an identical second rule
            // is meant to stay.
            return;
        }
}

// Appends to the existing rules and returns the size of the whole list, not the number added.
int PMaterialTemplate::addRulesFromScene(orvRT_api *api, int kind,
                                         const std::set<std::pair<QString, QString>> &partsByMaterial)
{
    if (!api)
        return int(rules.size());
    orvRT_name_list sources, targets;
    api->get_material_mapping_lists(&sources, &targets);
    // Keyed by source, so a source met twice yields one rule with the last target, and the new
    // rules are appended in sorted order.
    std::map<QString, QString> found; // QString's operator< compares code units
    const int n = std::min(sources.count, targets.count);
    for (int i = 0; i < n; ++i) {
        const QString s = QString::fromUtf8(sources.names[i] ? sources.names[i] : "");
        const QString t = QString::fromUtf8(targets.names[i] ? targets.names[i] : "");
        bool byPart = false;
        // One rule per part carrying the target: if "bolt" and "nut" both carry Steel, the result
        // is bolt→Steel and nut→Steel. A target no part carries falls back to the imported source
        // name below.
        if (kind == PMaterialTemplateRule::SourcePart)
            for (const auto &[material, part] : partsByMaterial)
                if (material == t) {
                    found[part] = t;
                    byPart = true;
                }
        if (!byPart)
            found[s] = t;
    }
    // The names were converted into QStrings of their own above, so the lists can be released
    // before the rules are built.
    orvRT_name_list_clear(&sources);
    orvRT_name_list_clear(&targets);
    for (const auto &[s, t] : found)
        rules.emplace_back(s, t, kind);
    return int(rules.size());
}

bool PMaterialTemplate::load(const QString &file)
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    QXmlStreamReader xml(&in);
    // Everything is parsed into locals and assigned only after the whole document has been read
    // without error. A missing default_mapping attribute keeps the present value.
    int mapping = defaultMapping;
    std::vector<PMaterialTemplateRule> read;
    while (!xml.atEnd() && !xml.hasError()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        const QXmlStreamAttributes a = xml.attributes();
        if (xml.name() == QLatin1String("mappings")) {
            if (a.hasAttribute(QLatin1String("default_mapping"))) {
                mapping = decimal(a.value(QLatin1String("default_mapping")));
                // Only 1 and 2 are accepted here: "3" or "abc" ends up as 2.
                if (mapping != 1 && mapping != 2)
                    mapping = 2;
            }
        } else if (xml.name() == QLatin1String("mapping")) {
            if (!a.hasAttribute(QLatin1String("src")) || !a.hasAttribute(QLatin1String("dst")))
                continue;
            // A missing flag means 1. The rule constructor also replaces a value with neither of
            // the two low bits set, so "0" and "4" become 1, while "3" stays.
            const int flag = a.hasAttribute(QLatin1String("flag")) ? decimal(a.value(QLatin1String("flag"))) : 1;
            read.emplace_back(a.value(QLatin1String("src")).toString(), a.value(QLatin1String("dst")).toString(),
                              flag);
        }
    }
    if (xml.hasError())
        return false;
    path = file;
    defaultMapping = mapping;
    rules = std::move(read);
    return true;
}

bool PMaterialTemplate::save(orvRT_api *api)
{
    // Runs before the output is opened, so the sweep of unlisted files cannot meet QSaveFile's
    // temporary file.
    if (api)
        syncMaterials(api);
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    QXmlStreamWriter xml(&out);
    xml.setAutoFormatting(true);
    xml.writeStartDocument(QStringLiteral("1.0"));
    xml.writeStartElement(QStringLiteral("mappings"));
    xml.writeAttribute(QStringLiteral("default_mapping"), QString::number(defaultMapping));
    for (const PMaterialTemplateRule &r : rules) {
        xml.writeEmptyElement(QStringLiteral("mapping"));
        xml.writeAttribute(QStringLiteral("src"), r.src);
        xml.writeAttribute(QStringLiteral("dst"), r.dst);
        xml.writeAttribute(QStringLiteral("flag"), QString::number(r.flag));
    }
    xml.writeEndElement();
    xml.writeEndDocument();
    if (xml.hasError()) {
        out.cancelWriting();
        return false;
    }
    // Only commit() replaces the previous file with the new content.
    return out.commit();
}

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
        const QString full = folder.absoluteFilePath(file);
        const QByteArray encoded = full.toUtf8();
        if (api->read_material_file(encoded.constData()))
            ++read;
        else
            orv_debug("Could not load material file: %s\n", encoded.constData());
    }
    return read;
}

// Reports true however many files were read; the static overload gives the count.
bool PMaterialTemplate::loadMaterials(orvRT_api *api) const
{
    loadMaterials(path, api);
    return true;
}

void PMaterialTemplate::syncMaterials(orvRT_api *api)
{
    if (!api || readOnly || path.isEmpty())
        return;
    orvScene *scene = api->get_scene();
    if (!scene)
        return;
    // Destinations edited before their materials ever reached the engine resolve from the
    // copies the folder already holds.
    loadMaterials(api);
    QDir dir(folder());
    // Taken before anything is written: it decides both which copies already exist, and are not
    // overwritten, and which files are candidates for deletion at the end.
    const QStringList listing = dir.entryList(QDir::Files | QDir::Hidden | QDir::System);
    // The rule file itself must be in the set, or the sweep would delete it.
    QSet<QString> keep{QFileInfo(path).fileName()};
    bool unresolved = false;
    // In rule order, each once: when two materials bring textures of one file name, the
    // first rule's texture is the one the folder keeps, whatever the hashing.
    QStringList destinations;
    for (const PMaterialTemplateRule &r : rules)
        if (!r.dst.isEmpty() && !destinations.contains(r.dst))
            destinations << r.dst;
    for (const QString &d : std::as_const(destinations)) {
        const QByteArray name = d.toUtf8();
        orvMaterial *material = orv_material_use(scene, name.constData());
        if (!material) {
            unresolved = true;
            continue;
        }
        const QString file = d + QStringLiteral(".mtl");
        keep.insert(file);
        if (!listing.contains(file)) {
            const QByteArray target = dir.absoluteFilePath(file).toUtf8();
            orvMaterial *const materials[] = {material};
            api->write_material_file(target.constData(), 3, nullptr, materials, 1, nullptr, 0);
        }
        orvRT_name_list textures;
        orvMaterial *const one[] = {material};
        api->collect_textures(1, one, &textures, nullptr);
        for (int i = 0; i < textures.count; ++i) {
            char resolved[1024];
            if (textures.names[i] && orv_fpath(textures.names[i], resolved, sizeof resolved)) {
                const QString source = QString::fromUtf8(resolved);
                const QString fileName = QFileInfo(source).fileName();
                // Textures are copied by bare file name, so a name already claimed in this run is
                // skipped.
                if (!keep.contains(fileName)) {
                    keep.insert(fileName);
                    if (!listing.contains(fileName))
                        QFile::copy(source, dir.absoluteFilePath(fileName));
                }
            } else {
                orv_warning("Could not locate texture: %s\n", textures.names[i] ? textures.names[i] : "");
            }
        }
        orvRT_name_list_clear(&textures);
    }
    // With a destination still unknown nothing tells which files are its own: delete nothing.
    if (unresolved)
        return;
    for (const QString &file : listing)
        if (!keep.contains(file))
            dir.remove(file);
}

// Moves the folder first, then writes the rule file under its new name, then drops the old one:
// root/oak/oak.pmt renamed to "teak" passes through root/teak/oak.pmt to root/teak/teak.pmt.
bool PMaterialTemplate::rename(const QString &newName)
{
    if (readOnly || !isValidTemplateName(newName) || path.isEmpty())
        return false;
    QDir parent(folder());
    // Has to be read before cdUp(), which turns parent into the enclosing root.
    const QString oldFolderName = parent.dirName();
    const QString oldFile = QFileInfo(path).fileName();
    if (!parent.cdUp() || parent.exists(newName) || !parent.rename(oldFolderName, newName))
        return false;
    const QString oldPath = path;
    path = parent.absoluteFilePath(newName + QLatin1Char('/') + newName + QStringLiteral(".pmt"));
    if (!save(nullptr)) {
        path = oldPath;
        return false;
    }
    const QString moved = parent.absoluteFilePath(newName + QLatin1Char('/') + oldFile);
    // When the old file already bore the new name, both paths are the same file, just saved, and
    // must not be removed.
    if (QFileInfo(moved).fileName() != QFileInfo(path).fileName())
        QFile::remove(moved);
    return true;
}

bool PMaterialTemplate::copyFrom(const QString &newName, const PMaterialTemplate &source)
{
    if (source.readOnly && source.path.isEmpty())
        return false;
    if (!isValidTemplateName(newName))
        return false;
    QDir root(source.folder());
    if (!root.cdUp() || root.exists(newName) || !root.mkdir(newName))
        return false;
    const QDir target(root.absoluteFilePath(newName));
    const QDir from(source.folder());
    // The source's rule file is left out because save() below writes one under the new name. The
    // copy becomes a sibling of the source's folder.
    for (const QString &file : from.entryList(QDir::Files | QDir::Hidden))
        if (!file.endsWith(QStringLiteral(".pmt")))
            QFile::copy(from.absoluteFilePath(file), target.absoluteFilePath(file));
    path = target.absoluteFilePath(newName + QStringLiteral(".pmt"));
    defaultMapping = source.defaultMapping;
    rules = source.rules;
    return save(nullptr);
}

bool PMaterialTemplate::removeFolder()
{
    if (readOnly || path.isEmpty())
        return false;
    QDir dir(folder());
    for (const QString &file : dir.entryList(QDir::Files | QDir::Hidden | QDir::System))
        dir.remove(file);
    const QString folderName = dir.dirName();
    // rmdir() removes only an empty folder, so the files go first; a subfolder makes this return
    // false with the files already gone.
    return dir.cdUp() && dir.rmdir(folderName);
}

// The caller owns the returned template.
PMaterialTemplate *createTemplateIn(const QString &root, const QString &name, orvRT_api *api)
{
    if (root.isEmpty() || !isValidTemplateName(name))
        return nullptr;
    QDir dir(root);
    // An existing folder may hold someone's files, which the first synchronisation would delete.
    if (dir.exists(name) || !dir.mkpath(name))
        return nullptr;
    auto *t = new PMaterialTemplate(false);
    t->path = dir.absoluteFilePath(name + QLatin1Char('/') + name + QStringLiteral(".pmt"));
    if (!t->save(api)) {
        delete t;
        // Works because the folder was created just above and is removed only if empty.
        dir.rmdir(name);
        return nullptr;
    }
    return t;
}
