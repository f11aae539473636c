// Bringing material files into the library: old multi-material files split by the migration,
// and material packages written from library items and read back with their collisions.
#include "library_fixture.h"

#include "../common/screenshot.h"
#include "../scene_camera/scene_fixture.h"
#include "PConfigurationContext.h"
#include "PImageCompareDialog.h"
#include "PModalDialogs.h"
#include "engine/orvRT_api.h"
#include "engine/orvRT_material_file.h"
#include "libs/utility/Zip.h"
#include "library/PMaterialLibrary.h"
#include "library/PMaterialLibraryItem.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QDirIterator>
#include <QImage>
#include <QStandardPaths>
#include <QDialogButtonBox>
#include <QSignalSpy>
#include <QScopeGuard>
#include <QXmlStreamReader>

#include <memory>

namespace {

// Builds the text of an old material file: a header line with the given version, then one
// definition per name, all with the same body. The names go in as raw bytes, so a Latin-1 name
// keeps its encoding. With "2" and {"Brass"} the definition starts #define material "Brass" 0 and
// the header reads //--orv:mat:2--.
QByteArray oldMaterials(const QByteArray &version, const QList<QByteArray> &names)
{
    // The comment line belongs to no definition. The split files compared byte for byte in the
    // tests go straight from the header to the definition, so this line must not turn up in them.
    QByteArray text = "//--orv:mat:" + version + "--\n// a comment\n";
    for (const QByteArray &name : names)
        text += "#define material \"" + name + "\" 0 {\n  shader #1\n}\n";
    return text;
}

// Record of the dialogs a test run asked for. script() keeps a reference to it, so it has to live
// at least as long as the library calls that can open dialogs.
struct Asked
{
    QList<PModalDialogs::Request> requests;
    // Keeps the order in which the dialogs came up, so a test can compare the whole list and
    // notice an extra message as well as a missing one.
    QStringList texts(PModalDialogs::Kind kind) const
    {
        QStringList out;
        for (const PModalDialogs::Request &r : requests)
            if (r.kind == kind)
                out << r.text;
        return out;
    }
};

// The manifest's elements as "Name=text" in document order, the Bundle with its count.
QStringList manifestOf(const QByteArray &xml)
{
    QStringList out;
    QXmlStreamReader reader(xml);
    // A parse error also makes atEnd() true, so broken or empty XML ends the loop and returns the
    // elements read until then. readElementText() moves past the closing tag, so the loop goes on
    // with the next sibling.
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        const QString name = reader.name().toString();
        if (name == "Bundle")
            out << "Bundle=" + reader.attributes().value("totalItems").toString();
        else if (name == "Material" || name == "Texture")
            out << name + "=" + reader.readElementText();
        else
            out << name;
    }
    return out;
}

// Reads one archive entry by extracting it into the scratch folder, which the callers create
// beforehand. An entry that cannot be extracted gives a null array, which manifestOf() turns into
// an empty list.
QByteArray entryOf(const QString &archive, const QString &name, const QString &scratch)
{
    Zip zip(archive, false, false);
    if (!zip.extractFile(name, scratch, true, true))
        return QByteArray();
    const QByteArray bytes = readBytes(QDir(scratch).filePath(name));
    // Without this the extracted copy would stay behind, and a later call for the same name could
    // find old bytes in the scratch folder.
    QFile::remove(QDir(scratch).filePath(name));
    return bytes;
}

} // namespace

// Tests of migration, export and import against a running engine. The engine is started once for
// the class, while folders, configuration and dialog script are set up anew around each test and
// data row. Dialogs are answered by script(), so no test waits for a user.
class TestMaterialExchange : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void migrate_data();
    void migrate();
    void migrateAgainNeverReplaces();
    void exportWithoutTextures();
    void exportStoresEachTextureOnce();
    void roundTripWithTextures();
    void exportKeepsOldPackageOnFailure_data();
    void exportKeepsOldPackageOnFailure();
    void importRoundTripAndCollisions();
    void importRefusesBrokenPackages_data();
    void importRefusesBrokenPackages();

private:
    void script(Asked &asked, std::function<void(const PModalDialogs::Request &, PModalDialogs::Answer &)> extra = {});
    bool writeLibraryFile(const QString &path, const QString &name, const QStringList &textureFiles = {});
    QList<PAbstractLibraryItem *> loadedItems(PMaterialLibrary &library, const QStringList &names);
    QString makePackage(const QString &path, const QByteArray &manifest, const QMap<QString, QByteArray> &entries);

    // Shared by all tests, so materials the engine has taken in during one test can still be there
    // in the next. Tests that depend on loaded names need names of their own.
    SceneFixture fixture;
    // Lives as long as the test object, unlike home, so the seed files the engine has read stay on
    // disk between tests. A seed is named after its material, and writing the same name again
    // replaces it.
    QTemporaryDir seeds;
    // Held by pointer so that init() can put a new folder in its place and cleanup() can delete
    // the old one with its contents.
    std::unique_ptr<QTemporaryDir> home;
    // Paths inside home, set by init() and of no use once cleanup() has run.
    QString materials, textures;
};

void TestMaterialExchange::initTestCase()
{
    // A failed check here makes Qt Test skip the test functions, so they can use fixture.rc and
    // fixture.hub without checking them again.
    QVERIFY(fixture.prepare());
    QVERIFY(fixture.start());
    QVERIFY(fixture.rc->materialsApi);
}

void TestMaterialExchange::cleanupTestCase()
{
    fixture.stop();
}

// Qt Test calls this before each test function and again before each data row, so a row never sees
// files left by the row before it.
void TestMaterialExchange::init()
{
    home = std::make_unique<QTemporaryDir>();
    materials = home->filePath("materials");
    textures = home->filePath("textures");
    QDir().mkpath(materials);
    QDir().mkpath(textures);
    // The configuration belongs to the shared fixture and outlives a test. Setting both folder
    // lists here also undoes roundTripWithTextures(), which points them at a second pair of
    // folders.
    fixture.hub->configuration->material_folders = {LibraryFolderEntry{materials, false, true}};
    fixture.hub->configuration->texture_folders = {LibraryFolderEntry{textures, false, true}};
    fixture.hub->configuration->ignore_material_library_incompatibility = true;
}

void TestMaterialExchange::cleanup()
{
    // The script holds a reference to the Asked object of the test that has just returned, so it
    // must be gone before another dialog can call it.
    PModalDialogs::setScript({});
    home.reset();
}

// Installs the answer to all dialogs until the next call or cleanup(). A request is recorded first
// and then shown to extra, which may change the answer. Calling it again with the same Asked
// replaces the script but keeps the requests recorded so far.
void TestMaterialExchange::script(Asked &asked,
                                  std::function<void(const PModalDialogs::Request &, PModalDialogs::Answer &)> extra)
{
    // asked is captured by reference so the test sees the requests, but extra is copied because
    // the parameter is gone once this method returns.
    PModalDialogs::setScript([&asked, extra](const PModalDialogs::Request &request) {
        asked.requests << request;
        PModalDialogs::Answer answer;
        // Refusing is the default, so a dialog the test did not plan for counts as cancelled and
        // still shows up in asked.
        answer.accepted = false;
        if (extra)
            extra(request, answer);
        return answer;
    });
}

// A library material file written by the engine. With texture files, the first is the
// diffuse colour and the second a bump map.
bool TestMaterialExchange::writeLibraryFile(const QString &path, const QString &name, const QStringList &textureFiles)
{
    // The text written by hand is only the engine's input. What ends up at path is the engine's
    // own output for that material.
    const QString seed = seeds.filePath(name + "-seed.mtl");
    const auto texture = [](const char *kind, const QString &file) {
        return "  #define shader \"\" \"" + QByteArray(kind) + "\" {\n    \"texture\" text \"" + file.toUtf8() +
               "\"\n  }\n";
    };
    // Shaders are referred to by their position, counted from 1, and the variable shader must name
    // the last one. No texture gives metal as #1. One texture gives the texture as #1 and the
    // advanced shader as #2. Two textures add the bump texture as #3 and the bump map as #4.
    QByteArray shaders = "  #define shader \"\" \"orv_metal\" {\n  }\n";
    int shader = 1;
    if (!textureFiles.isEmpty()) {
        // An assignment, not an append: the metal shader has to go, or the texture would become #2
        // and the attachment to #1 would point at the metal.
        shaders = texture("texture_rgb", textureFiles[0]) +
                  "  #define shader \"\" \"orv_advanced\" {\n    \"diffuse\" rgb 0.5 0.5 0.5\n    attach \"diffuse\" #1\n  }\n";
        shader = 2;
    }
    if (textureFiles.size() > 1) {
        // The fixed references #3 and #2 hold because the block above has already put exactly two
        // shaders in front. This block cannot stand without it.
        shaders += texture("texture_bumpmap_normal", textureFiles[1]) +
                   "  #define shader \"\" \"orv_bumpmap\" {\n    \"bumpmap\" ref #3\n    \"shader\" ref #2\n  }\n";
        shader = 4;
    }
    const QByteArray text = "//--orv:mat:4--\n#define material \"" + name.toUtf8() + "\" 0 {\n" + shaders +
                            "  shader #" + QByteArray::number(shader) + "\n}\n";
    if (!writeBytes(seed, text))
        return false;
    orvRT_api *general = fixture.rc->generalApi;
    orvRT_material_file *file = general->read_material_file(seed.toUtf8().constData());
    // A seed the engine cannot read, or one with no material in it, ends here as a failed write,
    // before file->first is followed.
    if (!file || !file->first)
        return false;
    // The array below points into this buffer, so the converted name needs a variable that lives
    // until the write call is over.
    const QByteArray utf8 = name.toUtf8();
    const char *const names[] = {utf8.constData()};
    // Runs parallel to names: entry 0 of one belongs to entry 0 of the other, and the count passed
    // below is 1 for both.
    orvMaterial *const list[] = {file->first->material};
    return general->write_material_file(path.toUtf8().constData(), 3, names, list, 1, nullptr, 0);
}

// The library's items of those names, in that order, once its update has read them all.
QList<PAbstractLibraryItem *> TestMaterialExchange::loadedItems(PMaterialLibrary &library, const QStringList &names)
{
    library.startUpdate();
    library.loadLibrary();
    QList<PAbstractLibraryItem *> items;
    // On a timeout the list comes back empty, so the callers' checks on its size fail there and
    // not later in the export.
    if (!QTest::qWaitFor([&] { return library.updateFinished(); }, 60000 * PRISMEL_TEST_TIME_SCALE))
        return items;
    // The outer loop runs over the names, which makes the result follow the caller's order
    // whatever order allItems() has. The export tests rely on this when they compare entry lists.
    // A name without an item adds nothing, and two items of one name would both be added.
    for (const QString &name : names)
        for (PAbstractLibraryItem *item : library.allItems())
            if (item->name() == name)
                items << item;
    return items;
}

// Writes a package by hand, so that a test can store manifests and entry names that an export
// would not produce. The manifest goes in last, after the entries in the key order of the map.
QString TestMaterialExchange::makePackage(const QString &path, const QByteArray &manifest,
                                          const QMap<QString, QByteArray> &entries)
{
    // The stage folder carries the package's file name, so two packages made in one test, such as
    // Bad.pmp and After.pmp, do not mix their files.
    const QString stage = home->filePath("stage-" + QFileInfo(path).fileName());
    QDir().mkpath(stage);
    Zip zip(path, false, false);
    zip.setComment("PRISMEL.MATERIAL.PACKAGE");
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        // "folder/name" becomes an entry inside that folder.
        const QString folder = it.key().section('/', 0, -2);
        // The staged file takes just the last part of the key. "a/b" is staged as "b" and added to
        // folder "a", while "a.mtl" has an empty folder and lands at the top of the archive.
        const QString file = QDir(stage).filePath(it.key().section('/', -1));
        writeBytes(file, it.value());
        zip.addFile(file, folder);
    }
    // Null and empty differ here: a null manifest leaves Configuration.xml out of the archive,
    // while an empty one would still be stored as an empty file.
    if (!manifest.isNull()) {
        writeBytes(QDir(stage).filePath("Configuration.xml"), manifest);
        zip.addFile(QDir(stage).filePath("Configuration.xml"), QString());
    }
    // The archive has to be closed before the path is handed back, because callers import the file
    // or cut it in half right away.
    zip.close();
    return path;
}

void TestMaterialExchange::migrate_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("withTarget");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QStringList>("files");   // relative to the destination
    QTest::addColumn<QString>("warning");     // start of the one warning, empty for none

    // The definition is called Kept, yet the rows expect Old.v.mtl: a file of this version is
    // copied whole under its own name and not split by material.
    const QByteArray v3 = "//--orv:mat:3--\n#define material \"Kept\" 0 {\n}\n";
    QTest::newRow("current version into Migrated") << v3 << false << true << QStringList{"Old.v.mtl"} << QString();
    QTest::newRow("current version into the target") << v3 << true << true << QStringList{"Old.v.mtl"} << QString();
    QTest::newRow("one material") << oldMaterials("2", {"Brass"}) << false << true << QStringList{"Brass.mtl"}
                                  << QString();
    // Several definitions go into a sub-folder named after the source up to its first dot, so
    // Old.v.mtl gives Old. The expected files are in alphabetical order because migrate() sorts
    // what it finds.
    QTest::newRow("three materials into a sub-folder")
        << oldMaterials("1", {"Red", "Green", "Blue"}) << true << true
        << QStringList{"Old/Blue.mtl", "Old/Green.mtl", "Old/Red.mtl"} << QString();
    QTest::newRow("version 4") << oldMaterials("4", {"A"}) << false << false << QStringList{}
                               << "This is not a valid material file: \n ";
    QTest::newRow("version 0") << oldMaterials("0", {"A"}) << true << false << QStringList{}
                               << "This is not a valid material file: \n ";
    // A false result with an empty warning is a case of its own: migrate() then expects the
    // complete message about missing definitions, which contains the source path and so cannot be
    // written in this table.
    QTest::newRow("no definitions") << QByteArray("//--orv:mat:2--\n// nothing\n") << false << false
                                    << QStringList{} << QString();
    // Two definitions but one file, and that file is still in the sub-folder. The skipped name
    // therefore counts when the place is chosen.
    QTest::newRow("slash in a name is skipped") << oldMaterials("2", {"a/b", "Fine"}) << true << true
                                                << QStringList{"Old/Fine.mtl"} << QString();
}

void TestMaterialExchange::migrate()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, withTarget);
    QFETCH(bool, result);
    QFETCH(QStringList, files);
    QFETCH(QString, warning);

    const QString source = home->filePath("Old.v.mtl");
    QVERIFY(writeBytes(source, content));
    const QString targetPath = home->filePath("target");
    QDir().mkpath(targetPath);
    PLibraryFolder target(targetPath, false, false);
    PMaterialLibrary library({new PLibraryFolder(materials, false, false)}, "*.mtl");
    Asked asked;
    script(asked);

    QCOMPARE(library.migrateMaterialFile(source, nullptr, withTarget ? &target : nullptr), result);

    // Without a target the files go into Migrated below the library's folder. With one they go
    // straight into the target.
    const QString destination = withTarget ? targetPath : materials + "/Migrated";
    QStringList found;
    // Iterating over a folder that does not exist finds nothing, so the rows without files pass
    // whether or not the destination was created.
    QDirIterator it(destination, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        found << QDir(destination).relativeFilePath(it.next());
    // The iterator promises no order, so the list is sorted before it is compared.
    found.sort();
    QCOMPARE(found, files);
    QCOMPARE(readBytes(source), content);
    const QStringList warnings = asked.texts(PModalDialogs::Message);
    if (!result) {
        QCOMPARE(warnings.size(), 1);
        if (!warning.isEmpty())
            QVERIFY2(warnings.first().startsWith(warning), qPrintable(warnings.first()));
        else
            QCOMPARE(warnings.first(), source + " does not contain any material definitions.");
    }
    if (content.startsWith("//--orv:mat:3--") && result)
        QCOMPARE(readBytes(QDir(destination).filePath("Old.v.mtl")), content);
    // A split file holds the old version line and its own definition, byte for byte.
    if (files.contains("Old/Green.mtl"))
        QCOMPARE(readBytes(destination + "/Old/Green.mtl"),
                 QByteArray("//--orv:mat:1--\n#define material \"Green\" 0 {\n  shader #1\n}\n"));
    if (content.startsWith("//--orv:mat:3--") && result) {
        // The name is taken now: nothing is copied over it.
        QCOMPARE(library.migrateMaterialFile(source, nullptr, withTarget ? &target : nullptr), false);
    }
}

void TestMaterialExchange::migrateAgainNeverReplaces()
{
    // The last byte is an e with an acute accent in Latin-1 and is not valid UTF-8 by itself. The
    // file name must come out as the decoded letter, while the definition inside the file keeps
    // the raw byte.
    const QByteArray name = "Caf\xe9";
    const QByteArray content = oldMaterials("2", {name});
    const QString source = home->filePath("Latin.mtl");
    QVERIFY(writeBytes(source, content));
    PMaterialLibrary library({new PLibraryFolder(materials, false, false)}, "*.mtl");
    Asked asked;
    script(asked);

    QVERIFY(library.migrateMaterialFile(source, nullptr, nullptr));
    // The name is taken by the first call, so this one succeeds under the next free name, with "
    // 2" before the extension.
    QVERIFY(library.migrateMaterialFile(source, nullptr, nullptr));

    const QString first = materials + "/Migrated/" + QString::fromLatin1(name) + ".mtl";
    const QString second = materials + "/Migrated/" + QString::fromLatin1(name) + " 2.mtl";
    const QByteArray expected = "//--orv:mat:2--\n#define material \"" + name + "\" 0 {\n  shader #1\n}\n";
    QVERIFY(QFileInfo::exists(second));
    // The library rewrote the first one as version 3 after its thumbnail; the raw split is
    // only comparable in the second before that, so compare the second's definition bytes
    // from a migration into a plain folder.
    const QString plainPath = home->filePath("plain");
    QDir().mkpath(plainPath);
    PLibraryFolder plain(plainPath, false, false);
    // The plain folder is empty, so the name is free again and the file gets no number.
    QVERIFY(library.migrateMaterialFile(source, nullptr, &plain));
    QCOMPARE(readBytes(plainPath + "/" + QString::fromLatin1(name) + ".mtl"), expected);
    QVERIFY(QFileInfo::exists(first));
    QCOMPARE(readBytes(source), content);
    const QStringList notices = asked.texts(PModalDialogs::Message);
    // Three migrations ran but one message is expected, the one from the second run, naming the
    // file that had to be given another name.
    QCOMPARE(notices.size(), 1);
    QVERIFY2(notices.first().contains(QDir::toNativeSeparators(second)), qPrintable(notices.first()));
}

void TestMaterialExchange::exportWithoutTextures()
{
    QVERIFY(writeLibraryFile(materials + "/Alpha.mtl", "Alpha"));
    QDir().mkpath(materials + "/sub");
    // The file name repeats while the material name differs. Items are picked by material name,
    // but the package names its entries after the files, so Alpha.mtl has to appear twice.
    QVERIFY(writeLibraryFile(materials + "/sub/Alpha.mtl", "Alpha2"));
    QVERIFY(writeLibraryFile(materials + "/Beta.mtl", "Beta"));
    PMaterialLibrary library({new PLibraryFolder(materials, false, false)}, "*.mtl");
    library.startUpdate();
    library.loadLibrary();
    QTRY_VERIFY_WITH_TIMEOUT(library.updateFinished(), 60000 * PRISMEL_TEST_TIME_SCALE);
    QList<PAbstractLibraryItem *> items;
    for (const char *name : {"Alpha", "Alpha2", "Beta"})
        for (PAbstractLibraryItem *item : library.allItems())
            if (item->name() == name)
                items << item;
    QCOMPARE(items.size(), 3);

    const QString package = home->filePath("out.pmp");
    // Kept to check at the end that the export leaves the process in the folder it started in.
    const QString cwd = QDir::currentPath();
    // A private system temporary folder, so that others' files do not count.
    const QString temp = home->filePath("tmp");
    QDir().mkpath(temp);
    const QByteArray oldTemp = qgetenv("TMPDIR");
    qputenv("TMPDIR", temp.toLocal8Bit());
    // The checks below return from the function when they fail, so the old value is restored by a
    // guard and not by a last line that might be skipped.
    const auto restore = qScopeGuard([&] { qputenv("TMPDIR", oldTemp); });
    // Makes sure that Qt really uses the private folder. Otherwise finding it empty at the end
    // would prove nothing.
    QCOMPARE(QDir::tempPath(), temp);
    Asked asked;
    script(asked, [&](const PModalDialogs::Request &request, PModalDialogs::Answer &answer) {
        if (request.kind == PModalDialogs::SaveFile) {
            answer.accepted = true;
            answer.text = package;
        }
    });
    QVERIFY(library.exportItems(items, nullptr));

    QCOMPARE(asked.requests.first().kind, PModalDialogs::SaveFile);
    QCOMPARE(asked.requests.first().value, QStandardPaths::writableLocation(QStandardPaths::DesktopLocation));
    QCOMPARE(asked.texts(PModalDialogs::Message), QStringList());
    const QString scratch = home->filePath("scratch");
    QDir().mkpath(scratch);
    // The bundle counts 3 for the three materials and leaves the manifest itself out, though the
    // archive holds four entries. With no textures to store, there is no Textures element either.
    QCOMPARE(manifestOf(entryOf(package, "Configuration.xml", scratch)),
             (QStringList{"Bundle=3", "Materials", "Material=Alpha.mtl", "Material=Alpha.mtl", "Material=Beta.mtl"}));
    Zip zip(package, false, false);
    QStringList names;
    for (const ZipEntryInfo &entry : zip.entries())
        names << entry.name;
    QCOMPARE(names, (QStringList{"Alpha.mtl", "Alpha.mtl", "Beta.mtl", "Configuration.xml"}));
    // Beta is the one to compare, because its entry name is unique in the archive.
    QCOMPARE(entryOf(package, "Beta.mtl", scratch), readBytes(materials + "/Beta.mtl"));
    QCOMPARE(QDir::currentPath(), cwd);
    // Hidden entries are included, so a leftover work folder with a dot name would be found too.
    QCOMPARE(QDir(temp).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
}

namespace {
// Saves a real PNG of one colour. Files of different colours differ in their bytes, which lets a
// test tell two stored textures apart.
bool writePicture(const QString &path, QRgb colour)
{
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(colour);
    return image.save(path, "PNG");
}

// Lists the names in archive order with duplicates kept and the manifest included, so one
// comparison covers content, order and count.
QStringList entriesOf(const QString &archive)
{
    Zip zip(archive, false, false);
    QStringList names;
    for (const ZipEntryInfo &entry : zip.entries())
        names << entry.name;
    return names;
}
} // namespace

void TestMaterialExchange::exportStoresEachTextureOnce()
{
    const QString grain = textures + "/grain.png", bark = textures + "/bark.png";
    QVERIFY(writePicture(grain, qRgb(200, 120, 40)));
    QVERIFY(writePicture(bark, qRgb(60, 40, 20)));
    QVERIFY(writeLibraryFile(materials + "/Oak.mtl", "Oak", {grain}));
    QVERIFY(writeLibraryFile(materials + "/Pine.mtl", "Pine", {grain}));
    // Birch brings one new texture and one that Oak has already stored, so only bark.png may
    // follow it in the archive.
    QVERIFY(writeLibraryFile(materials + "/Birch.mtl", "Birch", {bark, grain}));
    QVERIFY(writeLibraryFile(materials + "/Lost.mtl", "Lost", {"/nonexistent-prismel-folder/lost.png"}));
    PMaterialLibrary library({new PLibraryFolder(materials, false, false)}, "*.mtl");
    const QList<PAbstractLibraryItem *> items = loadedItems(library, {"Oak", "Pine", "Birch", "Lost"});
    QCOMPARE(items.size(), 4);

    const QString package = home->filePath("woods.pmp");
    Asked asked;
    script(asked, [&](const PModalDialogs::Request &request, PModalDialogs::Answer &answer) {
        if (request.kind == PModalDialogs::SaveFile) {
            answer.accepted = true;
            answer.text = package;
        }
    });
    QVERIFY(library.exportItems(items, nullptr));

    // A texture two materials share is stored and listed once; one that cannot be found is
    // reported, and its material still goes into the package.
    QCOMPARE(asked.texts(PModalDialogs::Message),
             QStringList{"Could not locate texture: /nonexistent-prismel-folder/lost.png"});
    // A material is followed by those of its textures that are not in the archive yet: grain.png
    // comes after Oak.mtl and not again after Pine.mtl or Birch.mtl.
    QCOMPARE(entriesOf(package), (QStringList{"Oak.mtl", "grain.png", "Pine.mtl", "Birch.mtl", "bark.png", "Lost.mtl",
                                              "Configuration.xml"}));
    const QString scratch = home->filePath("scratch");
    QDir().mkpath(scratch);
    // The count of 6 is four materials plus two textures. The texture that was not found is
    // neither counted nor listed.
    QCOMPARE(manifestOf(entryOf(package, "Configuration.xml", scratch)),
             (QStringList{"Bundle=6", "Materials", "Material=Oak.mtl", "Material=Pine.mtl", "Material=Birch.mtl",
                          "Material=Lost.mtl", "Textures", "Texture=grain.png", "Texture=bark.png"}));
    QCOMPARE(entryOf(package, "grain.png", scratch), readBytes(grain));
    QCOMPARE(entryOf(package, "bark.png", scratch), readBytes(bark));
}

void TestMaterialExchange::roundTripWithTextures()
{
    const QString grain = textures + "/grain.png";
    QVERIFY(writePicture(grain, qRgb(200, 120, 40)));
    // Names of their own: the materials scene still holds the earlier tests' materials.
    const QStringList names{"Ash", "Elm", "Yew"};
    for (const QString &name : names)
        QVERIFY(writeLibraryFile(materials + "/" + name + ".mtl", name, {grain}));
    const QString package = home->filePath("Woods.pmp");
    {
        // The inner block ends the exporting library and its Asked before the second library is
        // set up.
        PMaterialLibrary library({new PLibraryFolder(materials, false, false)}, "*.mtl");
        const QList<PAbstractLibraryItem *> items = loadedItems(library, names);
        QCOMPARE(items.size(), 3);
        Asked asked;
        script(asked, [&](const PModalDialogs::Request &request, PModalDialogs::Answer &answer) {
            if (request.kind == PModalDialogs::SaveFile) {
                answer.accepted = true;
                answer.text = package;
            }
        });
        QVERIFY(library.exportItems(items, nullptr));
        QCOMPARE(asked.texts(PModalDialogs::Message), QStringList());
    }

    // Another installation: empty material and texture folders.
    const QString otherMaterials = home->filePath("other/materials"), otherTextures = home->filePath("other/textures");
    QVERIFY(QDir().mkpath(otherMaterials));
    QVERIFY(QDir().mkpath(otherTextures));
    // Done before the import, since the textures are expected in the folder that the configuration
    // names at that time.
    fixture.hub->configuration->material_folders = {LibraryFolderEntry{otherMaterials, false, true}};
    fixture.hub->configuration->texture_folders = {LibraryFolderEntry{otherTextures, false, true}};
    PMaterialLibrary other({new PLibraryFolder(otherMaterials, false, false)}, "*.mtl");
    QSignalSpy refresh(&other, &PMaterialLibrary::refreshTextures);
    Asked asked;
    script(asked);
    QVERIFY(other.importFiles(nullptr, {package}, nullptr));
    QCOMPARE(asked.requests.size(), 0);
    // One signal for the whole import, although three materials share the texture. An import
    // without textures sends none, as importRoundTripAndCollisions() checks.
    QCOMPARE(refresh.size(), 1);
    for (const QString &name : names)
        QCOMPARE(readBytes(otherMaterials + "/Woods/" + name + ".mtl"), readBytes(materials + "/" + name + ".mtl"));
    QCOMPARE(QDir(otherTextures).entryList(QDir::Files), QStringList{"grain.png"});
    QCOMPARE(readBytes(otherTextures + "/grain.png"), readBytes(grain));
    // Equal bytes show the copy is right. This shows in addition that the second library can load
    // the three materials from its own folder.
    QCOMPARE(loadedItems(other, names).size(), 3);
}

void TestMaterialExchange::exportKeepsOldPackageOnFailure_data()
{
    // True makes the destination folder unwritable, false removes the material's file. Both make
    // the export fail, but at different places.
    QTest::addColumn<bool>("lockFolder");
    QTest::newRow("unwritable folder") << true;
    QTest::newRow("material file gone before writing") << false;
}

void TestMaterialExchange::exportKeepsOldPackageOnFailure()
{
    QFETCH(bool, lockFolder);
    QVERIFY(writeLibraryFile(materials + "/Gamma.mtl", "Gamma"));
    PMaterialLibrary library({new PLibraryFolder(materials, false, false)}, "*.mtl");
    library.startUpdate();
    library.loadLibrary();
    QTRY_VERIFY_WITH_TIMEOUT(library.updateFinished(), 60000 * PRISMEL_TEST_TIME_SCALE);
    QCOMPARE(library.allItems().size(), 1);
    const QString folder = home->filePath("out");
    QDir().mkpath(folder);
    const QString package = folder + "/old.pmp";
    QVERIFY(writeBytes(package, "the old package"));
    // Some systems or users can write regardless of permissions, and then the row has nothing to
    // test.
    if (lockFolder && !makeUnwritable(folder))
        QSKIP("This system cannot make an unwritable folder.");
    // Removed after the library has loaded, so the item is still there to be exported while its
    // file is gone.
    if (!lockFolder)
        QVERIFY(QFile::remove(materials + "/Gamma.mtl"));
    Asked asked;
    script(asked, [&](const PModalDialogs::Request &request, PModalDialogs::Answer &answer) {
        if (request.kind == PModalDialogs::SaveFile) {
            answer.accepted = true;
            answer.text = package;
        }
    });
    // The result is stored and checked later, because a failing check would return while the
    // folder is still locked and its contents could then not be deleted.
    const bool done = library.exportItems(library.allItems(), nullptr);
    if (lockFolder)
        makeWritable(folder);
    // The call returns true even though no package was written. The failure shows in the message
    // alone.
    QVERIFY(done);
    QCOMPARE(readBytes(package), QByteArray("the old package"));
    // No half-written file may stay beside the old package, not even a hidden one.
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{"old.pmp"});
    QCOMPARE(asked.texts(PModalDialogs::Message), QStringList{"Could not write the package " + package});
}

void TestMaterialExchange::importRoundTripAndCollisions()
{
    const QString from = home->filePath("from");
    QDir().mkpath(from);
    for (const char *name : {"One", "Two", "Three"})
        QVERIFY(writeLibraryFile(from + "/" + name + ".mtl", name));
    // Not an image on purpose: the import is expected to copy the bytes as they are.
    const QByteArray texture = "not really a picture";
    // Woods.new.pmp unpacks into the folder Woods, the name up to the first dot. The count of 4 is
    // three materials and one texture.
    const QString package = makePackage(
        home->filePath("Woods.new.pmp"),
        "<?xml version=\"1.0\"?>\n<Bundle totalItems=\"4\"><Materials><Material>One.mtl</Material>"
        "<Material>Two.mtl</Material><Material>Three.mtl</Material></Materials>"
        "<Textures><Texture>grain.jpg</Texture></Textures></Bundle>\n",
        {{"One.mtl", readBytes(from + "/One.mtl")}, {"Two.mtl", readBytes(from + "/Two.mtl")},
         {"Three.mtl", readBytes(from + "/Three.mtl")}, {"grain.jpg", texture}});

    PMaterialLibrary library({new PLibraryFolder(materials, false, false)}, "*.mtl");
    QSignalSpy refresh(&library, &PMaterialLibrary::refreshTextures);
    QList<PLibraryFolder *> rebuild;
    // Records which folder object the library wants rebuilt, so the test can tell an import into
    // the default folder, with no signal, from one into a target, with one.
    connect(&library, &PAbstractLibrary::rebuildFolder, &library, [&](PLibraryFolder *f) { rebuild << f; });
    Asked asked;
    script(asked);
    // The default folder given as the target counts as none.
    PLibraryFolder asDefault(materials, false, false);
    QVERIFY(library.importFiles(nullptr, {package}, &asDefault));
    for (const char *name : {"One", "Two", "Three"})
        QCOMPARE(readBytes(materials + "/Woods/" + name + ".mtl"), readBytes(from + "/" + name + ".mtl"));
    QCOMPARE(readBytes(textures + "/grain.jpg"), texture);
    QCOMPARE(refresh.size(), 1);
    QCOMPARE(rebuild.size(), 0);
    QCOMPARE(asked.requests.size(), 0);

    // Again into a target: the same names collide. Overwrite for all is asked once.
    const QString targetPath = home->filePath("target");
    QDir().mkpath(targetPath + "/Woods");
    // One.mtl, Two.mtl and grain.jpg now collide, while Three.mtl is free. The older contents
    // differ from the package, so an overwrite can be seen in the bytes.
    QVERIFY(writeBytes(targetPath + "/Woods/One.mtl", "older one"));
    QVERIFY(writeBytes(targetPath + "/Woods/Two.mtl", "older two"));
    QVERIFY(writeBytes(textures + "/grain.jpg", "older grain"));
    int compares = 0;
    QString label;
    script(asked, [&](const PModalDialogs::Request &request, PModalDialogs::Answer &answer) {
        // Null for other kinds of dialogs, which then keep the refusing default answer.
        auto *compare = qobject_cast<PImageCompareDialog *>(request.dialog);
        if (!compare)
            return;
        if (++compares == 1) {
            compare->resize(compare->sizeHint());
            saveScreenshot(compare, "material_package_collision");
        }
        // Ticked before the button is clicked, so that the choice already counts for the remaining
        // collisions when it is made.
        compare->forAllBox()->setChecked(true);
        for (QAbstractButton *button : compare->buttonBox()->buttons())
            if (button->text() == "Overwrite")
                button->click();
        answer.number = QDialog::Accepted;
    });
    PLibraryFolder own(targetPath, false, false);
    QVERIFY(library.importFiles(nullptr, {package}, &own));
    // Three files collided but one dialog came up, so the answer covered the second material and
    // the texture as well.
    QCOMPARE(compares, 1);
    QCOMPARE(readBytes(targetPath + "/Woods/One.mtl"), readBytes(from + "/One.mtl"));
    QCOMPARE(readBytes(targetPath + "/Woods/Two.mtl"), readBytes(from + "/Two.mtl"));
    QCOMPARE(readBytes(textures + "/grain.jpg"), texture);
    QCOMPARE(rebuild.size(), 1);
    QCOMPARE(rebuild.first(), &own);
    // The folder object itself must know the new sub-folder, which checking the disk alone would
    // not show.
    QVERIFY(own.findChild("Woods", false));

    // Rename cancelled means skip: nothing changes, and a bare ".mtl" goes to the migration.
    QDir().mkpath(targetPath + "/Only");
    QVERIFY(writeBytes(targetPath + "/Only/Three.mtl", "older three"));
    const QString single = makePackage(home->filePath("Only.pmp"),
                                       "<Bundle totalItems=\"1\"><Materials><Material>Three.mtl</Material>"
                                       "</Materials></Bundle>",
                                       {{"Three.mtl", readBytes(from + "/Three.mtl")}});
    const QString old = home->filePath("Legacy.mtl");
    QVERIFY(writeBytes(old, oldMaterials("2", {"Legacy"})));
    QStringList renameCaptions;
    script(asked, [&](const PModalDialogs::Request &request, PModalDialogs::Answer &answer) {
        // Choosing Rename leads to a file dialog. Its caption is recorded and the answer stays
        // refused, which is how the rename gets cancelled.
        if (request.kind == PModalDialogs::SaveFile)
            renameCaptions << request.text;
        auto *compare = qobject_cast<PImageCompareDialog *>(request.dialog);
        if (!compare)
            return;
        for (QAbstractButton *button : compare->buttonBox()->buttons())
            if (button->text() == "Rename")
                button->click();
        answer.number = QDialog::Accepted;
    });
    // The spy keeps adding up signals, so the earlier ones are dropped before counting those of
    // this import.
    refresh.clear();
    QVERIFY(library.importFiles(nullptr, {old, single}, &own));
    QCOMPARE(renameCaptions, QStringList{"Rename file Three.mtl"});
    QCOMPARE(readBytes(targetPath + "/Only/Three.mtl"), QByteArray("older three"));
    // A single old material goes directly into the target, without a sub-folder named after its
    // source.
    QCOMPARE(readBytes(targetPath + "/Legacy.mtl"), QByteArray("//--orv:mat:2--\n#define material \"Legacy\" 0 {\n  shader #1\n}\n"));
    QCOMPARE(refresh.size(), 0);
}

void TestMaterialExchange::importRefusesBrokenPackages_data()
{
    QTest::addColumn<QByteArray>("manifest");
    QTest::addColumn<bool>("truncated"); // the archive cut in half
    QTest::addColumn<QString>("message");
    // Valid by itself, so the truncated row can fail only because of the damaged archive.
    const QByteArray good = "<Bundle totalItems=\"1\"><Materials><Material>a.mtl</Material></Materials></Bundle>";
    QTest::newRow("no manifest") << QByteArray() << false << "Could not find Configuration.xml in the bundle. Aborting!";
    QTest::newRow("count not a number") << QByteArray("<Bundle totalItems=\"x\"><Materials><Material>a.mtl</Material>"
                                                      "</Materials></Bundle>")
                                        << false << "Invalid bundle. Aborting!";
    QTest::newRow("manifest cut short") << QByteArray("<Bundle totalItems=\"2\"><Materials><Material>a.mtl</Material>"
                                                      "<Material>x</Mat")
                                        << false << "Invalid bundle. Aborting!";
    QTest::newRow("entry missing from the archive")
        << QByteArray("<Bundle totalItems=\"2\"><Materials><Material>a.mtl</Material><Material>gone.mtl</Material>"
                      "</Materials></Bundle>")
        << false << "Invalid bundle. Aborting!";
    // A zip archive keeps its directory of entries at the end. Cut in half it has lost that list,
    // so the manifest cannot be found although it was written correctly.
    QTest::newRow("truncated archive") << good << true
                                       << "Could not find Configuration.xml in the bundle. Aborting!";
    // An empty message means the import does not abort here: the package after this one is still
    // read, and the names must simply lead to nothing outside the folder.
    QTest::newRow("names leading elsewhere")
        << QByteArray("<Bundle totalItems=\"3\"><Materials><Material>../x</Material><Material>a/b</Material>"
                      "<Material>a\\b</Material></Materials></Bundle>")
        << false << QString();
}

void TestMaterialExchange::importRefusesBrokenPackages()
{
    QFETCH(QByteArray, manifest);
    QFETCH(bool, truncated);
    QFETCH(QString, message);
    // Entries that really lie outside the package's folder when written as named.
    const QString bad = makePackage(home->filePath("Bad.pmp"), manifest,
                                    {{"a.mtl", "a"}, {"x", "escaped"}, {"a/b", "nested"}});
    if (truncated) {
        QFile archive(bad);
        QVERIFY(archive.resize(archive.size() / 2));
    }
    // Shows whether the import went on. Its c.mtl may arrive only in the row where the bad package
    // raises no message.
    const QString after = makePackage(home->filePath("After.pmp"),
                                      "<Bundle totalItems=\"1\"><Materials><Material>c.mtl</Material></Materials></Bundle>",
                                      {{"c.mtl", "c"}});
    PMaterialLibrary library({new PLibraryFolder(materials, false, false)}, "*.mtl");
    QList<PLibraryFolder *> rebuild;
    connect(&library, &PAbstractLibrary::rebuildFolder, &library, [&](PLibraryFolder *f) { rebuild << f; });
    Asked asked;
    script(asked);
    const QString targetPath = home->filePath("target");
    QDir().mkpath(targetPath);
    PLibraryFolder own(targetPath, false, false);

    // True is expected in all rows, so an aborted import can be told from a complete one by the
    // message and the files, not by the result.
    QVERIFY(library.importFiles(nullptr, {bad, after}, &own));

    QCOMPARE(asked.texts(PModalDialogs::Message), message.isEmpty() ? QStringList() : QStringList{message});
    // Nothing escapes the package's folder, and an abort leaves the next package unread.
    QVERIFY(!QFileInfo::exists(targetPath + "/x"));
    // "../x" taken from the target folder would end here, and taken from the package's own folder
    // it would end at the place checked before.
    QVERIFY(!QFileInfo::exists(home->filePath("x")));
    QVERIFY(!QFileInfo::exists(targetPath + "/Bad/b"));
    QVERIFY(!QFileInfo::exists(targetPath + "/Bad/a/b"));
    QCOMPARE(QFileInfo::exists(targetPath + "/After/c.mtl"), message.isEmpty());
    // A package that fails leaves nothing in the library, not even its empty folder.
    QCOMPARE(QFileInfo::exists(targetPath + "/Bad"), message.isEmpty());
    // One rebuild of the target for the whole call, whether both packages were read or the first
    // one stopped the import.
    QCOMPARE(rebuild.size(), 1);
}

QTEST_MAIN(TestMaterialExchange)
#include "test_material_exchange.moc"
