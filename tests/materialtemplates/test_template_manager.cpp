// The template manager over real folders, the template folder's materials against a
// running engine, and packages moved between two template roots.
#include "../scenemodel/scene_fixture.h"

#include "PModalDialogs.h"
#include "libs/utility/Zip.h"
#include "materialtemplates/PMaterialTemplate.h"
#include "materialtemplates/PMaterialTemplateManager.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {
using Rule = PMaterialTemplateRule;

// Creates the parent folders first, since QFile does not make them. True means that every byte was
// accepted; an existing file is replaced.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// A file that cannot be opened reads as empty, so two missing files compare as equal. Tests that
// compare contents therefore check the folder listing as well.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Without an argument this is a loadable rule file that holds no rules.
QByteArray ruleFile(const QByteArray &rules = {})
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<mappings default_mapping=\"2\">" + rules + "</mappings>\n";
}

// Hidden files are listed so that leftovers show up; subfolders are not. Sorting by name is case
// sensitive, so "Paint.mtl" comes before "letter.doc", and expected lists must follow that order.
// A missing folder gives an empty list.
QStringList files(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

// Answers every box the way the test says and records what was asked.
struct Answers {
    // One entry per box, as "title|text", in the order shown.
    QStringList asked;
    // An empty openFile cancels the open dialog. The button is used only when a message box offers
    // that choice; otherwise the box gets the default answer.
    QString saveFile, openFile, button;
    QStringList texts; // the rename dialog's answers in order; empty: cancel

    // The script captures this object and reads its fields when a box appears, so a test can
    // change the answers between two calls.
    Answers()
    {
        PModalDialogs::setScript([this](const PModalDialogs::Request &r) {
            PModalDialogs::Answer a;
            asked << r.title + QLatin1Char('|') + r.text;
            if (r.kind == PModalDialogs::SaveFile)
                a.text = saveFile;
            else if (r.kind == PModalDialogs::OpenFile)
                a.text = openFile;
            else if (r.kind == PModalDialogs::Text) {
                // Each text dialog uses up one answer. With {"van", "Truck"} the third dialog is
                // cancelled, so a caller that keeps asking comes to an end.
                a.accepted = !texts.isEmpty();
                a.text = texts.isEmpty() ? QString() : texts.takeFirst();
            } else if (r.kind == PModalDialogs::Message && !button.isEmpty() && r.choices.contains(button))
                a.text = button;
            // Only narrows what was decided above: a refused rename stays refused, and an open
            // dialog without a file becomes a cancel.
            a.accepted = a.accepted && !(r.kind == PModalDialogs::OpenFile && openFile.isEmpty());
            return a;
        });
    }
    // The script points at this object, so it has to go before the object does; a later box would
    // otherwise call into freed memory.
    ~Answers() { PModalDialogs::setScript({}); }
};

// A picture file of one colour, so that copies can be told apart by their bytes.
bool writePicture(const QString &path, QRgb colour)
{
    // QImage::save does not create missing folders.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(colour);
    return image.save(path, "PNG");
}

// A scene whose materials read textures from two folders: "Oak" a colour and a bump map
// from A, "Pine" a colour of the same file name from B, "Lost" one that is nowhere.
QByteArray texturedScene(const QString &a, const QString &b)
{
    // A unit square: 12 floats are four corners of three coordinates, and 6 indices are two
    // triangles that share the edge from corner 0 to corner 2.
    const QByteArray quad = "    geometry \"triangles\" {\n"
                            "      \"vertices\" float[] 12 [ 0 0 0 1 0 0 1 1 0 0 1 0 ]\n"
                            "      \"triangles\" int[] 6 [ 0 1 2 0 2 3 ]\n    }\n";
    // The path goes between the quotes unescaped, so it must not contain a quote itself.
    const auto texture = [](const char *kind, const QString &file) {
        return "      #define shader \"\" \"" + QByteArray(kind) + "\" {\n        \"texture\" text \"" +
               file.toUtf8() + "\"\n      }\n";
    };
    // The colour argument is the number of a texture shader defined earlier in the scene, counted
    // as described below.
    const auto advanced = [](int colour) {
        return "      #define shader \"\" \"orv_advanced\" {\n        \"diffuse\" rgb 0.5 0.5 0.5\n"
               "        attach \"diffuse\" #" + QByteArray::number(colour) + "\n      }\n";
    };
    // The "#n" references count the shader definitions of the whole text from 1; materials do not
    // count. The environment is 1, Oak's shaders are 2 to 5, Pine's 6 and 7, Lost's 8 and 9.
    // Adding or removing a shader shifts every later number, including those passed to advanced().
    return "//---orvane:tvo:6---\n// Prismel Scene File - 4.0\n"
           "#define shader \"Env\" \"orv_environment\" {\n  \"size\" float 25\n}\n"
           "camera \"last_active\" {\n  \"position\" vec 0 0 6\n  \"direction\" vec 0 0 -1\n"
           "  \"up\" vec 0 1 0\n  \"fov\" float 40\n  \"reflection map\" ref #1\n}\n"
           "group \"Wood\" 1 {\n"
           "  object \"Board\" 0 {\n" + quad + "    #define material \"Oak\" 1 {\n" +
           texture("texture_rgb", a + "/grain.png") + texture("texture_bumpmap_normal", a + "/knots.png") +
           advanced(2) +
           "      #define shader \"\" \"orv_bumpmap\" {\n        \"bumpmap\" ref #3\n        \"shader\" ref #4\n"
           "      }\n      shader #5\n    }\n  }\n"
           "  object \"Plank\" 0 {\n" + quad + "    #define material \"Pine\" 1 {\n" +
           texture("texture_rgb", b + "/grain.png") + advanced(6) + "      shader #7\n    }\n  }\n"
           "  object \"Crate\" 0 {\n" + quad + "    #define material \"Lost\" 1 {\n" +
           texture("texture_rgb", QStringLiteral("/nonexistent-prismel-folder/lost.png")) + advanced(8) +
           "      shader #9\n    }\n  }\n}\n";
}
} // namespace

// Each test works on real files below its own temporary folder. The helpers stand outside the
// private slots section because Qt Test runs every private slot there as a test, apart from
// reserved names such as init and cleanup and the data functions.
class TestTemplateManager : public QObject
{
    Q_OBJECT
    SceneFixture f;
    // Replaced before each test, so no test sees the files of another.
    std::unique_ptr<QTemporaryDir> dir;

    // Gives the path only and creates nothing. Different names give separate template roots within
    // one test.
    QString root(const char *name = "root") const { return dir->filePath(QString::fromLatin1(name)); }
    QList<LibraryFolderEntry> roots(const char *name = "root") const { return {{root(name), false, true}}; }
    bool startTexturedScene();
    // Puts the rule file at name/name.pmt. Call it before constructing a manager, which lists the
    // templates it finds at construction. A failing QVERIFY here leaves only this helper; the
    // calling test records the failure but goes on.
    void makeTemplate(const QString &r, const QString &name, const QByteArray &rules = {})
    {
        QVERIFY(writeFile(r + QLatin1Char('/') + name + QLatin1Char('/') + name + ".pmt", ruleFile(rules)));
    }

private slots:
    // Also runs before each data row. The previous folder is removed when its pointer is replaced.
    void init() { dir = std::make_unique<QTemporaryDir>(); }
    // Runs after failed tests too, and after tests that never started the engine.
    void cleanup() { f.stop(); }

    void scanFindsOnlyLoadableRuleFiles();
    void lookupsAndDelete();
    void createRefusesExistingFolderAndBadNames();
    void duplicateAndRename();
    void outsideTemplateIsLeftAlone();

    void rulesFromScene();
    void syncKeepsOnlyWhatRulesName();
    void syncWithUnknownDestinationDeletesNothing();
    void syncCopiesTexturesFirstRuleWins_data();
    void syncCopiesTexturesFirstRuleWins();
    void texturesTravelInPackages();

    void exportImportRoundTrip();
    void importChoosesFirstRuleFile();
    void importTraversalWritesNothingOutside();
    void failedOverwriteKeepsOldTemplate();
    void importRenameAsksAgainOnClash();
};

void TestTemplateManager::scanFindsOnlyLoadableRuleFiles()
{
    // Three folders that must not be listed: a valid rule file whose extension is in capitals, a
    // rule file whose XML is never closed, and a folder without any file.
    QVERIFY(writeFile(root() + "/Car/Car.PMT", ruleFile()));
    QVERIFY(writeFile(root() + "/Broken/Broken.pmt", "<mappings>"));
    QVERIFY(QDir().mkpath(root() + "/Empty"));
    {
        PMaterialTemplateManager m(roots());
        QVERIFY(m.templates.empty());
        QVERIFY(!m.current);
    }
    // A missing root is made.
    PMaterialTemplateManager m(roots("new/deeper"));
    QVERIFY(QFileInfo(root("new/deeper")).isDir());
    QVERIFY(m.templates.empty());
}

void TestTemplateManager::lookupsAndDelete()
{
    makeTemplate(root(), "car");
    makeTemplate(root(), "Bike");
    makeTemplate(root(), "Van");
    PMaterialTemplateManager m(roots());
    // The order ignores case: a plain byte comparison would put "car" after "Van".
    QCOMPARE(m.templateNames(), QStringList({"Bike", "car", "Van"}));
    QCOMPARE(m.current, m.templates.front());
    // hasTemplate ignores case, while findTemplate wants the exact spelling. The first suits clash
    // checks, because "CAR" and "car" may be one folder on disk.
    QVERIFY(m.hasTemplate("CAR"));
    QVERIFY(m.findTemplate("car"));
    QVERIFY(!m.findTemplate("Car"));

    // Deleting a template that is not current still makes the first current.
    QSignalSpy updated(&m, &PMaterialTemplateManager::updated);
    // Van is current when car is deleted, yet Bike becomes current afterwards because it is then
    // first in the list.
    m.current = m.templates.back();
    QVERIFY(m.deleteTemplate("car"));
    QVERIFY(!QFileInfo::exists(root() + "/car"));
    QCOMPARE(m.templateNames(), QStringList({"Bike", "Van"}));
    QCOMPARE(m.current, m.templates.front());
    QVERIFY(!m.deleteTemplate("bike")); // exact names only
    // The spy was attached after construction, so signals from the first scan are not part of this
    // count.
    QCOMPARE(updated.count(), 2);
    QVERIFY(m.deleteTemplate("Bike"));
    QVERIFY(m.deleteTemplate("Van"));
    // With the last template gone, current must be null and not point at a deleted one.
    QVERIFY(!m.current);
}

void TestTemplateManager::createRefusesExistingFolderAndBadNames()
{
    // This folder has no rule file, so the manager does not list it. Only a look at the disk can
    // tell that the name is in use.
    QVERIFY(writeFile(root() + "/Taken/notes.txt", "mine"));
    PMaterialTemplateManager m(roots());
    PMaterialTemplate *t = m.createTemplate("Fresh");
    QVERIFY(t);
    QCOMPARE(t->path, QDir(root()).absoluteFilePath("Fresh/Fresh.pmt"));
    QVERIFY(QFileInfo::exists(t->path));
    QCOMPARE(m.templates.size(), std::size_t(1));

    // The folder holds someone's file: refused, file kept.
    QVERIFY(!m.createTemplate("Taken"));
    QCOMPARE(readFile(root() + "/Taken/notes.txt"), QByteArray("mine"));
    // These names are empty, hidden, stand for the root or its parent, or contain a separator.
    // "../Out" would end up beside the root, which is checked after the loop.
    for (const char *bad : {"", ".", "..", ".hidden", "a/b", "a\\b", "../Out"})
        QVERIFY2(!m.createTemplate(QString::fromLatin1(bad)), bad);
    QVERIFY(!QFileInfo::exists(dir->filePath("Out")));
    QCOMPARE(m.templates.size(), std::size_t(1));

    // Without a root nothing lands in the current folder.
    PMaterialTemplateManager none({});
    QVERIFY(!none.createTemplate("Stray"));
    QVERIFY(!QFileInfo::exists(QDir::current().filePath("Stray")));
}

void TestTemplateManager::duplicateAndRename()
{
    makeTemplate(root(), "Car", "<mapping src=\"Body\" dst=\"Paint\" flag=\"2\"/>");
    QVERIFY(writeFile(root() + "/Car/Paint.mtl", "material"));
    // A folder that is no template but still blocks its name for both duplicate and rename.
    QVERIFY(writeFile(root() + "/Other/keep.txt", "x"));
    PMaterialTemplateManager m(roots());
    PMaterialTemplate *car = m.current;
    QVERIFY(car);

    QVERIFY(!m.duplicateCurrent("Other"));
    QCOMPARE(files(root() + "/Other"), QStringList({"keep.txt"}));
    // A refused duplicate must not move the selection.
    QCOMPARE(m.current, car);

    // The copy becomes current. Its rule file takes the new name, while the material file keeps
    // its own because the rules refer to it as "Paint".
    QVERIFY(m.duplicateCurrent("Car2"));
    QCOMPARE(m.current->name(), QStringLiteral("Car2"));
    QCOMPARE(files(root() + "/Car2"), QStringList({"Car2.pmt", "Paint.mtl"}));
    // The pointer taken before the duplicate is still read here, so adding a template must not
    // move the existing ones in memory.
    QVERIFY(m.current->rules == car->rules);

    // From here on the copy is current, so the renames act on Car2 and leave Car alone.
    QVERIFY(!m.renameCurrent("Other"));
    QVERIFY(!m.renameCurrent("a/b"));
    QVERIFY(m.renameCurrent("Coupe"));
    QCOMPARE(files(root() + "/Coupe"), QStringList({"Coupe.pmt", "Paint.mtl"}));
    QVERIFY(!QFileInfo::exists(root() + "/Car2"));
    // Read from disk into a fresh object, which shows that the renamed file itself holds the rules
    // and not just the template in memory.
    PMaterialTemplate reread;
    QVERIFY(reread.load(root() + "/Coupe/Coupe.pmt"));
    QVERIFY(reread.rules == car->rules);
}

void TestTemplateManager::outsideTemplateIsLeftAlone()
{
    makeTemplate(root(), "Car");
    // Lies beside the template root, not below it, so the scan does not reach these files.
    const QString desk = dir->filePath("desktop");
    QVERIFY(writeFile(desk + "/Loose.pmt", ruleFile("<mapping src=\"a\" dst=\"Paint\" flag=\"1\"/>")));
    QVERIFY(writeFile(desk + "/Paint.mtl", "material"));
    QVERIFY(writeFile(desk + "/letter.doc", "private"));
    QVERIFY(writeFile(desk + "/Car.pmt", ruleFile()));
    PMaterialTemplateManager m(roots());

    // Same base name as a listed template: the listed one is chosen.
    QVERIFY(m.selectTemplate(desk + "/Car.pmt"));
    QCOMPARE(m.current, m.templates.front());
    QCOMPARE(m.templates.size(), std::size_t(1));
    QVERIFY(!m.selectTemplate(desk + "/missing.pmt"));

    // A rule file outside the root becomes current without being added to the list: the size is
    // still 1 at the end. It is read only, which blocks rename, duplicate and delete but not
    // export.
    QVERIFY(m.selectTemplate(desk + "/Loose.pmt"));
    PMaterialTemplate *loose = m.current;
    QCOMPARE(loose->name(), QStringLiteral("Loose"));
    QVERIFY(loose->readOnly);
    QVERIFY(!m.renameCurrent("Moved"));
    QVERIFY(!m.duplicateCurrent("Copy"));
    QVERIFY(!QFileInfo::exists(dir->filePath("Copy")));

    // The export packs the rule file and its destinations' materials, nothing else.
    Answers answers;
    // Of the four files on the desk, Loose.pmt is the template and Paint.mtl follows from its one
    // rule, a to Paint. The letter and the other rule file must stay out of the package.
    answers.saveFile = dir->filePath("loose.pmtp");
    QVERIFY(m.exportTemplate(nullptr));
    QStringList packed;
    {
        Zip zip(answers.saveFile, false, false);
        for (const ZipEntryInfo &e : zip.entries())
            packed << e.name;
    }
    // The order of entries inside the archive does not matter here.
    packed.sort();
    QCOMPARE(packed, QStringList({"Loose.pmt", "Paint.mtl"}));

    QVERIFY(!m.deleteTemplate("Loose"));
    QCOMPARE(files(desk), QStringList({"Car.pmt", "Loose.pmt", "Paint.mtl", "letter.doc"}));
    QCOMPARE(m.templates.size(), std::size_t(1));
}

void TestTemplateManager::rulesFromScene()
{
    QVERIFY(f.start("tree.bip"));
    orvRT_mapping_lists &lists = f.api->realtime_renderer()->mappings;
    // Starts from empty lists so that the counts and rules below come only from the mappings added
    // here.
    lists.free_mapping_lists();
    lists.create_mapping_lists();
    // Added out of alphabetical order on purpose: the rules come out with Brass before Zinc.
    QVERIFY(lists.add_mapping("Zinc", "Steel"));
    QVERIFY(lists.add_mapping("Brass", "Chrome"));
    QCOMPARE(lists.count(), 2);

    PMaterialTemplate byMaterial;
    byMaterial.rules.push_back(Rule("Kept", "As is", 2));
    // The result is 3, the one rule already there plus two from the scene, so it is the total and
    // not the number added. The 2 passed in becomes the flag of the new rules.
    QCOMPARE(byMaterial.addRulesFromScene(f.api.get(), 2), 3);
    QCOMPARE(byMaterial.rules[1], Rule("Brass", "Chrome", 2));
    QCOMPARE(byMaterial.rules[2], Rule("Zinc", "Steel", 2));

    // By part: the parts that carry a target are named; a target no part carries falls
    // back to the imported name.
    std::set<std::pair<QString, QString>> parts;
    // Fills in pairs of material and part, in that order; a swapped pair would still compile, as
    // both are strings.
    f.model->applyToAll(parts);
    QVERIFY(parts.count({QStringLiteral("Chrome"), QStringLiteral("Knob")}));
    lists.free_mapping_lists();
    lists.create_mapping_lists();
    QVERIFY(lists.add_mapping("Brass", "Chrome"));
    QVERIFY(lists.add_mapping("Tin", "Nowhere"));
    // With flag 1 a rule's source is a part. Brass to Chrome gives one rule for each part that
    // carries Chrome, such as Knob>Chrome:1. No part carries Nowhere, so that mapping keeps its
    // source: Tin>Nowhere:1.
    PMaterialTemplate byPart;
    byPart.addRulesFromScene(f.api.get(), 1, parts);
    QStringList got;
    for (const Rule &r : byPart.rules)
        got << r.src + '>' + r.dst + ':' + QString::number(r.flag);
    QStringList expected;
    for (const auto &[material, part] : parts)
        if (material == QLatin1String("Chrome"))
            expected << part + ">Chrome:1";
    expected << "Tin>Nowhere:1";
    // Only the expected list is sorted. The rules are compared as they came, so their order by
    // source is tested too.
    expected.sort();
    QCOMPARE(got, expected);
}

void TestTemplateManager::syncKeepsOnlyWhatRulesName()
{
    QVERIFY(f.start("tree.bip"));
    PMaterialTemplateManager m(roots());
    m.renderApi = f.api.get();
    PMaterialTemplate *t = m.createTemplate("Car");
    QVERIFY(t);
    const QString folder = root() + "/Car";
    QVERIFY(writeFile(folder + "/stale.mtl", "old"));
    QVERIFY(writeFile(folder + "/Steel.mtl", "kept as it was"));
    // Rules with an empty destination name no material, so the save removes both .mtl files and
    // leaves just the rule file.
    t->addRule("Body", "");
    t->addRule("*", "");
    QVERIFY(t->save(f.api.get()));
    QCOMPARE(files(folder), QStringList({"Car.pmt"}));

    // Two rules share Paint, which must give one file, and the empty destination gives none.
    // Steel.mtl is written again because the first save removed it; its odd content shows that a
    // save does not overwrite a material already in the folder.
    t->rules = {Rule("Body", "Paint", 2), Rule("Trim", "Paint", 1), Rule("*", "", 2)};
    QVERIFY(writeFile(folder + "/Steel.mtl", "kept as it was"));
    t->addRule("Bolt", "Steel");
    QVERIFY(t->save(f.api.get()));
    QCOMPARE(files(folder), QStringList({"Car.pmt", "Paint.mtl", "Steel.mtl"}));
    QCOMPARE(readFile(folder + "/Steel.mtl"), QByteArray("kept as it was"));
    // The written material reads back into an engine as "Paint".
    QVERIFY(f.api->read_material_file(QFile::encodeName(folder + "/Paint.mtl").constData()));
}

void TestTemplateManager::syncWithUnknownDestinationDeletesNothing()
{
    QVERIFY(f.start("tree.bip"));
    PMaterialTemplateManager m(roots());
    PMaterialTemplate *t = m.createTemplate("Car");
    QVERIFY(t);
    const QString folder = root() + "/Car";
    QVERIFY(writeFile(folder + "/wood.png", "texture of a material the engine never saw"));
    // No material Walnut exists in the engine or in the folder, so the save cannot tell which
    // files that rule needs. It then deletes nothing, unlike the previous test, where stale.mtl
    // went.
    t->rules = {Rule("Body", "Walnut", 2)};
    QVERIFY(t->save(f.api.get()));
    QCOMPARE(files(folder), QStringList({"Car.pmt", "wood.png"}));
}

// Makes the two "grain.png" files in different colours, so their bytes tell which folder a copy
// came from. Returns false if any file cannot be written or the engine does not start.
bool TestTemplateManager::startTexturedScene()
{
    const QString a = dir->filePath("A"), b = dir->filePath("B");
    const QString scene = dir->filePath("textured.bip");
    if (!writePicture(a + "/grain.png", qRgb(200, 120, 40)) || !writePicture(a + "/knots.png", qRgb(10, 10, 10)) ||
        !writePicture(b + "/grain.png", qRgb(240, 220, 160)) || !writeFile(scene, texturedScene(a, b)))
        return false;
    // The fixture reads scenes below the test data; this one lies in the test's own folder.
    return f.start(QDir(QStringLiteral(PRISMEL_TEST_DATA "/scenemodel")).relativeFilePath(scene).toUtf8().constData());
}

// Both orders are run because a single one could pass by chance, for instance if materials were
// handled by name.
void TestTemplateManager::syncCopiesTexturesFirstRuleWins_data()
{
    QTest::addColumn<bool>("oakFirst");
    QTest::newRow("Oak's rule first") << true;
    QTest::newRow("Pine's rule first") << false;
}

void TestTemplateManager::syncCopiesTexturesFirstRuleWins()
{
    QFETCH(bool, oakFirst);
    QVERIFY(startTexturedScene());
    PMaterialTemplateManager m(roots());
    PMaterialTemplate *t = m.createTemplate("Car");
    QVERIFY(t);
    const QString folder = root() + "/Car";
    // Only the first two rules change places. Oak is named twice in both lists but must still give
    // one file.
    if (oakFirst)
        t->rules = {Rule("Body", "Oak", 2), Rule("Trim", "Pine", 2), Rule("Lid", "Lost", 2), Rule("*", "Oak", 2)};
    else
        t->rules = {Rule("Trim", "Pine", 2), Rule("Body", "Oak", 2), Rule("Lid", "Lost", 2), Rule("*", "Oak", 2)};
    // Drops messages from loading the scene, so the missing texture found in the log below was
    // reported by this save.
    f.log.clear();
    QVERIFY(t->save(f.api.get()));

    // Every texture that resolves is copied under its file name; of two "grain.png" the one
    // of the first rule's material is kept. The missing one is reported and its material kept.
    QCOMPARE(files(folder), QStringList({"Car.pmt", "Lost.mtl", "Oak.mtl", "Pine.mtl", "grain.png", "knots.png"}));
    QCOMPARE(readFile(folder + "/grain.png"), readFile(dir->filePath(oakFirst ? "A/grain.png" : "B/grain.png")));
    QCOMPARE(readFile(folder + "/knots.png"), readFile(dir->filePath("A/knots.png")));
    QVERIFY(f.log.containsPart("Could not locate texture: /nonexistent-prismel-folder/lost.png"));

    // A texture in the folder is never replaced (after Oak's rule, not even by Pine's own
    // "grain.png"), and one that no rule needs any more goes.
    const QByteArray grain = readFile(folder + "/grain.png");
    // Oak and Lost are no longer named, so their .mtl files and knots.png go. Pine still needs a
    // "grain.png", so the one in the folder stays with its old bytes, even in the row where it
    // came from A.
    t->rules = {Rule("Trim", "Pine", 2), Rule("*", "", 2)};
    QVERIFY(t->save(f.api.get()));
    QCOMPARE(files(folder), QStringList({"Car.pmt", "Pine.mtl", "grain.png"}));
    QCOMPARE(readFile(folder + "/grain.png"), grain);
}

void TestTemplateManager::texturesTravelInPackages()
{
    QVERIFY(startTexturedScene());
    PMaterialTemplateManager from(roots("a"));
    from.renderApi = f.api.get();
    PMaterialTemplate *t = from.createTemplate("Wood");
    QVERIFY(t);
    t->addRule("Board", "Oak");
    t->addRule("*", "Pine");
    QVERIFY(t->save(f.api.get()));
    // The export works on the current template, so it is set explicitly.
    from.current = t;
    const QString exported = root("a") + "/Wood";
    QCOMPARE(files(exported), QStringList({"Oak.mtl", "Pine.mtl", "Wood.pmt", "grain.png", "knots.png"}));

    Answers answers;
    answers.saveFile = dir->filePath("wood.pmtp");
    QVERIFY(from.exportTemplate(nullptr));
    answers.openFile = answers.saveFile;
    // This manager has its own root, so "Wood" does not clash, and it is given no engine: the
    // import has to manage with the files in the package.
    PMaterialTemplateManager to(roots("b"));
    PMaterialTemplate *in = to.importTemplate(nullptr);
    // On failure the message lists the boxes that were shown, which usually names the reason.
    QVERIFY2(in, qPrintable(answers.asked.join('\n')));
    QVERIFY(in->rules == t->rules);
    const QString imported = root("b") + "/Wood";
    // The names are compared first, because a missing file would only read as empty in the loop
    // below.
    QCOMPARE(files(imported), files(exported));
    for (const QString &file : files(exported))
        QVERIFY2(readFile(imported + '/' + file) == readFile(exported + '/' + file), qPrintable(file));
}

void TestTemplateManager::exportImportRoundTrip()
{
    QVERIFY(f.start("tree.bip"));
    PMaterialTemplateManager from(roots("a"));
    from.renderApi = f.api.get();
    PMaterialTemplate *t = from.createTemplate("Car");
    QVERIFY(t);
    t->addRule("Chrome", "Paint");
    t->addRule("*", "Steel");
    QVERIFY(t->save(f.api.get()));
    from.current = t;

    Answers answers;
    answers.saveFile = dir->filePath("car.pmtp");
    QVERIFY(from.exportTemplate(nullptr));
    answers.openFile = answers.saveFile;

    PMaterialTemplateManager to(roots("b"));
    PMaterialTemplate *in = to.importTemplate(nullptr);
    QVERIFY2(in, qPrintable(answers.asked.join('\n')));
    QCOMPARE(to.current, in);
    QCOMPARE(in->name(), QStringLiteral("Car"));
    QVERIFY(in->rules == t->rules);
    QCOMPARE(files(root("b") + "/Car"), QStringList({"Car.pmt", "Paint.mtl", "Steel.mtl"}));
    for (const char *file : {"Paint.mtl", "Steel.mtl"})
        QCOMPARE(readFile(root("b") + "/Car/" + file), readFile(root("a") + "/Car/" + file));
    // No staging folder is left behind in the root.
    QCOMPARE(QDir(root("b")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList({"Car"}));

    // No current template: the export says so.
    answers.asked.clear();
    to.current = nullptr;
    QVERIFY(!to.exportTemplate(nullptr));
    // The exact list also proves that no save dialog was opened after the message.
    QCOMPARE(answers.asked, QStringList({"Material Template Export|Please choose a material template to export."}));
}

void TestTemplateManager::importChoosesFirstRuleFile()
{
    const QString src = dir->filePath("src");
    QVERIFY(writeFile(src + "/Alpha.pmt", ruleFile("<mapping src=\"a\" dst=\"A\" flag=\"1\"/>")));
    QVERIFY(writeFile(src + "/beta.pmt", ruleFile("<mapping src=\"b\" dst=\"B\" flag=\"1\"/>")));
    QVERIFY(writeFile(src + "/tex.png", "png"));
    QVERIFY(writeFile(src + "/Notes.PMT", "plain notes, no rule file"));
    const QString package = dir->filePath("two.pmtp");
    {
        Zip zip(package, false, false);
        // The files go in sorted order: Alpha.pmt, Notes.PMT, beta.pmt, tex.png. An empty second
        // argument puts them at the top level of the archive.
        for (const QString &file : files(src))
            QVERIFY(zip.addFile(src + '/' + file, QString()));
        // Closed before the import opens the same file.
        zip.close();
    }
    Answers answers;
    answers.openFile = package;
    PMaterialTemplateManager m(roots());
    PMaterialTemplate *t = m.importTemplate(nullptr);
    QVERIFY(t);
    QCOMPARE(t->name(), QStringLiteral("Alpha"));
    // beta.pmt is left out as a second rule file. Notes.PMT comes along as an ordinary file, since
    // its extension in capitals does not mark it as a rule file.
    QCOMPARE(files(root() + "/Alpha"), QStringList({"Alpha.pmt", "Notes.PMT", "tex.png"}));

    // A package whose only rule file has an unusable name holds no template.
    const QString dotted = dir->filePath("dot");
    // Nothing stands before the extension, so the template would have an empty name.
    QVERIFY(writeFile(dotted + "/.pmt", ruleFile()));
    const QString package2 = dir->filePath("dot.pmtp");
    {
        Zip zip(package2, false, false);
        QVERIFY(zip.addFile(dotted + "/.pmt", QString()));
        zip.close();
    }
    answers.openFile = package2;
    answers.asked.clear();
    QVERIFY(!m.importTemplate(nullptr));
    QCOMPARE(answers.asked.last(), "Import Material Template|No valid material template contained in " + package2);
}

void TestTemplateManager::importTraversalWritesNothingOutside()
{
    // An archive entry named "../x" (a hostile package); the extraction must refuse it.
    const QString src = dir->filePath("evil");
    QVERIFY(writeFile(src + "/x", "outside"));
    QVERIFY(writeFile(src + "/Car.pmt", ruleFile()));
    const QString package = dir->filePath("evil.pmtp");
    {
        Zip zip(package, false, false);
        // The second argument is the folder inside the archive, so this entry is stored as "../x".
        QVERIFY(zip.addFile(src + "/x", QStringLiteral("..")));
        QVERIFY(zip.addFile(src + "/Car.pmt", QString()));
        zip.close();
    }
    {
        // Reads the archive back to make sure the entry really kept its "..". If it had been
        // tidied away, the checks below would pass without testing anything.
        Zip zip(package, false, false);
        QStringList names;
        for (const ZipEntryInfo &e : zip.entries())
            names << e.name;
        QVERIFY2(names.contains("../x"), qPrintable(names.join(',')));
    }
    Answers answers;
    answers.openFile = package;
    PMaterialTemplateManager m(roots());
    PMaterialTemplate *t = m.importTemplate(nullptr);
    // Only the bad entry is dropped; the rest of the package is still imported.
    QVERIFY(t);
    QCOMPARE(files(root() + "/Car"), QStringList({"Car.pmt"}));
    // The two places "../x" would reach from a staging folder directly below the temporary folder
    // or below the root. The shared temporary folder may hold an unrelated "x", so there the
    // content decides.
    QVERIFY(!QFileInfo::exists(QDir::temp().absoluteFilePath("x")) ||
            readFile(QDir::temp().absoluteFilePath("x")) != "outside");
    QVERIFY(!QFileInfo::exists(root() + "/x"));
}

void TestTemplateManager::failedOverwriteKeepsOldTemplate()
{
    makeTemplate(root(), "Car", "<mapping src=\"Body\" dst=\"Paint\" flag=\"2\"/>");
    QVERIFY(writeFile(root() + "/Car/Paint.mtl", "old material"));
    // The package's rule file does not load: the import fails after copying.
    const QString src = dir->filePath("bad");
    // Named "car" against the listed "Car": the clash must be found regardless of case.
    QVERIFY(writeFile(src + "/car.pmt", "<mappings><mapping"));
    QVERIFY(writeFile(src + "/Paint.mtl", "new material"));
    const QString package = dir->filePath("bad.pmtp");
    {
        Zip zip(package, false, false);
        QVERIFY(zip.addFile(src + "/car.pmt", QString()));
        QVERIFY(zip.addFile(src + "/Paint.mtl", QString()));
        zip.close();
    }
    PMaterialTemplateManager m(roots());
    PMaterialTemplate *old = m.current;
    Answers answers;
    answers.openFile = package;
    answers.button = QStringLiteral("Overwrite");
    QVERIFY(!m.importTemplate(nullptr));
    QVERIFY(answers.asked.contains("Import Material Template|Template already exists."));
    QVERIFY(answers.asked.last().startsWith("Import Material Template|Error loading template file: "));
    // The same object is still current, so the old template was kept and not merely loaded again.
    QCOMPARE(m.current, old);
    QCOMPARE(m.templateNames(), QStringList({"Car"}));
    QCOMPARE(files(root() + "/Car"), QStringList({"Car.pmt", "Paint.mtl"}));
    QCOMPARE(readFile(root() + "/Car/Paint.mtl"), QByteArray("old material"));
    // Neither a staging folder nor a set-aside copy of the old template may remain in the root.
    QCOMPARE(QDir(root()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList({"Car"}));

    // A good package under a name differing only in case replaces the old template.
    QVERIFY(writeFile(src + "/car.pmt", ruleFile("<mapping src=\"Hull\" dst=\"Paint\" flag=\"1\"/>")));
    // Opening an existing archive keeps its entries, so the broken package is removed and built
    // anew.
    QFile::remove(package);
    {
        Zip zip(package, false, false);
        QVERIFY(zip.addFile(src + "/car.pmt", QString()));
        QVERIFY(zip.addFile(src + "/Paint.mtl", QString()));
        zip.close();
    }
    // The pointer in old is not used after this, because the template it referred to is replaced.
    PMaterialTemplate *in = m.importTemplate(nullptr);
    QVERIFY(in);
    QCOMPARE(m.templateNames(), QStringList({"car"}));
    QCOMPARE(QDir(root()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList({"car"}));
    QCOMPARE(readFile(root() + "/car/Paint.mtl"), QByteArray("new material"));
    QCOMPARE(in->rules.front().src, QStringLiteral("Hull"));
}

void TestTemplateManager::importRenameAsksAgainOnClash()
{
    makeTemplate(root(), "Car");
    makeTemplate(root(), "Van");
    const QString src = dir->filePath("p");
    QVERIFY(writeFile(src + "/Car.pmt", ruleFile("<mapping src=\"a\" dst=\"A\" flag=\"1\"/>")));
    const QString package = dir->filePath("p.pmtp");
    {
        Zip zip(package, false, false);
        QVERIFY(zip.addFile(src + "/Car.pmt", QString()));
        zip.close();
    }
    PMaterialTemplateManager m(roots());
    Answers answers;
    answers.openFile = package;
    answers.button = QStringLiteral("Rename");
    // Three dialogs follow: "van" clashes with Van despite the case, "../up" is not a usable name,
    // and "Truck" is accepted.
    answers.texts = {"van", "../up", "Truck"};
    PMaterialTemplate *t = m.importTemplate(nullptr);
    QVERIFY(t);
    QCOMPARE(t->name(), QStringLiteral("Truck"));
    // The rule file takes the name typed in the dialog, not the one it has in the package.
    QCOMPARE(files(root() + "/Truck"), QStringList({"Truck.pmt"}));
    QVERIFY(!QFileInfo::exists(dir->filePath("up")));
    QCOMPARE(answers.asked.count("Rename Template|Please rename the material template"), 3);

    // Cancel at the question imports nothing.
    answers.button = QStringLiteral("Cancel");
    // The same package clashes with Car again, so the question does appear. The count stays at
    // Car, Van and Truck.
    QVERIFY(!m.importTemplate(nullptr));
    QCOMPARE(m.templates.size(), std::size_t(3));
}

// The generated moc code is included below because the Q_OBJECT class is defined in a source file
// and not in a header.
QTEST_MAIN(TestTemplateManager)
#include "test_template_manager.moc"
