/*
 * Holds the program's settings as plain fields, loads them from an XML file when the context is
 * built and saves them when it is destroyed. Most settings are rows of a table that pairs an
 * element name with a kind and a field, and one pair of functions reads and writes them all.
 * Passwords take a separate path: the credential store answers later through the event loop, and
 * maps keyed by element name record what the store holds, what the file held in plain and which
 * reads are still open. A save is built in memory, checked, and then put in place of the old file.
 */
#include "PConfigurationContext.h"

#include "PCredentialStore.h"
#include "engine/orvRT_preferences.h"
#include "widgets/PColorDialog.h"

#include <orv/codes.h>
#include <orv/file.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QSettings>
#include <QThread>
#include <QTimer>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#ifndef PRISMEL_VERSION_MAJOR
// Used when the build does not define the major number; a build that defines it has to define the
// other two as well, since save() puts all three into the version attribute of the root element.
#define PRISMEL_VERSION_MAJOR 4
#define PRISMEL_VERSION_MINOR 3
#define PRISMEL_VERSION_PATCH 18
#endif

namespace {

// Shared by the writer and the readers. Bool elements and the readonly and default attributes are
// compared with it exactly, so "True" or "1" reads as false there; the enabled attribute of a
// plug-in is compared without regard to case.
const QString trueText = QStringLiteral("true");

QString boolText(bool value)
{
    return value ? trueText : QStringLiteral("false");
}

// Six significant digits with a point as the decimal sign whatever the locale, which toFloat()
// reads back: 0.1f is written as 0.1, not as 0.10000000149. A value with more digits is rounded,
// 1234567 becoming 1.23457e+06.
QString floatText(float value)
{
    return QString::number(double(value), 'g', 6);
}

// Leaves the reader on the element's own end tag, so the calling loop goes on with the next
// sibling. Child elements are skipped; with the default behaviour of readElementText() they would
// raise an error and end the whole load. The attributes are out of reach afterwards, so callers
// take them first.
QString elementText(QXmlStreamReader &xml)
{
    return xml.readElementText(QXmlStreamReader::SkipChildElements);
}

// Control characters cannot appear in XML 1.0 text (and tabs, line ends and carriage returns
// do not survive attribute or line-end normalisation), so U+0000-U+001F travel as the private
// characters U+E000-U+E01F, in every text the file holds.
QString escapeControlCharacters(const QString &text)
{
    // A line feed, U+000A, becomes 0xE000 + 0x0A = U+E00A. Other characters pass as they are, even
    // those that XML refuses for other reasons, such as U+FFFE; the check in save() is there for
    // them.
    QString escaped = text;
    for (QChar &c : escaped)
        if (c.unicode() < 0x20)
            c = QChar(char16_t(0xE000 + c.unicode()));
    return escaped;
}

// The way back: U+E00A less 0xE000 is U+000A again. Text that holds none of the private characters
// U+E000 to U+E01F comes out unchanged, so a file written without the escape reads the same.
QString unescapeControlCharacters(const QString &text)
{
    QString plain = text;
    for (QChar &c : plain)
        if (c.unicode() >= 0xE000 && c.unicode() <= 0xE01F)
            c = QChar(char16_t(c.unicode() - 0xE000));
    return plain;
}

// The reading half of writeStoredText(). A text field has to use both or neither: with the escape
// on one side alone, a tab in a path would come back as U+E009.
QString storedText(QXmlStreamReader &xml)
{
    return unescapeControlCharacters(elementText(xml));
}

void writeStoredText(QXmlStreamWriter &xml, const QString &name, const QString &text)
{
    xml.writeTextElement(name, escapeControlCharacters(text));
}

// Plug-in configuration bytes: every byte is the character of the same code, as older files
// hold all of them, with the control bytes escaped like any other text.
QString encodePluginConfig(const QByteArray &bytes)
{
    // Byte 0xE9 becomes the character U+00E9, and byte 0x0A, which an attribute would not bring
    // back as it was, becomes U+E00A. The result is text that decodePluginConfig() turns into the
    // same bytes.
    return escapeControlCharacters(QString::fromLatin1(bytes));
}

// Takes the escape off and keeps the low eight bits of each character, one byte for one character.
// Characters above U+00FF do not come from encodePluginConfig(); if a file holds one, its upper
// half is dropped and the length still fits.
QByteArray decodePluginConfig(const QString &text)
{
    QByteArray bytes;
    bytes.reserve(text.size());
    for (QChar c : unescapeControlCharacters(text))
        bytes.append(char(c.unicode() & 0xFF));
    return bytes;
}

// Hands each start tag inside the current section (at any depth) to handle, which consumes
// the element when it knows it and returns true; stops at the section's own end tag.
template <typename Handler> bool readSection(QXmlStreamReader &xml, Handler handle)
{
    // Counts the unknown elements that are open around the reader. Inside misc, an unknown element
    // holding render_dpi raises it to 1; render_dpi is handled and read through to its end tag, so
    // it is not counted; the unknown end tag brings it back to 0, and the next end tag is that of
    // misc. This works only if handle leaves the reader on the element's end tag when it returns
    // true, and on the start tag when it returns false.
    int depth = 0;
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (xml.hasError())
            break;
        if (token == QXmlStreamReader::StartElement) {
            if (!handle(xml.name()))
                ++depth; // unknown element: its children are still looked at
        } else if (token == QXmlStreamReader::EndElement) {
            if (depth == 0)
                break;
            --depth;
        }
    }
    // Also false when the file breaks off inside the section, as the reader reports an early end
    // as an error. Fields read before that point keep their new values.
    return !xml.hasError();
}

// The kinds of value the three plain sections hold.
enum class Kind { Bool, BoolNumber, Int, IntPositive, Float, Text, TextNative, TextNonEmpty, Port, Point, Size, Pair, Cores };

// One row of a section's table: the element's name, the way its value is written and the field it
// belongs to. The field is untyped, and readEntry() and writeEntry() cast it by kind alone, so the
// two must agree: Port needs a quint16, Pair a QList<int>, Point a QPoint. The pointer is borrowed
// from the context, and a table must not outlive it.
struct Entry
{
    const char *name;
    Kind kind;
    void *field;
};

// The form chosen for a kind here is the one readEntry() expects, so a change to either function
// needs the same change in the other, and a changed form no longer reads the files already saved.
void writeEntry(QXmlStreamWriter &xml, const Entry &e)
{
    const QString name = QLatin1String(e.name);
    switch (e.kind) {
    case Kind::Bool:
        xml.writeTextElement(name, boolText(*static_cast<bool *>(e.field)));
        break;
    case Kind::BoolNumber:
        xml.writeTextElement(name, *static_cast<bool *>(e.field) ? QStringLiteral("1") : QStringLiteral("0"));
        break;
    case Kind::Int:
    case Kind::Cores:
        xml.writeTextElement(name, QString::number(*static_cast<int *>(e.field)));
        break;
    case Kind::IntPositive:
        // Zero and negative values leave no element at all, and on the next load a missing element
        // leaves the field at its initial value. With render_threads at 0 nothing is written; with
        // 8 the element holds 8.
        if (*static_cast<int *>(e.field) > 0)
            xml.writeTextElement(name, QString::number(*static_cast<int *>(e.field)));
        break;
    case Kind::Float:
        xml.writeTextElement(name, floatText(*static_cast<float *>(e.field)));
        break;
    case Kind::Text:
    case Kind::TextNative:
        writeStoredText(xml, name, *static_cast<QString *>(e.field));
        break;
    case Kind::TextNonEmpty:
        // An empty text is left out in the same way, whereas Kind::Text writes an empty element,
        // which reads back as an empty string and replaces the initial value.
        if (!static_cast<QString *>(e.field)->isEmpty())
            writeStoredText(xml, name, *static_cast<QString *>(e.field));
        break;
    case Kind::Port:
        xml.writeTextElement(name, QString::number(*static_cast<quint16 *>(e.field)));
        break;
    case Kind::Point: {
        const QPoint &p = *static_cast<QPoint *>(e.field);
        // Points, sizes and pairs live in attributes of an element without text, so there is no
        // text for readEntry() to consume and it has to skip to the end tag itself.
        xml.writeEmptyElement(name);
        xml.writeAttribute(QStringLiteral("x"), QString::number(p.x()));
        xml.writeAttribute(QStringLiteral("y"), QString::number(p.y()));
        break;
    }
    case Kind::Size: {
        const QSize &s = *static_cast<QSize *>(e.field);
        xml.writeEmptyElement(name);
        xml.writeAttribute(QStringLiteral("width"), QString::number(s.width()));
        xml.writeAttribute(QStringLiteral("height"), QString::number(s.height()));
        break;
    }
    case Kind::Pair: {
        const QList<int> &sizes = *static_cast<QList<int> *>(e.field);
        xml.writeEmptyElement(name);
        // value() gives 0 for an index the list does not have, so a list of one entry, 200, is
        // written as sz1 200 and sz2 0, and an empty one as two zeros.
        xml.writeAttribute(QStringLiteral("sz1"), QString::number(sizes.value(0)));
        xml.writeAttribute(QStringLiteral("sz2"), QString::number(sizes.value(1)));
        break;
    }
    }
}

// Reads one element into its field and leaves the reader on the end tag, as readSection()
// requires: the text kinds get there through elementText() and return, the attribute kinds through
// the skip at the bottom. Numbers that cannot be parsed become 0, since the conversions report no
// error here.
void readEntry(QXmlStreamReader &xml, const Entry &e)
{
    // Taken before the switch because the reader offers attributes only while it stands on the
    // start tag; reading the text moves it on.
    const QXmlStreamAttributes attributes = xml.attributes();
    // A missing attribute leaves that part of the field as it was, so a point with x alone keeps
    // its old y. An attribute that is there but is no number sets 0.
    auto attribute = [&](const char *name, int &value) {
        if (attributes.hasAttribute(QLatin1String(name)))
            value = attributes.value(QLatin1String(name)).toInt();
    };
    switch (e.kind) {
    case Kind::Bool:
        *static_cast<bool *>(e.field) = elementText(xml) == trueText;
        return;
    case Kind::BoolNumber:
        *static_cast<bool *>(e.field) = elementText(xml).toInt() != 0;
        return;
    case Kind::Int:
    case Kind::IntPositive:
        *static_cast<int *>(e.field) = elementText(xml).toInt();
        return;
    // Bounded on the way in, so the field fits the machine that reads the file: on one with 8
    // threads, a stored 32 gives 8, a stored 2 gives 4, and text that is no number, read as 0,
    // gives 4 as well.
    case Kind::Cores:
        *static_cast<int *>(e.field) =
            PConfigurationContext::boundedCores(elementText(xml).toInt(), QThread::idealThreadCount());
        return;
    case Kind::Float:
        *static_cast<float *>(e.field) = elementText(xml).toFloat();
        return;
    case Kind::Text:
    case Kind::TextNonEmpty:
        *static_cast<QString *>(e.field) = storedText(xml);
        return;
    case Kind::TextNative:
        *static_cast<QString *>(e.field) = QDir::toNativeSeparators(storedText(xml));
        return;
    case Kind::Port:
        // Kept in 16 bits, as the field is.
        *static_cast<quint16 *>(e.field) = quint16(elementText(xml).toULongLong() & 0xFFFF);
        return;
    case Kind::Point: {
        QPoint &p = *static_cast<QPoint *>(e.field);
        attribute("x", p.rx());
        attribute("y", p.ry());
        break;
    }
    case Kind::Size: {
        QSize &s = *static_cast<QSize *>(e.field);
        attribute("width", s.rwidth());
        attribute("height", s.rheight());
        break;
    }
    case Kind::Pair: {
        QList<int> &sizes = *static_cast<QList<int> *>(e.field);
        // The two calls below bind references to the entries 0 and 1, so both must exist first. A
        // list that has two already keeps its values wherever an attribute is missing.
        while (sizes.size() < 2)
            sizes.append(0);
        attribute("sz1", sizes[0]);
        attribute("sz2", sizes[1]);
        break;
    }
    }
    // Reached by Point, Size and Pair only. Without it the element's end tag would still lie
    // ahead, and readSection() would take it for the end of the section.
    xml.skipCurrentElement();
}

// Handles the element when the table knows it.
bool readFromTable(QXmlStreamReader &xml, QStringView name, const QList<Entry> &table)
{
    // Nothing is consumed when no name fits, so the caller can try elements of its own afterwards.
    // Names are compared exactly, with case.
    for (const Entry &e : table)
        if (name == QLatin1String(e.name)) {
            readEntry(xml, e);
            return true;
        }
    return false;
}

// An empty folder stands for the working folder, and the bare name is then a relative path into
// it.
QString joined(const QString &folder, const QString &name)
{
    return folder.isEmpty() ? name : QDir(folder).filePath(name);
}

// Looks in the folder itself before it goes down, so a file near the top of a branch is found
// before one deeper in that branch. The name becomes the full path when the file is found and
// stays untouched when it is not, which lets one variable serve the whole recursion.
bool findFileRecursive(QString &name, const QString &folder, QSet<QString> &visited)
{
    const QDir dir(folder);
    if (dir.exists(name)) {
        name = dir.filePath(name);
        return true;
    }
    // A linked folder that leads back up the tree is searched once only.
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    // The canonical path has all links resolved, so a folder reached through two names counts as
    // one. A link in a/b that points to a resolves to a again, is found in the set, and the
    // recursion ends. The path is empty for a folder that does not exist, which ends the search
    // there too.
    if (canonical.isEmpty() || visited.contains(canonical))
        return false;
    visited.insert(canonical);
    // Hidden folders are searched as well. Leaving out "." and ".." matters: through ".." the
    // search would climb out of the folder it was given. The list is unsorted, so when two sibling
    // folders hold the name, which one is found first depends on the file system.
    const QStringList subfolders = dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Unsorted);
    for (const QString &sub : subfolders)
        if (findFileRecursive(name, dir.filePath(sub), visited))
            return true;
    return false;
}

// A password element carries stored="keychain" in place of the password when the store keeps it.
// The value is compared exactly; an element without it is read as holding the password itself.
const char *const passwordAttribute = "stored";
const char *const passwordInKeychain = "keychain";

} // namespace

// The first entry marked as default decides, and with no mark the first entry of the list does. A
// marked entry without a path falls back to the first entry's path. An empty list gives an empty
// string, which setDefaultFolders() takes as unusable.
QString defaultFolderOf(const QList<LibraryFolderEntry> &list)
{
    if (list.isEmpty())
        return QString();
    for (const LibraryFolderEntry &entry : list)
        if (entry.isDefault)
            return entry.path.isEmpty() ? list.first().path : entry.path;
    return list.first().path;
}

// Begins each search with an empty set of visited folders, so one search does not keep the next
// from looking into the same places.
bool findFileRecursive(QString &name, const QString &folder)
{
    QSet<QString> visited;
    return findFileRecursive(name, folder, visited);
}

// The order of the steps counts. The FTP defaults are set before load() so that the file can
// override them, the file can be chosen only once the resources and program folders are known, and
// the standard folders are added after load() because they go into lists the file left empty.
// Cores start at what the machine has and are bounded again when the file names a number.
PConfigurationContext::PConfigurationContext(int majorVersion)
    : QObject(nullptr), major_version(majorVersion), cores_to_use(QThread::idealThreadCount())
{
    resetFtpSettings();
    program_folder = QCoreApplication::applicationDirPath();

    char fromEnvironment[4096] = {};
    orv_getenv(QStringLiteral("PRISMEL%1").arg(major_version).toLatin1().constData(), fromEnvironment,
               sizeof fromEnvironment);
    QSettings settings(QSettings::UserScope, QStringLiteral("Orvane"),
                       QStringLiteral("Prismel %1").arg(major_version));
    // A lone "." means that no folder is stored, and the environment variable then decides. Any
    // other value is the parent folder and wins over the variable: /data with major version 4
    // gives /data/Prismel 4. The variable, in contrast, names the resources folder itself, without
    // anything added.
    const QString stored = settings.value(QStringLiteral("Resources"), QStringLiteral(".")).toString();
    if (stored != QLatin1String("."))
        resources_folder = stored + QDir::separator() + QStringLiteral("Prismel %1").arg(major_version);
    else
        resources_folder = QString::fromUtf8(fromEnvironment); // empty: the working folder

    plugin_folder = QDir(program_folder).filePath(QStringLiteral("plugins"));
    const QByteArray variable = QStringLiteral("PRISMEL%1").arg(major_version).toLatin1();
    // Concerns the variable only when no folder is stored, as it is not used otherwise. If Qt sees
    // a value and the buffer is still empty, the value is taken not to have fitted: the buffer
    // holds 4095 bytes and the closing zero. An unset or empty variable passes and leads to the
    // working folder.
    if (stored == QLatin1String(".") && !qEnvironmentVariableIsEmpty(variable.constData()) && !*fromEnvironment) {
        // A folder that was named but cannot be taken is no reason to fill the working folder:
        // nothing is read or made anywhere, and the start says why.
        resources_error = QStringLiteral("The resources folder named by %1 is longer than %2 bytes; "
                                         "name a shorter one.")
                              .arg(QString::fromLatin1(variable))
                              .arg(sizeof fromEnvironment - 1);
        // The early return leaves configuration_file without a path, so the destructor must not
        // save.
        save_on_destroy = false;
        qCritical().noquote() << resources_error;
        return;
    }
    resolveConfigurationFile();
    // Asked after the file has been chosen, so a copy just brought over from the program folder
    // counts as found too.
    const bool found = QFileInfo::exists(configuration_file);
    configuration_found = found;
    load();
    // Without a file the preferences are not built yet. The first call of enginePreferences()
    // builds them, with whatever the settings are by then; built here, they would be fixed to the
    // defaults.
    if (found)
        buildEnginePreferences();

    addStandardFolder(material_template_folders, QStringLiteral("MaterialTemplates"));
    addStandardFolder(color_folders, QStringLiteral("Colors"));
    PColorDialog::setGammaCorrection(color_gamma_correction);
}

// Saves, waits and may save again, in that order. The first save can start writes to the store,
// the wait gives the answers time to come in, and an answer that takes over a plain password sets
// plainMovedSinceSave, which calls for the second save. The wait takes place even without a save,
// for writes begun earlier. A context for another major version reads its file but does not write
// it here.
PConfigurationContext::~PConfigurationContext()
{
    if (major_version == 4 && save_on_destroy)
        save();
    waitForPasswordJobs();
    // A password the file held in the clear and the store took meanwhile leaves the file.
    if (major_version == 4 && save_on_destroy && plainMovedSinceSave)
        save();
    // The context owns the record, so a pointer handed out by enginePreferences() is good only as
    // long as the context lives. If nobody asked for the record it is null, which delete accepts.
    delete engine_preferences;
}

QString PConfigurationContext::inResources(const QString &name) const
{
    return joined(resources_folder, name);
}

void PConfigurationContext::resolveConfigurationFile()
{
    const QString name = QStringLiteral("prismel%1.xml").arg(major_version);
    configuration_file = chooseConfigurationFile(inResources(name), QDir(program_folder).filePath(name));
}

// The resources folder comes first. If only the program folder has the file, it is copied over and
// the copy is used; if the copy fails, the program folder's file is read in place and later saves
// go there too. With neither file, the answer is the path in the resources folder, where the first
// save will create it.
QString PConfigurationContext::chooseConfigurationFile(const QString &inResources, const QString &inProgram)
{
    if (QFileInfo::exists(inResources) || !QFileInfo::exists(inProgram))
        return inResources;
    return QFile::copy(inProgram, inResources) ? inResources : inProgram;
}

// Gives an empty list one writable default entry and makes its folder when it is missing; a list
// that holds anything is left alone. mkdir() makes a single level, so the resources folder itself
// must exist already. The entry is added whether or not the folder could be made.
void PConfigurationContext::addStandardFolder(QList<LibraryFolderEntry> &list, const QString &name)
{
    if (!list.isEmpty())
        return;
    const QString path = QDir::toNativeSeparators(inResources(name));
    list.append(LibraryFolderEntry{path, false, true});
    if (!QFileInfo::exists(path))
        QDir(resources_folder.isEmpty() ? QStringLiteral(".") : resources_folder).mkdir(name);
}

// Clears the password in the field only. What the store holds is removed at a later save, when
// writePassword() finds the field empty and the store known to have a value.
void PConfigurationContext::resetFtpSettings()
{
    ftpHost.clear();
    ftpPort = 21;
    ftpRemoteRoot = QStringLiteral("/");
    ftpUsername.clear();
    ftpPassword.clear();
    ftpConfirm = true;
    ftpGenTag = true;
}

// At least four, but not more than the machine has. With 8 threads, 2 gives 4, 6 stays 6 and 16
// gives 8; with 2 threads the result is 2 for any value. Zero and negative values count as less
// than four.
int PConfigurationContext::boundedCores(int value, int idealThreads)
{
    if (value < 4)
        return qMin(4, idealThreads);
    return qMin(value, idealThreads);
}

// Builds the record on the first call and hands out the same one from then on. Its strings and
// numbers are copies, so a setting changed after that does not show in it.
orvRT_preferences *PConfigurationContext::enginePreferences()
{
    if (!engine_preferences)
        buildEnginePreferences();
    return engine_preferences;
}

void PConfigurationContext::buildEnginePreferences()
{
    if (engine_preferences)
        return;
    // The copy is made with malloc() and belongs to the record. One byte more than size() is
    // taken, because QByteArray keeps a closing zero after its data. When memory runs out the
    // field becomes null.
    auto copy = [](const QString &text) {
        const QByteArray utf8 = text.toUtf8();
        char *c = static_cast<char *>(std::malloc(utf8.size() + 1));
        if (c)
            std::memcpy(c, utf8.constData(), utf8.size() + 1);
        return c;
    };
    // The context keeps lists of backplate, texture, environment and material folders, while the
    // record has one path for each; those get the working folder, not an entry of the lists.
    const QString dot = QStringLiteral(".");
    auto *p = new orvRT_preferences;
    p->screenshotsfolder = copy(screenshot);
    p->backplatesfolder = copy(dot);
    p->texturesfolder = copy(dot);
    p->environmentimagesfolder = copy(dot);
    p->bipfilesfolder = copy(scene);
    p->materiallibrariesfolder = copy(dot);
    p->startuphdr = copy(startup_hdr);
    p->networkmaster = copy(network_master);
    p->screenshotnumber = screenshot_number;
    p->pauseafterseconds = pause_after_seconds;
    p->aggressivescheduler = aggressive_scheduler;
    p->renderthreads = render_threads;
    p->width = default_width;
    p->height = default_height;
    p->set_owned_locations(resources_folder.toUtf8().constData(), program_folder.toUtf8().constData());
    p->program_file = copy(QFileInfo(QCoreApplication::applicationFilePath()).fileName());
    engine_preferences = p;
}

// Moves the default mark to the given path and makes that entry writable. With A as default and B
// in the list, B takes the mark and A loses it; for a path C that is not there, both lose it and C
// is appended. Paths are compared as plain text, so a different spelling of the same folder counts
// as another one.
void PConfigurationContext::makeDefaultFolder(QList<LibraryFolderEntry> &list, const QString &path)
{
    bool matched = false;
    for (LibraryFolderEntry &entry : list) {
        if (entry.path == path) {
            entry.readOnly = false;
            entry.isDefault = true;
            matched = true;
        } else {
            entry.isDefault = false;
        }
    }
    if (!matched)
        list.append(LibraryFolderEntry{path, false, true});
}

// The order here is not that of the codes in setDefaultFolders(): Scenes stands second in this
// list but has the code 4 there, so a code cannot serve as an index into it. The nine names are
// the same in both and have to stay so.
QStringList PConfigurationContext::defaultFolderNames()
{
    return {QStringLiteral("Renderings"),   QStringLiteral("Scenes"),       QStringLiteral("Animations"),
            QStringLiteral("Backplates"),   QStringLiteral("Textures"),     QStringLiteral("Environments"),
            QStringLiteral("Materials"),    QStringLiteral("Colors"),       QStringLiteral("MaterialTemplates")};
}

// Puts the standard folder under the resources folder in place of each default folder that is
// unusable, and returns the codes of those standard folders that are not on disk. No folder is
// made here; the setting changes all the same, and the codes tell the caller what is still to be
// made.
QList<int> PConfigurationContext::setDefaultFolders()
{
    // A "." counts as not set, although the working folder does exist as a folder.
    auto unusable = [](const QString &folder) {
        return folder.isEmpty() || folder == QLatin1String(".") || !QFileInfo(folder).isDir();
    };
    QList<int> missing;
    auto replace = [&](const QString &name, int code) {
        const QString folder = QDir::toNativeSeparators(inResources(name));
        if (!QFileInfo(folder).isDir())
            missing.append(code);
        return folder;
    };
    struct Single { QString *field; const char *name; int code; };
    // Single folders are handled before the lists, so the codes come back in this order and not
    // sorted: if Scenes and Backplates are both missing, the result is 4, 1.
    for (const Single &s : {Single{&screenshot, "Renderings", 0}, Single{&scene, "Scenes", 4},
                            Single{&animation, "Animations", 6}})
        if (unusable(*s.field))
            *s.field = replace(QLatin1String(s.name), s.code);

    // For a list only its default folder is judged. The other entries stay, and the standard
    // folder joins them as the new default, or takes the mark if it is in the list already.
    struct Listed { QList<LibraryFolderEntry> *list; const char *name; int code; };
    for (const Listed &l : {Listed{&backplate_folders, "Backplates", 1}, Listed{&texture_folders, "Textures", 2},
                            Listed{&environment_folders, "Environments", 3}, Listed{&material_folders, "Materials", 5},
                            Listed{&color_folders, "Colors", 7},
                            Listed{&material_template_folders, "MaterialTemplates", 8}})
        if (unusable(defaultFolderOf(*l.list)))
            makeDefaultFolder(*l.list, replace(QLatin1String(l.name), l.code));
    return missing;
}

// Drops the folder part and looks for the bare file name in each environment folder and below, in
// list order: /old/place/sky.hdr is looked for as sky.hdr. The first find wins. When nothing is
// found the path comes back as it was given, so an empty result means that an empty path came in.
QString PConfigurationContext::findInFolders(const QString &path) const
{
    const QString name = QFileInfo(path).fileName();
    for (const LibraryFolderEntry &entry : environment_folders) {
        QString found = name;
        if (findFileRecursive(found, entry.path))
            return found;
    }
    return path;
}

// ---- The file --------------------------------------------------------------------------

bool PConfigurationContext::load()
{
    // Meant for a context that still has its initial values. An element the file lacks leaves its
    // field alone, and folders and recent files are appended to their lists, so a second load
    // would add them again.
    QFile file(configuration_file);
    if (!file.open(QIODevice::ReadOnly)) {
        // No file yet is a first start, and the defaults are what it needs; a link that leads
        // nowhere is the user's file gone, and said.
        const QFileInfo info(configuration_file);
        // exists() follows a link and is false when the target is gone, so such a link has to be
        // asked for separately.
        if (info.exists() || info.isSymLink())
            qWarning().noquote() << QStringLiteral("Could not open \"%1\" for reading.").arg(configuration_file);
        return false;
    }
    QXmlStreamReader xml(&file);
    // Sections are recognised by name wherever their start tag turns up and in any order; the root
    // element and its version are not examined. Each section reader returns on its section's end
    // tag, so the loop goes straight on to the next one. Other elements are entered, not skipped.
    while (!xml.atEnd() && !xml.hasError()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        const QStringView name = xml.name();
        if (name == QLatin1String("folders"))
            readFolders(xml);
        else if (name == QLatin1String("userinterface"))
            readUserInterface(xml);
        else if (name == QLatin1String("misc"))
            readMisc(xml);
        else if (name == QLatin1String("network"))
            readNetwork(xml);
        else if (name == QLatin1String("import"))
            readImport(xml);
        else if (name == QLatin1String("plugins"))
            readPlugins(xml);
    }
    // The section readers' results are not used, because an error stays with the reader and is
    // seen here, whichever section it came from.
    const bool failed = xml.hasError();
    file.close();
    if (failed) {
        qWarning().noquote() << QStringLiteral("\"%1\" contains errors. Line %2, column %3: %4.")
                                    .arg(configuration_file)
                                    .arg(xml.lineNumber())
                                    .arg(xml.columnNumber())
                                    .arg(xml.errorString());
        keepDamagedCopy();
        return false;
    }
    // A file that names no animation folder gets the standard one, and the folder is made at once
    // with any missing parents. After a failed load this point is not reached and the field stays
    // as it is.
    if (animation.isEmpty()) {
        animation = QDir::toNativeSeparators(inResources(QStringLiteral("Animations")));
        QDir().mkpath(animation);
    }
    return true;
}

// The next save writes only what was read before the error: the damaged file is copied
// aside first, so that whatever came after the error can still be recovered by hand.
bool PConfigurationContext::keepDamagedCopy()
{
    // Takes the first free name: prismel4.xml.damaged, then prismel4.xml.damaged.2, then .3 and so
    // on, so an earlier copy is not touched. A link whose target is gone counts as a taken name as
    // well, which exists() alone would not notice.
    QString copy = configuration_file + QStringLiteral(".damaged");
    for (int n = 2; QFileInfo::exists(copy) || QFileInfo(copy).isSymLink(); ++n)
        copy = configuration_file + QStringLiteral(".damaged.%1").arg(n);
    if (!QFile::copy(configuration_file, copy)) {
        // From here on save() refuses to write for this context, since the damaged file is the
        // only place that still has the rest of the settings.
        keep_damaged_file = true;
        qWarning().noquote() << QStringLiteral("The damaged \"%1\" could not be copied to \"%2\"; it will not be "
                                               "written over.")
                                    .arg(configuration_file, copy);
        return false;
    }
    qWarning().noquote() << QStringLiteral("The damaged \"%1\" is kept as \"%2\".").arg(configuration_file, copy);
    return true;
}

bool PConfigurationContext::save()
{
    // Comes before anything else, so a refused save starts no write to the credential store
    // either: those begin while the sections are being written.
    if (keep_damaged_file) {
        qWarning().noquote() << QStringLiteral("\"%1\" is damaged and could not be copied aside; it is left as it was.")
                                    .arg(configuration_file);
        return false;
    }
    // Both flags describe the save that starts here. writePassword() raises savingClearPassword
    // while the sections are built, and an answer from the store raises plainMovedSinceSave when
    // the file on disk has become out of date.
    plainMovedSinceSave = false;
    savingClearPassword = false;
    // The whole document is put together in memory before any file is opened. It can then be
    // checked first, and by that time it is known whether a plain password is in it, which decides
    // the permissions below.
    QByteArray document;
    QBuffer buffer(&document);
    buffer.open(QIODevice::WriteOnly);
    QXmlStreamWriter xml(&buffer);
    xml.setAutoFormatting(true);
    xml.setAutoFormattingIndent(4);
    xml.writeStartDocument();
    xml.writeStartElement(QStringLiteral("prismel_configuration"));
    xml.writeAttribute(QStringLiteral("version"), QStringLiteral("%1.%2.%3")
                                                      .arg(PRISMEL_VERSION_MAJOR)
                                                      .arg(PRISMEL_VERSION_MINOR)
                                                      .arg(PRISMEL_VERSION_PATCH));
    writeFolders(xml);
    writeUserInterface(xml);
    writeMisc(xml);
    writeNetwork(xml);
    writeImport(xml);
    writePlugins(xml);
    xml.writeEndElement();
    xml.writeEndDocument();
    // A text with characters XML cannot carry would make the whole file unreadable next time.
    QXmlStreamReader check(document);
    while (!check.atEnd())
        check.readNext();
    if (xml.hasError() || check.hasError()) {
        // The writer drops what it cannot encode without saying what; the check names its error.
        const QString reason = check.hasError() ? check.errorString()
                                                : QStringLiteral("a text holds a character that XML cannot carry");
        qWarning().noquote() << QStringLiteral("The configuration could not be put into XML (%1); \"%2\" is left as it "
                                               "was.")
                                    .arg(reason, configuration_file);
        return false;
    }

    // Written beside the file and renamed over it: a crash or a full disk keeps the old one.
    const QByteArray target = QFile::encodeName(configuration_file);
    // From here the replacement has to be ended on each way out, with an abandon or with a commit.
    orvFile_replace *replace = orv_replace_begin(target.constData());
    if (!replace) {
        qWarning().noquote() << QStringLiteral("Could not open \"%1\" for writing.").arg(configuration_file);
        return false;
    }
    if (savingClearPassword) {
        // Readable by the owner alone before the first byte is in it: the password an older
        // version kept in the clear is no business of the other users of this machine.
        const int temporary = ::open(orv_replace_temporary(replace), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
        // The open fails if the name is a link, and fchmod() works on the file just opened, not on
        // whatever the name may lead to. This second descriptor serves the permissions alone; the
        // document is written through the replacement's own stream.
        if (temporary < 0 || ::fchmod(temporary, S_IRUSR | S_IWUSR) != 0) {
            // Read before close() and the abandon, since either of them may set errno anew.
            const QString reason = QString::fromLocal8Bit(std::strerror(errno));
            if (temporary >= 0)
                ::close(temporary);
            orv_replace_abandon(replace);
            qWarning().noquote() << QStringLiteral("Could not make \"%1\" private: %2; the old file is kept.")
                                        .arg(configuration_file, reason);
            return false;
        }
        ::close(temporary);
    }
    // A short write does not return here: it is reported to the replacement, and the result of the
    // commit below decides for both kinds of failure.
    if (std::fwrite(document.constData(), 1, std::size_t(document.size()), orv_replace_stream(replace)) !=
        std::size_t(document.size()))
        orv_replace_fail(replace, nullptr);
    if (orv_replace_commit(replace) != ORV_OK) {
        // Taken at once after the commit, before other calls can change errno.
        const QString reason = QString::fromLocal8Bit(std::strerror(errno));
        qWarning().noquote()
            << QStringLiteral("Could not write \"%1\": %2; the old file is kept.").arg(configuration_file, reason);
        return false;
    }
    return true;
}

// Reads single folders through the table and library folders into their lists, one element for one
// entry. The last_ paths are of kind Text and keep their separators, while the others are turned
// to the platform's form. The rows are repeated in writeFolders(); one that is missing there would
// be read and then lost at the next save.
bool PConfigurationContext::readFolders(QXmlStreamReader &xml)
{
    const QList<Entry> table = {{"screenshot", Kind::TextNative, &screenshot},
                                {"scene", Kind::TextNative, &scene},
                                {"animation", Kind::TextNative, &animation},
                                {"last_open", Kind::Text, &last_open},
                                {"last_import", Kind::Text, &last_import},
                                {"last_environment", Kind::Text, &last_environment},
                                {"last_backplate", Kind::Text, &last_backplate},
                                {"last_texture", Kind::Text, &last_texture}};
    // These element names, masterial_template_folder among them, are the ones the file uses and
    // must stay the same letter for letter in writeFolders(), or the saved folders are no longer
    // found.
    const QList<QPair<const char *, QList<LibraryFolderEntry> *>> lists = {
        {"material", &material_folders},        {"environmentimage", &environment_folders},
        {"texture", &texture_folders},          {"backplate", &backplate_folders},
        {"color_folder", &color_folders},       {"masterial_template_folder", &material_template_folders}};
    const bool ok = readSection(xml, [&](QStringView name) {
        if (readFromTable(xml, name, table))
            return true;
        for (const auto &[element, list] : lists)
            if (name == QLatin1String(element)) {
                const QXmlStreamAttributes a = xml.attributes();
                LibraryFolderEntry entry;
                // A missing attribute gives an empty value, so an entry without attributes is
                // writable and not the default.
                entry.readOnly = a.value(QLatin1String("readonly")) == trueText;
                entry.isDefault = a.value(QLatin1String("default")) == trueText;
                entry.path = QDir::toNativeSeparators(storedText(xml));
                list->append(entry);
                return true;
            }
        return false;
    });
    // simplified() reduces a path of blanks to nothing, so such entries go along with the empty
    // ones. It runs after the section, when the lists are complete, and also after a section that
    // ended in an error.
    for (const auto &pair : lists)
        pair.second->removeIf([](const LibraryFolderEntry &e) { return e.path.simplified().isEmpty(); });
    return ok;
}

void PConfigurationContext::writeFolders(QXmlStreamWriter &xml)
{
    xml.writeStartElement(QStringLiteral("folders"));
    for (const Entry &e : {Entry{"screenshot", Kind::TextNative, &screenshot}, Entry{"scene", Kind::TextNative, &scene},
                           Entry{"animation", Kind::TextNative, &animation}, Entry{"last_open", Kind::Text, &last_open},
                           Entry{"last_import", Kind::Text, &last_import},
                           Entry{"last_environment", Kind::Text, &last_environment},
                           Entry{"last_backplate", Kind::Text, &last_backplate},
                           Entry{"last_texture", Kind::Text, &last_texture}})
        writeEntry(xml, e);
    const QList<QPair<const char *, const QList<LibraryFolderEntry> *>> lists = {
        {"material", &material_folders},  {"environmentimage", &environment_folders},
        {"texture", &texture_folders},    {"backplate", &backplate_folders},
        {"color_folder", &color_folders}, {"masterial_template_folder", &material_template_folders}};
    // Written in list order, which has a meaning: where no entry is marked as default,
    // defaultFolderOf() takes the first.
    for (const auto &[element, list] : lists)
        for (const LibraryFolderEntry &entry : *list) {
            xml.writeStartElement(QLatin1String(element));
            xml.writeAttribute(QStringLiteral("readonly"), boolText(entry.readOnly));
            xml.writeAttribute(QStringLiteral("default"), boolText(entry.isDefault));
            xml.writeCharacters(escapeControlCharacters(entry.path));
            xml.writeEndElement();
        }
    xml.writeEndElement();
}

// The user interface section in write order; "title" and "recentfile" sit between
// "language" and "space_navigator_major_axis".
static QList<Entry> userInterfaceHead(PConfigurationContext *c)
{
    // The reader joins this table with the tail and does not care about the order; the split is
    // for the writer, which puts the recent files in between. A row added to either table is read
    // and written without further code.
    return {{"default_width", Kind::Int, &c->default_width},
            {"default_height", Kind::Int, &c->default_height},
            {"default_keep_aspect_ratio", Kind::Bool, &c->default_keep_aspect_ratio},
            {"default_lock_resolution", Kind::Bool, &c->default_lock_resolution},
            {"language", Kind::Text, &c->language},
            {"title", Kind::TextNonEmpty, &c->title}};
}

// The rows point into c, which has to outlive the returned list. The kind settles the form in the
// file: positions, sizes and pairs become attributes, the rest text.
static QList<Entry> userInterfaceTail(PConfigurationContext *c)
{
    return {{"space_navigator_major_axis", Kind::Bool, &c->space_navigator_major_axis},
            {"space_navigator_model_mode", Kind::Bool, &c->space_navigator_model_mode},
            {"space_navigator_sensitivity", Kind::Float, &c->space_navigator_sensitivity},
            {"show_advanced_materials", Kind::Bool, &c->show_advanced_materials},
            {"preference_position", Kind::Point, &c->preference_position},
            {"library_position", Kind::Point, &c->library_position},
            {"library_size", Kind::Size, &c->library_size},
            {"show_toolbar", Kind::Bool, &c->show_toolbar},
            {"mainwindow_position", Kind::Point, &c->mainwindow_position},
            {"settings_position", Kind::Point, &c->settings_position},
            {"settings_size", Kind::Size, &c->settings_size},
            {"stylesheet", Kind::Text, &c->stylesheet},
            {"show_opengl_preview", Kind::Bool, &c->show_opengl_preview},
            {"use_slow_object_highlight", Kind::Bool, &c->use_slow_object_highlight},
            {"disable_object_moving", Kind::Bool, &c->disable_object_moving},
            {"material_icon_size", Kind::Int, &c->material_icon_size},
            {"environment_icon_size", Kind::Int, &c->environment_icon_size},
            {"backplate_icon_size", Kind::Int, &c->backplate_icon_size},
            {"texture_icon_size", Kind::Int, &c->texture_icon_size},
            {"screenshot_icon_size", Kind::Int, &c->screenshot_icon_size},
            {"inproject_icon_size", Kind::Int, &c->inproject_icon_size},
            {"color_icon_size", Kind::Int, &c->color_icon_size},
            {"material_library_sizes", Kind::Pair, &c->material_library_sizes},
            {"environment_library_sizes", Kind::Pair, &c->environment_library_sizes},
            {"backplate_library_sizes", Kind::Pair, &c->backplate_library_sizes},
            {"texture_library_sizes", Kind::Pair, &c->texture_library_sizes},
            {"screenshot_library_sizes", Kind::Pair, &c->screenshot_library_sizes},
            {"toolbar_size", Kind::Int, &c->toolbar_size},
            {"toolbar_placement", Kind::Int, &c->toolbar_placement},
            {"toolbar_show_text", Kind::Bool, &c->toolbar_show_text},
            {"stretch_toolbar", Kind::Bool, &c->stretch_toolbar},
            {"auto_toolbar", Kind::Bool, &c->auto_toolbar},
            {"show_welcome_window", Kind::Bool, &c->show_welcome_window},
            {"undo_camera_movements", Kind::Bool, &c->undo_camera_movements},
            {"ignore_material_library_incompatibility", Kind::Bool, &c->ignore_material_library_incompatibility},
            {"background_brightness", Kind::Int, &c->background_brightness},
            {"reverse_scrolling_camera_distance", Kind::Bool, &c->reverse_scrolling_camera_distance},
            {"enable_window_docking", Kind::Bool, &c->enable_window_docking},
            {"enable_slider_compression", Kind::Bool, &c->enable_slider_compression},
            {"filter_state", Kind::Int, &c->filter_state},
            {"enable_headsup_display", Kind::Bool, &c->enable_headsup_display},
            {"enable_coordinate_legend", Kind::Bool, &c->enable_coordinate_legend},
            {"warning_change_scene_hierarchy", Kind::Bool, &c->warning_change_scene_hierarchy},
            {"enable_realtime_submenus", Kind::Bool, &c->enable_realtime_submenus},
            {"show_project_material_view_in_material_edit_tab", Kind::Bool,
             &c->show_project_material_view_in_material_edit_tab}};
}

bool PConfigurationContext::readUserInterface(QXmlStreamReader &xml)
{
    const QList<Entry> table = userInterfaceHead(this) + userInterfaceTail(this);
    return readSection(xml, [&](QStringView name) {
        if (readFromTable(xml, name, table))
            return true;
        if (name != QLatin1String("recentfile"))
            return false;
        // The text is read before the file is looked for, because returning true promises that the
        // element has been consumed. A path whose file is not there is dropped, and the next save
        // then leaves it out too.
        const QString path = storedText(xml);
        if (!path.isEmpty() && QFileInfo::exists(path))
            recent_files.append(QDir::toNativeSeparators(path));
        return true;
    });
}

void PConfigurationContext::writeUserInterface(QXmlStreamWriter &xml)
{
    xml.writeStartElement(QStringLiteral("userinterface"));
    for (const Entry &e : userInterfaceHead(this))
        writeEntry(xml, e);
    // Written in the order of the list, and read back by appending, so the order of the recent
    // files survives.
    for (const QString &file : recent_files)
        writeStoredText(xml, QStringLiteral("recentfile"), file);
    for (const Entry &e : userInterfaceTail(this))
        writeEntry(xml, e);
    xml.writeEndElement();
}

// The misc section in write order up to "experimental", and from "experimental_features"
// up to "ftpPassword", and after it.
static QList<Entry> miscHead(PConfigurationContext *c)
{
    return {{"startup_hdr", Kind::TextNonEmpty, &c->startup_hdr},
            {"network_master", Kind::TextNonEmpty, &c->network_master},
            {"screenshot_number", Kind::Int, &c->screenshot_number},
            {"screenshot_save_camera", Kind::Bool, &c->screenshot_save_camera},
            {"screenshot_prompt_filename", Kind::Bool, &c->screenshot_prompt_filename},
            {"screenshot_format", Kind::Int, &c->screenshot_format},
            {"screenshot_compression", Kind::Int, &c->screenshot_compression},
            {"pause_after_seconds", Kind::Int, &c->pause_after_seconds},
            {"aggressive_scheduler", Kind::Int, &c->aggressive_scheduler},
            {"render_threads", Kind::IntPositive, &c->render_threads},
            {"adjust_aspect_ratio_to_backplate", Kind::Bool, &c->adjust_aspect_ratio_to_backplate},
            {"next_update_check", Kind::Int, &c->next_update_check},
            {"enable_auto_update", Kind::Bool, &c->enable_auto_update},
            {"beta_updates", Kind::IntPositive, &c->beta_updates},
            {"render_dpi", Kind::Int, &c->render_dpi}};
}

static QList<Entry> miscMiddle(PConfigurationContext *c)
{
    return {{"experimental_features", Kind::Bool, &c->experimental_features},
            {"enable_gpu", Kind::Bool, &c->enable_gpu},
            {"old_style_material_paste", Kind::Bool, &c->old_style_material_paste},
            {"max_preview_frames", Kind::Int, &c->max_preview_frames},
            {"max_preview_time", Kind::Float, &c->max_preview_time},
            {"max_preview_mode", Kind::Int, &c->max_preview_mode},
            {"color_gamma_correction", Kind::Bool, &c->color_gamma_correction},
            {"color_library_gamma_correction", Kind::Bool, &c->color_library_gamma_correction},
            {"stereo_mode_enable", Kind::Bool, &c->stereo_mode_enable},
            {"stereo_rendering", Kind::Bool, &c->stereo_rendering},
            {"stereo_eye_distance", Kind::Float, &c->stereo_eye_distance},
            {"ftpHost", Kind::Text, &c->ftpHost},
            {"ftpPort", Kind::Port, &c->ftpPort},
            {"ftpRemoteRoot", Kind::Text, &c->ftpRemoteRoot},
            {"ftpUsername", Kind::Text, &c->ftpUsername}};
}

// cores_to_use is the one row of kind Cores: written as it stands, bounded when it is read.
static QList<Entry> miscTail(PConfigurationContext *c)
{
    return {{"ftpConfirm", Kind::Bool, &c->ftpConfirm},
            {"ftpGenTag", Kind::Bool, &c->ftpGenTag},
            {"material_hdr_image", Kind::Text, &c->material_hdr_image},
            {"show_light_sources", Kind::Bool, &c->show_light_sources},
            {"enable_live_linking", Kind::Bool, &c->enable_live_linking},
            {"use_gloss_instead_of_roughness", Kind::Bool, &c->use_gloss_instead_of_roughness},
            {"icc_color_profile", Kind::Text, &c->icc_color_profile},
            {"enable_color_management", Kind::Bool, &c->enable_color_management},
            {"enable_backup_versions", Kind::Bool, &c->enable_backup_versions},
            {"cores_to_use", Kind::Cores, &c->cores_to_use},
            {"link_duplicate_materials", Kind::Bool, &c->link_duplicate_materials}};
}

bool PConfigurationContext::readMisc(QXmlStreamReader &xml)
{
    // All three parts are joined, as the order matters for writing only. What the table does not
    // hold, the experimental switch and the password, needs more than a plain conversion and is
    // handled by name below.
    const QList<Entry> table = miscHead(this) + miscMiddle(this) + miscTail(this);
    return readSection(xml, [&](QStringView name) {
        if (readFromTable(xml, name, table))
            return true;
        if (name == QLatin1String("experimental")) {
            // On only when the number equals the one the engine gives; any other number, or text
            // that is none, turns it off. writeMisc() leaves the element out while the switch is
            // off.
            experimental = elementText(xml).toInt() == orvRT_experimental_unlock_number();
            return true;
        }
        if (name == QLatin1String("ftpPassword")) {
            readPassword(xml, QStringLiteral("ftpPassword"), ftpPassword);
            return true;
        }
        return false;
    });
}

void PConfigurationContext::writeMisc(QXmlStreamWriter &xml)
{
    xml.writeStartElement(QStringLiteral("misc"));
    for (const Entry &e : miscHead(this))
        writeEntry(xml, e);
    if (experimental)
        xml.writeTextElement(QStringLiteral("experimental"), QString::number(orvRT_experimental_unlock_number()));
    for (const Entry &e : miscMiddle(this))
        writeEntry(xml, e);
    // The element's name serves as the key too, and readMisc() uses the same one. The key leads to
    // the entry in the store and in the password maps, so a changed key would lose track of a
    // password already stored.
    writePassword(xml, QStringLiteral("ftpPassword"), QStringLiteral("ftpPassword"), ftpPassword);
    for (const Entry &e : miscTail(this))
        writeEntry(xml, e);
    xml.writeEndElement();
}

bool PConfigurationContext::readNetwork(QXmlStreamReader &xml)
{
    const QList<Entry> table = {{"proxy_host", Kind::Text, &proxy_host},
                                {"proxy_port", Kind::Int, &proxy_port},
                                {"proxy_type", Kind::Int, &proxy_type},
                                {"proxy_username", Kind::Text, &proxy_username},
                                {"enable_proxy_authentication", Kind::Bool, &enable_proxy_authentication},
                                {"network_queue_location", Kind::TextNative, &network_queue_location}};
    return readSection(xml, [&](QStringView name) {
        if (readFromTable(xml, name, table))
            return true;
        if (name != QLatin1String("proxy_password"))
            return false;
        // Kept under a key of its own, so the proxy and FTP passwords share the functions but not
        // their state.
        readPassword(xml, QStringLiteral("proxy_password"), proxy_password);
        return true;
    });
}

void PConfigurationContext::writeNetwork(QXmlStreamWriter &xml)
{
    xml.writeStartElement(QStringLiteral("network"));
    // The same rows as in readNetwork(), listed again because the password is written in the
    // middle. A new network setting has to be entered in both places.
    for (const Entry &e : {Entry{"proxy_host", Kind::Text, &proxy_host}, Entry{"proxy_port", Kind::Int, &proxy_port},
                           Entry{"proxy_type", Kind::Int, &proxy_type},
                           Entry{"proxy_username", Kind::Text, &proxy_username}})
        writeEntry(xml, e);
    writePassword(xml, QStringLiteral("proxy_password"), QStringLiteral("proxy_password"), proxy_password);
    writeEntry(xml, {"enable_proxy_authentication", Kind::Bool, &enable_proxy_authentication});
    writeEntry(xml, {"network_queue_location", Kind::TextNative, &network_queue_location});
    xml.writeEndElement();
}

// retain_materials and adjust_camera stand in the file as 1 or 0, the other switches as true or
// false. The kinds cannot be swapped freely: Bool reads 1 as false, and BoolNumber reads the word
// true as the number 0, which is false as well.
static QList<Entry> importTable(PConfigurationContext *c)
{
    return {{"up_vector", Kind::Int, &c->up_vector},
            {"step_up_vector", Kind::Int, &c->step_up_vector},
            {"iges_up_vector", Kind::Int, &c->iges_up_vector},
            {"proe_up_vector", Kind::Int, &c->proe_up_vector},
            {"fbx_up_vector", Kind::Int, &c->fbx_up_vector},
            {"dwg_up_vector", Kind::Int, &c->dwg_up_vector},
            {"sketchup_up_vector", Kind::Int, &c->sketchup_up_vector},
            {"rhino_up_vector", Kind::Int, &c->rhino_up_vector},
            {"alias_up_vector", Kind::Int, &c->alias_up_vector},
            {"alias_group_by", Kind::Int, &c->alias_group_by},
            {"obj_group_by", Kind::Int, &c->obj_group_by},
            {"tessellation_quality", Kind::Float, &c->tessellation_quality},
            {"step_tessellation_quality", Kind::Float, &c->step_tessellation_quality},
            {"iges_tessellation_quality", Kind::Float, &c->iges_tessellation_quality},
            {"proe_tessellation_quality", Kind::Float, &c->proe_tessellation_quality},
            {"alias_tessellation_quality", Kind::Float, &c->alias_tessellation_quality},
            {"maya_tessellation_quality", Kind::Float, &c->maya_tessellation_quality},
            {"step_use_old_importer", Kind::Bool, &c->step_use_old_importer},
            {"iges_use_old_importer", Kind::Bool, &c->iges_use_old_importer},
            {"alias_accurate_tessellation", Kind::Bool, &c->alias_accurate_tessellation},
            {"alias_separate_materials", Kind::Bool, &c->alias_separate_materials},
            {"datakit_accurate_tessellation", Kind::Bool, &c->datakit_accurate_tessellation},
            {"center_model", Kind::Bool, &c->center_model},
            {"snap_to_ground", Kind::Bool, &c->snap_to_ground},
            {"sld_use_new_importer", Kind::Bool, &c->sld_use_new_importer},
            {"solidedge_use_new_importer", Kind::Bool, &c->solidedge_use_new_importer},
            {"keep_separate_parts", Kind::Bool, &c->keep_separate_parts},
            {"show_import_settings", Kind::Bool, &c->show_import_settings},
            {"geometry_scale", Kind::Int, &c->geometry_scale},
            {"geometry_unit", Kind::Int, &c->geometry_unit},
            {"import_action", Kind::Int, &c->import_action},
            {"retain_materials", Kind::BoolNumber, &c->retain_materials},
            {"adjust_camera", Kind::BoolNumber, &c->adjust_camera},
            {"obj_compute_normals", Kind::Bool, &c->obj_compute_normals}};
}

bool PConfigurationContext::readImport(QXmlStreamReader &xml)
{
    const QList<Entry> table = importTable(this);
    return readSection(xml, [&](QStringView name) { return readFromTable(xml, name, table); });
}

void PConfigurationContext::writeImport(QXmlStreamWriter &xml)
{
    xml.writeStartElement(QStringLiteral("import"));
    for (const Entry &e : importTable(this))
        writeEntry(xml, e);
    xml.writeEndElement();
}

bool PConfigurationContext::readPlugins(QXmlStreamReader &xml)
{
    // The section replaces the list of known plug-ins instead of adding to it. plugin_config is
    // not cleared, so bytes already there stay for a plug-in whose element brings none.
    plugin_enabled.clear();
    return readSection(xml, [&](QStringView name) {
        if (name != QLatin1String("plugin"))
            return false;
        const QXmlStreamAttributes a = xml.attributes();
        // A plug-in without the attribute counts as enabled; with it, only the word true in any
        // case does, so 1 or an empty value means disabled.
        const bool enabled = !a.hasAttribute(QLatin1String("enabled")) ||
                             a.value(QLatin1String("enabled")).compare(trueText, Qt::CaseInsensitive) == 0;
        const bool hasConfig = a.hasAttribute(QLatin1String("config"));
        const QByteArray config = decodePluginConfig(a.value(QLatin1String("config")).toString());
        const QString plugin = storedText(xml);
        plugin_enabled[plugin] = enabled;
        // An attribute that is there but empty sets empty bytes, while a missing one leaves the
        // entry alone. Decoding gives empty bytes for both, hence the separate question.
        if (hasConfig)
            plugin_config[plugin] = config;
        return true;
    });
}

// plugin_enabled decides which plug-ins are written; a configuration whose plug-in is not in it
// does not reach the file. A plug-in without a configuration gets an empty config attribute,
// because value() returns empty bytes for an unknown key. The name is the element's text and is
// escaped like other texts.
void PConfigurationContext::writePlugins(QXmlStreamWriter &xml)
{
    xml.writeStartElement(QStringLiteral("plugins"));
    for (auto it = plugin_enabled.cbegin(); it != plugin_enabled.cend(); ++it) {
        xml.writeStartElement(QStringLiteral("plugin"));
        xml.writeAttribute(QStringLiteral("enabled"), boolText(it.value()));
        xml.writeAttribute(QStringLiteral("config"), encodePluginConfig(plugin_config.value(it.key())));
        xml.writeCharacters(escapeControlCharacters(it.key()));
        xml.writeEndElement();
    }
    xml.writeEndElement();
}

// ---- Passwords ---------------------------------------------------------------------------

QString PConfigurationContext::keychainService() const
{
    return QStringLiteral("Prismel %1").arg(major_version);
}

// Made on the first read or write and then shared by all passwords. The context is its parent, so
// Qt deletes it along with the context. waitForPasswordJobs() looks at the pointer directly, so
// that leaving the program does not create a store just to wait for it.
PCredentialStore *PConfigurationContext::credentialStore()
{
    if (!credentials)
        credentials = new PCredentialStore(keychainService(), this);
    return credentials;
}

// The store's key of a password: the element's name and the configuration file it belongs to.
QString PConfigurationContext::credentialKey(const QString &key) const
{
    // For example ftpPassword:/data/Prismel 4/prismel4.xml, so two configuration files do not
    // share a password. A file moved to another path looks under another key and does not find the
    // entry made for the old one. The maps in this class use the short key, without the path.
    return key + QLatin1Char(':') + configuration_file;
}

// With the keychain mark the field stays as it is until the store answers. Without it the
// element's text is the password, which is usable at once and is offered to the store later. The
// field has to live as long as the context, because the answer is written into it after this
// function has returned.
void PConfigurationContext::readPassword(QXmlStreamReader &xml, const QString &key, QString &field)
{
    const bool inKeychain = xml.attributes().value(QLatin1String(passwordAttribute)) == QLatin1String(passwordInKeychain);
    // Read in both cases, as the section reader needs the element consumed; for a password kept in
    // the store the text is not used.
    const QString text = elementText(xml);
    if (!inKeychain) {
        // A password kept in plain by an older version: used, and moved out of the file once
        // the store has it.
        field = text;
        // The file holds this password in plain, so it is not known to be in the store. A leftover
        // entry with the same value would make writePassword() write the mark and drop the plain
        // copy.
        storedPasswords.remove(key);
        if (!text.isEmpty()) {
            // Remembering the text lets writePassword() tell a password that is still the file's
            // own from one that was changed since.
            plainPasswords[key] = text;
            // Offered to the store once the event loop runs, not first at exit: where there is
            // none, the user hears of it while a window can still say so.
            QTimer::singleShot(0, this, [this, key, text] {
                if (plainPasswords.value(key) != text)
                    return; // changed or already saved meanwhile
                if (PCredentialStore::available())
                    storePassword(key, text);
                else
                    sayCannotKeep();
            });
        } else {
            plainPasswords.remove(key);
        }
        return;
    }
    plainPasswords.remove(key);
    fetchPassword(key, &field);
}

// The branches are tried in order and the first that fits decides what the element holds. A
// password read in plain goes back in plain at first while the store is asked to take it; once the
// store has confirmed, storedPasswords has the same value and the next save writes only the mark.
// A password the user has changed differs from both maps, gets the mark at once where there is a
// store, and is not written in plain in any case.
void PConfigurationContext::writePassword(QXmlStreamWriter &xml, const QString &element, const QString &key,
                                          const QString &field)
{
    xml.writeStartElement(element);
    // The field must not be empty, because value() gives an empty string for an unknown key and an
    // empty field would then pass for a password from the file.
    const bool plain = !field.isEmpty() && plainPasswords.value(key) == field;
    if (!plain)
        plainPasswords.remove(key); // changed or cleared by the user
    // Asked first because the field is normally still empty at this point. Without this branch the
    // element would be written without the mark, and the next start would read it as an empty
    // password and not ask the store.
    if (readPending.value(key)) {
        // Not fetched yet: the store keeps what it has.
        xml.writeAttribute(QLatin1String(passwordAttribute), QLatin1String(passwordInKeychain));
    } else if (!field.isEmpty() && storedPasswords.contains(key) && storedPasswords.value(key) == field) {
        // The store has it.
        xml.writeAttribute(QLatin1String(passwordAttribute), QLatin1String(passwordInKeychain));
    } else if (plain) {
        // Left in the file as the file had it until a store has taken it: dropped earlier, it
        // would be lost on a machine without a store.
        xml.writeCharacters(field);
        // Tells save() to restrict the new file to its owner before the document is written into
        // it.
        savingClearPassword = true;
        if (PCredentialStore::available())
            storePassword(key, field);
        else
            sayCannotKeep();
    } else if (!field.isEmpty() && PCredentialStore::available()) {
        // The mark is written before the store has answered. Should the store fail, the answer
        // arrives in storePassword(), which tells the user.
        xml.writeAttribute(QLatin1String(passwordAttribute), QLatin1String(passwordInKeychain));
        storePassword(key, field);
    } else if (!field.isEmpty()) {
        // No store: the password lives for this run only, and the user hears of it once.
        storePassword(key, field);
        sayCannotKeep();
    } else if (!storedPasswords.value(key).isEmpty()) {
        // Asked of the store only when it is known to hold something; a password that was empty
        // all along causes no request.
        storePassword(key, QString()); // cleared by the user: remove it from the store too
    }
    xml.writeEndElement();
}

// However many passwords and saves run into the missing store, the signal goes out once in the
// life of the context.
void PConfigurationContext::sayCannotKeep()
{
    if (cannotKeepSaid)
        return;
    // Set before the signal, so a receiver that starts another save does not bring the signal
    // about again.
    cannotKeepSaid = true;
    emit passwordsCannotBeKept();
}

// Starts the read and returns; the field is filled when the answer arrives. The pointer is kept
// until then, so it must point to a member of the context and not to a local variable. Without a
// store nothing is started and the field is left alone.
void PConfigurationContext::fetchPassword(const QString &key, QString *field)
{
    if (!PCredentialStore::available())
        return;
    // The answer comes later through the event loop: start-up never waits for the store.
    readPending[key] = true;
    // Counts the open reads of all passwords together, while readPending tells for which key one
    // is open.
    ++pendingReads;
    credentialStore()->read(credentialKey(key), this,
                            [this, key, field](PCredentialStore::Status status, const QString &password,
                                               const QString &error) {
                                // Removed whatever the answer is. If it stayed after a failure,
                                // writePassword() would go on treating the password as not yet
                                // fetched and ignore one typed since.
                                readPending.remove(key);
                                --pendingReads;
                                if (status == PCredentialStore::Ok) {
                                    // Notes what the store holds even if the field has another
                                    // value by now. writePassword() then sees that the two differ
                                    // and sends the typed password to the store.
                                    storedPasswords[key] = password;
                                    if (field->isEmpty()) // a password typed meanwhile wins
                                        *field = password;
                                } else if (status == PCredentialStore::NoStore) {
                                    // The file says the store has it, but there is none.
                                    sayCannotKeep();
                                } else {
                                    qWarning().noquote()
                                        << QStringLiteral("The %1 could not be read from the credential store: %2")
                                               .arg(key, error);
                                }
                            });
}

void PConfigurationContext::storePassword(const QString &key, const QString &value)
{
    // What the store holds is known once it has answered.
    storedPasswords.remove(key);
    // Key and value are captured as copies, so the answer speaks of the password that was sent,
    // even if the field has changed in the meantime. Until it comes, storedPasswords has no entry,
    // and a save in between does not take the password as stored.
    credentialStore()->write(credentialKey(key), value, this,
                             [this, key, value](PCredentialStore::Status status, const QString &error) {
                                 if (status == PCredentialStore::Ok) {
                                     storedPasswords[key] = value;
                                     // Taken: the next save leaves the plain copy out.
                                     if (plainPasswords.value(key) == value && !value.isEmpty()) {
                                         // Only if the plain password is still the one that was
                                         // sent; a different one read from the file since then
                                         // stays until the store has taken that one.
                                         plainPasswords.remove(key);
                                         // The file on disk still has the plain copy, so the
                                         // destructor has a reason to save once more.
                                         plainMovedSinceSave = true;
                                     }
                                     return;
                                 }
                                 // An empty value stands for removing the password. If that fails
                                 // there is nothing the user would miss after a restart, so it
                                 // goes to the log at most.
                                 if (!value.isEmpty())
                                     sayCannotKeep();
                                 if (status != PCredentialStore::NoStore)
                                     qWarning().noquote()
                                         << QStringLiteral("The %1 is not stored: the credential store failed (%2).")
                                                .arg(key, error);
                             });
}

// Called between the two saves of the destructor. Without a store object no read or write has been
// started in this run, and there is nothing to wait for.
void PConfigurationContext::waitForPasswordJobs()
{
    // A password written at exit must reach the store; a store that never answers costs
    // three seconds at most.
    if (credentials)
        credentials->waitForWrites(3000);
}
