// The "Camera" and "Scene" pages of the properties tab: renaming, activating and deleting
// saved cameras (the free camera stays as it is), and the scene information with the units
// and the renaming of the scene file on disk.
#include "properties_fixture.h"

#include "PCameraContext.h"
#include "PConfigurationContext.h"
#include "PUndo.h"
#include "project/PCameraProperties.h"
#include "project/PModelProperties.h"
#include "project/PProjectMaterialModel.h"
#include "project/PPropertiesTab.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTabWidget>
#include <QToolButton>

#include <memory>

namespace {
// A short write counts as failure too, because the byte count is compared. An existing file is
// overwritten, and the QFile closes when it goes out of scope, so the content can be read back at
// once.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A file that cannot be opened reads as empty, just like an empty one. Comparing the result with
// non-empty text therefore also proves that the file exists.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
} // namespace

// Qt Test runs init and cleanup around each test and each data row, so a row starts with a new
// fixture, tab and temporary folder, and nothing a row renames or deletes reaches the next. A slot
// ending in _data fills the table for the test of the same name.
class TestCameraModelProperties : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void freeAndActiveCameras();
    void renameCamera_data();
    void renameCamera();
    void makeActive();
    void deleteThenUndo();
    void settingsOpensTheCameraPage();

    void sceneInformation();
    void unitTexts_data();
    void unitTexts();
    void renameSceneFile_data();
    void renameSceneFile();
    void renameInAReadOnlyFolder();
    void renameUnsavedScene();

private:
    PCameraProperties *cameraPage() const { return tab->cameraProperties(); }
    PModelProperties *scenePage() const { return tab->modelProperties(); }

    // Declaration order follows dependency: materials is built on the hub of f, and tab on
    // materials. cleanup releases the first three in the reverse order.
    std::unique_ptr<PropertiesFixture> f;
    std::unique_ptr<PProjectMaterialModel> materials;
    std::unique_ptr<PPropertiesTab> tab;
    std::unique_ptr<QTemporaryDir> files;
};

void TestCameraModelProperties::init()
{
    f = std::make_unique<PropertiesFixture>();
    QVERIFY(f->start());
    // The tests use these three cameras without a null check of their own, so a missing one has to
    // stop the run here.
    QVERIFY(f->camera("Free Camera") && f->camera("Front") && f->camera("Side"));
    QCOMPARE(f->model->activeCameraNode(), f->camera("Free Camera"));
    materials = std::make_unique<PProjectMaterialModel>(f->hub);
    tab = std::make_unique<PPropertiesTab>(materials.get());
    files = std::make_unique<QTemporaryDir>();
    QVERIFY(files->isValid());
}

void TestCameraModelProperties::cleanup()
{
    // The check is static and outlives the page. Resetting it here rather than in the test that
    // sets it also covers a test that returned early on a failed comparison.
    PModelProperties::setWritableCheck({});
    // The tab holds a raw pointer to the material model, so it goes first.
    tab.reset();
    materials.reset();
    if (f) {
        f->hub->fileName.clear();
        f->stop();
    }
    f.reset();
    files.reset();
}

void TestCameraModelProperties::freeAndActiveCameras()
{
    // At this point the free camera is also the active one, which is why the make-active button is
    // hidden; makeActive shows that button appearing once another camera is active.
    tab->setNodes({f->camera("Free Camera")});
    QCOMPARE(cameraPage()->nameEdit()->text(), QStringLiteral("Free Camera"));
    QVERIFY(!cameraPage()->nameEdit()->isEnabled());
    // isHidden() is asked instead of isVisible(), because no test shows the tab and a child of an
    // unshown window is not visible whatever its own state.
    QVERIFY(cameraPage()->deleteButton()->isHidden());
    QVERIFY(cameraPage()->makeActiveButton()->isHidden());

    tab->setNodes({f->camera("Front")});
    QVERIFY(cameraPage()->nameEdit()->isEnabled());
    QVERIFY(!cameraPage()->deleteButton()->isHidden());
    QVERIFY(!cameraPage()->makeActiveButton()->isHidden());

    // Even typed into, the free camera keeps its name and stays.
    tab->setNodes({f->camera("Free Camera")});
    cameraPage()->nameEdit()->setText(QStringLiteral("Mine"));
    f->answer({});
    // The slots are called directly, since the disabled field and the hidden button offer no way
    // in through the widgets.
    cameraPage()->nameEditingFinished();
    cameraPage()->deleteCamera();
    QVERIFY(f->camera("Free Camera"));
    QCOMPARE(cameraPage()->nameEdit()->text(), QStringLiteral("Free Camera"));
    // Finding the node is not enough: a deleted camera keeps its node and can still be looked up,
    // with del set.
    QVERIFY(!f->camera("Free Camera")->del);
}

void TestCameraModelProperties::renameCamera_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("deleteSide"); // Side is deleted first
    QTest::addColumn<QString>("name");    // of Front afterwards
    QTest::addColumn<QString>("title");   // of the warning, empty for none
    QTest::addColumn<QString>("message");
    // Blanks at both ends are dropped and each inner run of white space becomes one space, so "
    // Top \t view " ends up as "Top view".
    QTest::newRow("new name") << "  Top \t view " << false << "Top view" << "" << "";
    // The camera being renamed does not count as a clash with itself.
    QTest::newRow("own name") << "Front" << false << "Front" << "" << "";
    QTest::newRow("empty") << "  " << false << "Front" << "Name" << "Please specify a valid name for the object.";
    QTest::newRow("another camera's") << "Side" << false << "Front" << "Camera Exists" << "Camera Side already exists.";
    QTest::newRow("the free camera's") << "Free Camera" << false << "Front" << "Camera Exists"
                                       << "Camera Free Camera already exists.";
    QTest::newRow("the engine's last view") << "last_active" << false << "Front" << "Camera Exists"
                                            << "Camera last_active already exists.";
    // Deleting a camera frees its name, so afterwards two nodes are called Side, one of them with
    // del set.
    QTest::newRow("a deleted camera's") << "Side" << true << "Side" << "" << "";
    // Names are compared with case, so "side" does not clash with the existing "Side".
    QTest::newRow("differs in case") << "side" << false << "side" << "" << "";
}

void TestCameraModelProperties::renameCamera()
{
    QFETCH(QString, typed);
    QFETCH(bool, deleteSide);
    QFETCH(QString, name);
    QFETCH(QString, title);
    QFETCH(QString, message);
    if (deleteSide) {
        tab->setNodes({f->camera("Side")});
        cameraPage()->deleteButton()->click();
        QVERIFY(f->camera("Side")->del);
    }
    // The pointer is kept because a lookup by the old name would no longer find the node after the
    // rename.
    PNode *front = f->camera("Front");
    tab->setNodes({front});
    // Created after the optional deletion, so that list updates caused by deleting Side are not
    // counted.
    QSignalSpy lists(f->hub->cameraContext, &PCameraContext::cameraListUpdated);
    f->answer({});
    // Also taken after the deletion, which adds an undo step of its own. The later comparison
    // shows that a rename adds none, even when it succeeds.
    const int undoSize = f->hub->undo->size();
    cameraPage()->nameEdit()->setText(typed);
    // setText() does not emit editingFinished, so the signal is sent by hand to stand for Enter or
    // loss of focus.
    emit cameraPage()->nameEdit()->editingFinished();

    QCOMPARE(front->name, name);
    // The name is held twice, in the node and as UTF-8 in the engine's camera, and both have to
    // agree.
    QCOMPARE(QString::fromUtf8(front->item->camera()->name), name);
    QCOMPARE(cameraPage()->nameEdit()->text(), name);
    QCOMPARE(f->hub->undo->size(), undoSize);
    QCOMPARE(f->asked.size(), title.isEmpty() ? 0 : 1);
    if (!title.isEmpty()) {
        QCOMPARE(f->asked.front().title, title);
        QCOMPARE(f->asked.front().text, message);
    }
    // One update for a real change, none when the name was refused or retyped unchanged.
    QCOMPARE(lists.size(), name != QLatin1String("Front") ? 1 : 0);
}

void TestCameraModelProperties::makeActive()
{
    PNode *front = f->camera("Front");
    tab->setNodes({front});
    cameraPage()->makeActiveButton()->click();
    QCOMPARE(f->model->activeCameraNode(), front);
    // The page refreshes itself here: setNodes is not called again after the click.
    QVERIFY(cameraPage()->makeActiveButton()->isHidden());
    tab->setNodes({f->camera("Free Camera")});
    QVERIFY(!cameraPage()->makeActiveButton()->isHidden());
}

void TestCameraModelProperties::deleteThenUndo()
{
    PNode *front = f->camera("Front");
    tab->setNodes({front});
    // Front is made active first, so that its deletion has to hand the active role back to the
    // free camera.
    cameraPage()->makeActiveButton()->click();
    tab->tabWidget()->setCurrentIndex(1);
    cameraPage()->deleteButton()->click();
    QVERIFY(front->del);
    // Deletion marks the engine's camera with a flag and keeps it, so front stays usable and undo
    // can clear the mark.
    QVERIFY(front->item->camera()->flags & ORV_CAMERA_DELETED);
    QCOMPARE(f->model->activeCameraNode(), f->camera("Free Camera"));
    QCOMPARE(tab->tabWidget()->tabText(tab->tabWidget()->currentIndex()), QStringLiteral("Scene"));
    QVERIFY(tab->nodes().isEmpty());

    f->hub->undo->undo();
    // One undo empties the stack, so the deletion is a single step and making the camera active
    // left none.
    QCOMPARE(f->hub->undo->size(), 0);
    QVERIFY(!front->del);
    QVERIFY(!(front->item->camera()->flags & ORV_CAMERA_DELETED));
}

void TestCameraModelProperties::settingsOpensTheCameraPage()
{
    QSignalSpy edit(f->hub->cameraContext, &PCameraContext::editCamera);
    tab->setNodes({f->camera("Side")});
    cameraPage()->settingsButton()->click();
    QCOMPARE(edit.size(), 1);
    QCOMPARE(edit.front().at(0).value<PNode *>(), f->camera("Side"));
}

void TestCameraModelProperties::sceneInformation()
{
    f->hub->fileName = files->filePath(QStringLiteral("kitchen.bip"));
    // Set after the file name, because an empty selection brings up the scene page with the
    // current values. No such file exists on disk; the path alone is enough.
    tab->setNodes({});
    QCOMPARE(scenePage()->nameEdit()->text(), QStringLiteral("kitchen.bip"));
    QCOMPARE(scenePage()->nameEdit()->toolTip(), QDir::toNativeSeparators(f->hub->fileName));
    // The scene is in millimetres and has six parts of one triangle each.
    QCOMPARE(scenePage()->unitsLabel()->text(), QStringLiteral("Millimeter"));
    QCOMPARE(scenePage()->partsLabel()->text(), QStringLiteral("6"));
    QCOMPARE(scenePage()->trianglesLabel()->text(), QStringLiteral("6"));
}

// The factor is the number of units in one metre, for example 1 / 0.0254 = 39.3700787 for inches.
void TestCameraModelProperties::unitTexts_data()
{
    QTest::addColumn<double>("factor");
    QTest::addColumn<QString>("text");
    QTest::newRow("metre") << 1.0 << "Meter";
    QTest::newRow("centimetre") << 100.0 << "Centimeter";
    QTest::newRow("millimetre") << 1000.0 << "Millimeter";
    QTest::newRow("inch") << 39.370079 << "Inches";
    // Rounding to float gives a slightly different number from the row above, so exact equality
    // could not match both.
    QTest::newRow("inch, as a float") << double(float(1 / 0.0254)) << "Inches";
    QTest::newRow("foot") << 3.2808399 << "Feet";
    // About 0.00036 away from the foot, which already has to be outside the tolerance.
    QTest::newRow("just off a foot") << 3.2812 << "None";
    QTest::newRow("two") << 2.0 << "None";
    QTest::newRow("zero") << 0.0 << "None";
}

void TestCameraModelProperties::unitTexts()
{
    QFETCH(double, factor);
    QFETCH(QString, text);
    QCOMPARE(PModelProperties::unitText(factor), text);
    // Through the engine as well: the page reads the scene's factor.
    orvRT_settings s{};
    // The engine takes a float, so each factor is rounded on the way and must still give the same
    // text.
    s.item_value.f = float(factor);
    QVERIFY(f->api->set_realtime_settings(&s, int(ORV_RT_SET_ITEM), ORV_RT_ITEM_UNIT_SCALE_QUIET));
    tab->setNodes({});
    QCOMPARE(scenePage()->unitsLabel()->text(), text);
}

void TestCameraModelProperties::renameSceneFile_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("file");    // the scene's file afterwards
    QTest::addColumn<QString>("message"); // empty for none
    const QString invalid = QStringLiteral("Please input a valid name.");
    QTest::newRow("plain name") << "Living room" << "Living room.bip" << "";
    // The final point is taken as the start of the suffix, giving "scene.bip" and not
    // "scene..bip".
    QTest::newRow("ends in a point") << "scene." << "scene.bip" << "";
    // Any suffix other than .bip is treated as part of the name.
    QTest::newRow("other suffix") << "a.txt" << "a.txt.bip" << "";
    // The suffix is recognised whatever its case and stays as typed.
    QTest::newRow("suffix in capitals") << "Chair.BIP" << "Chair.BIP" << "";
    // Unlike camera names, file names keep their blanks, even the one before the suffix.
    QTest::newRow("blanks kept") << " two  words " << " two  words .bip" << "";
    QTest::newRow("own name") << "model.bip" << "model.bip" << "";
    QTest::newRow("own name without suffix") << "model" << "model.bip" << "";
    QTest::newRow("existing file") << "other" << "model.bip" << "File other.bip already exists. Please use another name.";
    QTest::newRow("empty") << "   " << "model.bip" << invalid;
    QTest::newRow("up a folder") << "../x" << "model.bip" << invalid;
    QTest::newRow("into a folder") << "a/b" << "model.bip" << invalid;
    QTest::newRow("the folder itself") << "." << "model.bip" << invalid;
    QTest::newRow("the parent folder") << ".." << "model.bip" << invalid;
    // Built from a QChar, since a conversion from a plain C string would stop at the NUL.
    QTest::newRow("a NUL") << QStringLiteral("x") + QChar(0) + QStringLiteral("y") << "model.bip" << invalid;
}

void TestCameraModelProperties::renameSceneFile()
{
    QFETCH(QString, typed);
    QFETCH(QString, file);
    QFETCH(QString, message);
    // The scenes get a subfolder of their own, so a name like "../x" that slipped through would
    // leave a file in the parent, where the last checks look.
    QDir folder(files->filePath(QStringLiteral("scenes")));
    QVERIFY(folder.mkpath(QStringLiteral(".")));
    const QString current = folder.filePath(QStringLiteral("model.bip"));
    QVERIFY(writeFile(current, "the scene"));
    QVERIFY(writeFile(folder.filePath(QStringLiteral("other.bip")), "another scene"));
    f->hub->fileName = current;
    tab->setNodes({});
    QSignalSpy named(f->hub, &PContext::filenameUpdated);
    f->answer({});

    QLineEdit *edit = scenePage()->nameEdit();
    edit->setText(typed);
    emit edit->editingFinished();

    const QString expected = folder.filePath(file);
    QCOMPARE(f->hub->fileName, expected);
    QCOMPARE(edit->text(), file);
    QCOMPARE(readFile(expected), QByteArray("the scene"));
    QCOMPARE(readFile(folder.filePath(QStringLiteral("other.bip"))), QByteArray("another scene"));
    // The old path has to disappear on a real rename, which tells a move from a copy.
    QCOMPARE(QFileInfo::exists(current), file == QLatin1String("model.bip"));
    QCOMPARE(named.size(), file == QLatin1String("model.bip") ? 0 : 1);
    QCOMPARE(edit->toolTip(), QDir::toNativeSeparators(expected));
    QCOMPARE(f->asked.size(), message.isEmpty() ? 0 : 1);
    if (!message.isEmpty()) {
        QCOMPARE(f->asked.front().title, QStringLiteral("Name"));
        QCOMPARE(f->asked.front().text, message);
    }
    // Nothing left the folder.
    QCOMPARE(QDir(files->path()).entryList(QDir::Files | QDir::Hidden).size(), 0);
    // The scene and other.bip. Hidden files are listed too, so a stray ".bip" would be counted.
    QCOMPARE(folder.entryList(QDir::Files | QDir::Hidden).size(), 2);
}

void TestCameraModelProperties::renameInAReadOnlyFolder()
{
    const QString current = files->filePath(QStringLiteral("model.bip"));
    QVERIFY(writeFile(current, "the scene"));
    f->hub->fileName = current;
    tab->setNodes({});
    // The tests may run as a user whom permissions do not stop: the page asks the seam, which
    // answers from the permission bits.
    QVERIFY(QFile::setPermissions(files->path(), QFile::ReadOwner | QFile::ExeOwner));
    PModelProperties::setWritableCheck(
        [](const QString &folder) { return bool(QFileInfo(folder).permissions() & QFile::WriteOwner); });
    f->answer({});
    scenePage()->nameEdit()->setText(QStringLiteral("x"));
    emit scenePage()->nameEdit()->editingFinished();
    // Restored before the comparisons, because a failing one returns at once and the temporary
    // folder could not then be emptied.
    QVERIFY(QFile::setPermissions(files->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QCOMPARE(f->asked.size(), 1);
    QCOMPARE(f->asked.front().title, QStringLiteral("Name"));
    QCOMPARE(f->asked.front().text, QStringLiteral("File model.bip could not be renamed to x.bip.\nPlease check permissions."));
    QCOMPARE(f->hub->fileName, current);
    QCOMPARE(scenePage()->nameEdit()->text(), QStringLiteral("model.bip"));
    QVERIFY(QFileInfo::exists(current));
    QVERIFY(!QFileInfo::exists(files->filePath(QStringLiteral("x.bip"))));
}

void TestCameraModelProperties::renameUnsavedScene()
{
    QDir scenes(files->filePath(QStringLiteral("scene folder")));
    QVERIFY(scenes.mkpath(QStringLiteral(".")));
    f->hub->configuration->scene = scenes.path();
    QVERIFY(writeFile(scenes.filePath(QStringLiteral("Taken.bip")), "saved before"));
    // The folder "elsewhere" is not created, so this path has no file behind it and the scene
    // counts as unsaved.
    f->hub->fileName = files->filePath(QStringLiteral("elsewhere/Untitled.bip"));
    tab->setNodes({});
    QCOMPARE(scenePage()->nameEdit()->text(), QStringLiteral("Untitled.bip"));

    f->answer({});
    scenePage()->nameEdit()->setText(QStringLiteral("Taken"));
    emit scenePage()->nameEdit()->editingFinished();
    QCOMPARE(f->asked.size(), 1);
    // The clash is with Taken.bip in the configured scene folder, not with anything beside the
    // current path.
    QCOMPARE(f->asked.front().text, QStringLiteral("File Taken.bip already exists. Please use another name."));
    QCOMPARE(f->hub->fileName, files->filePath(QStringLiteral("elsewhere/Untitled.bip")));

    // Calling answer again also empties the list of recorded questions; otherwise the first
    // warning would still be in it.
    f->answer({});
    scenePage()->nameEdit()->setText(QStringLiteral("Kitchen"));
    emit scenePage()->nameEdit()->editingFinished();
    QVERIFY(f->asked.isEmpty());
    // The new name moves the path from "elsewhere" into the configured scene folder.
    QCOMPARE(f->hub->fileName, scenes.filePath(QStringLiteral("Kitchen.bip")));
    // Only the name it will be saved under: nothing is written.
    QVERIFY(!QFileInfo::exists(f->hub->fileName));
    // Taken.bip, written above, is still the one file there.
    QCOMPARE(scenes.entryList(QDir::Files).size(), 1);
}

// Supplies main() with the application object that widgets need. As the Q_OBJECT class lives in a
// .cpp file, its moc file has to be included after it.
QTEST_MAIN(TestCameraModelProperties)
#include "test_camera_model_properties.moc"
