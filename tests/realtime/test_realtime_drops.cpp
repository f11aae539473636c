// Library items and scene materials dragged onto the real-time view: the live preview on the
// part under the pointer, its restore when the pointer moves on or leaves, the drop with its
// undo step, environment and backplate drops, and payloads that are not what they claim.
#include "PContext.h"
#include "PRenderContext.h"
#include "PUndo.h"
#include "realtime/PRealtimeImage.h"

#include "move_fixture.h"
#include "../common/library_material.h"

#include <QDataStream>
#include <QMimeData>
#include <QtTest>

#include <memory>

namespace {
// One string in the libraries' stream form.
QByteArray stringPayload(const QString &text)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // A QString streams as a four-byte length followed by two bytes per character, so "7" becomes
    // 00 00 00 02 00 37. Fixing the stream version keeps that layout independent of the Qt the
    // test is built with.
    out.setVersion(QDataStream::Qt_4_8);
    out << text;
    return bytes;
}

// Stores the payload bytes untouched, which lets the malformed cases send whatever they like. The
// caller owns the result and passes the view a bare pointer, so it has to outlive the whole drag.
std::unique_ptr<QMimeData> dragData(const char *format, const QByteArray &payload)
{
    auto data = std::make_unique<QMimeData>();
    data->setData(QString::fromLatin1(format), payload);
    return data;
}

// The id travels as decimal text inside a streamed string, not as a binary integer: 12 is sent as
// the string "12".
std::unique_ptr<QMimeData> materialDrag(const char *format, int materialId)
{
    return dragData(format, stringPayload(QString::number(materialId)));
}

// The two formats number materials differently: this one carries the id in the library's scene,
// the project one the id in the loaded scene.
const char libraryFormat[] = "prismel/material-data";
const char projectFormat[] = "prismel/inproject-material-data";
} // namespace

// All cases share one loaded scene, one library scene and one view, which are costly to set up.
// Nothing a case changes may therefore be left to chance: init() puts the parts' materials, the
// undo stack and the hover flags back before each case and each data row.
class TestRealtimeDrops : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void libraryMaterialAcrossPartsAndOutLeavesNothing();
    void projectMaterialDroppedOnSecondPartIsOneStep();
    void libraryDropOnSharedMaterialGivesOneCopy();
    void materialDropOnBackgroundIsRefused_data();
    void materialDropOnBackgroundIsRefused();
    void environmentAndBackplateLoadOnlyOnDrop_data();
    void environmentAndBackplateLoadOnlyOnDrop();
    void failedImageLoadRefusesDrop();
    void malformedPayloadsAreRefused_data();
    void malformedPayloadsAreRefused();
    void previewThatRecordedNothingKeepsEarlierEdit_data();
    void previewThatRecordedNothingKeepsEarlierEdit();
    void unknownFormatIsRefused();

private:
    MoveFixture f;
    std::unique_ptr<PRealtimeImage> image;
    // Material id of each part as loaded, filled once in initTestCase(). init() restores from it
    // and the cases compare against it.
    QMap<QString, int> originalMaterial;
    // View pixel over the centre of the named part, where a drag is expected to hit it.
    QPoint pixelOf(const char *name);
    // Reads the id held by the scene node and does not check the node for null; initTestCase() has
    // verified the three part names.
    int materialOf(const char *name) const { return f.node(name)->mat_id; }
    // A material of the library, its copy handed to the scene as after a scene load.
    LibraryMaterial libraryMaterial();

    // The library's own scene: it numbers its materials apart from the loaded scene.
    std::unique_ptr<orvRT_local_api> materials;
    QTemporaryDir libraryFiles;
    // Name of the material made by the latest libraryMaterial() call, so a check against it must
    // follow that call.
    QString libraryName;
    // All three values are exact binary fractions, so holding them as floats rounds nothing.
    const float libraryColour[3] = {0.125f, 0.75f, 0.25f};
};

void TestRealtimeDrops::initTestCase()
{
    QVERIFY(f.start());
    for (const char *name : {"Left", "Right", "Solo"}) {
        QVERIFY2(f.node(name), name);
        originalMaterial[QString::fromLatin1(name)] = f.node(name)->mat_id;
    }
    // With equal materials on both parts, a restored part could not be told from one still showing
    // its neighbour's material.
    QVERIFY(materialOf("Left") != materialOf("Right"));
    // Environment and backplate drops load through the render context's API.
    f.hub->renderContext->generalApi = f.api.get();
    // A second engine instance loads the same scene file. It is initialised, parsed and set up in
    // that order, and the render context gets its pointer only once all three steps have
    // succeeded.
    materials = std::make_unique<orvRT_local_api>();
    const QByteArray scene = QFile::encodeName(QStringLiteral(PRISMEL_TEST_DATA "/realtime/move.bip"));
    orvRT_init_args args = f.folders.initArgs(scene);
    QCOMPARE(materials->init(&args, nullptr), ORV_RT_OK);
    QCOMPARE(materials->parse_scene(nullptr), ORV_RT_OK);
    QCOMPARE(materials->setup(true), ORV_RT_OK);
    f.hub->renderContext->materialsApi = materials.get();
    image = std::make_unique<PRealtimeImage>(f.hub, nullptr);
}

// The view goes first, while everything it was built on still exists. The context's bare pointers
// are cleared before the library API is freed, so they never dangle, and the fixture that owns the
// hub stops last.
void TestRealtimeDrops::cleanupTestCase()
{
    image.reset();
    f.hub->renderContext->generalApi = nullptr;
    f.hub->renderContext->materialsApi = nullptr;
    materials.reset();
    f.stop();
}

void TestRealtimeDrops::init()
{
    // Every case starts from the scene's own materials and an empty undo stack.
    f.hub->undo->setLocked(true);
    // The undo lock around this loop keeps the restoring assignments themselves from being
    // recorded as steps.
    for (auto it = originalMaterial.cbegin(); it != originalMaterial.cend(); ++it)
        f.model->assignMaterial(it.value(), f.node(it.key().toLatin1().constData())->objid, false, false, false, false);
    f.hub->undo->setLocked(false);
    f.hub->undo->clear();
    f.dispatch();
    // A failed check returns from its case at once, possibly between drag enter and drop, and
    // would otherwise leave a hover flag set for the next case.
    f.hub->environmentDragHover = f.hub->backplateDragHover = false;
}

// Projects the part's world centre into the view and rounds to the nearest whole pixel, for
// example (10.6, 20.4) to (11, 20).
QPoint TestRealtimeDrops::pixelOf(const char *name)
{
    const orvVector c = f.centreOf(f.node(name));
    const double world[3] = {c.x, c.y, c.z};
    return f.pixelOf(world).toPoint();
}

// The library scene lives through all cases, so a running number gives each material a name of its
// own: "Library green 1", then "Library green 2". Callers treat a negative sceneCopy as failure.
LibraryMaterial TestRealtimeDrops::libraryMaterial()
{
    static int made = 0;
    libraryName = QStringLiteral("Library green %1").arg(++made);
    return addLibraryMaterial(materials.get(), f.api.get(), libraryFiles.path(), libraryName, libraryColour);
}

void TestRealtimeDrops::libraryMaterialAcrossPartsAndOutLeavesNothing()
{
    const LibraryMaterial library = libraryMaterial();
    QVERIFY(library.sceneCopy >= 0);
    const auto data = materialDrag(libraryFormat, library.libraryId);
    QVERIFY(image->dragEnter(data.get(), 0, 0));
    const char *parts[] = {"Left", "Right", "Solo"};
    for (const char *part : parts) {
        const QPoint p = pixelOf(part);
        QVERIFY(image->dragMove(data.get(), p.x(), p.y()));
        // A second move within the same part must leave the preview standing, and must not take
        // the previewed material for the part's original one.
        QVERIFY(image->dragMove(data.get(), p.x() + 1, p.y()));
        f.dispatch();
        // Only the part under the pointer shows the preview.
        for (const char *other : parts)
            QCOMPARE(materialOf(other), other == part ? library.sceneCopy : originalMaterial.value(other));
    }
    QVERIFY(image->dragLeave());
    for (const char *part : parts)
        QCOMPARE(materialOf(part), originalMaterial.value(part));
    QCOMPARE(f.hub->undo->size(), 0);
}

void TestRealtimeDrops::projectMaterialDroppedOnSecondPartIsOneStep()
{
    // Dragging Solo's own material guarantees an id that the loaded scene knows.
    const int solo = originalMaterial.value("Solo");
    const auto data = materialDrag(projectFormat, solo);
    QVERIFY(image->dragEnter(data.get(), 0, 0));
    const QPoint left = pixelOf("Left"), right = pixelOf("Right");
    QVERIFY(image->dragMove(data.get(), left.x(), left.y()));
    QCOMPARE(materialOf("Left"), solo);
    QVERIFY(image->dragMove(data.get(), right.x(), right.y()));
    QCOMPARE(materialOf("Left"), originalMaterial.value("Left"));
    QCOMPARE(materialOf("Right"), solo);
    QVERIFY(image->drop(data.get(), right.x(), right.y()));
    f.dispatch();
    // Left was previewed on the way, so it is checked again after the drop: only the part under
    // the pointer at the end may keep the material.
    QCOMPARE(materialOf("Left"), originalMaterial.value("Left"));
    QCOMPARE(materialOf("Right"), solo);
    // One undo takes the drop back and leaves the stack empty: the previews left nothing.
    QVERIFY(f.hub->undo->size() > 0);
    f.hub->undo->undo();
    QCOMPARE(materialOf("Right"), originalMaterial.value("Right"));
    QCOMPARE(f.hub->undo->size(), 0);
}

void TestRealtimeDrops::libraryDropOnSharedMaterialGivesOneCopy()
{
    const int left = originalMaterial.value("Left");
    // Right is given Left's material with undo locked, so the single undo at the end has only the
    // drop to take back.
    f.hub->undo->setLocked(true);
    f.model->assignMaterial(left, f.node("Right")->objid, false, false, false, false);
    f.hub->undo->setLocked(false);
    QCOMPARE(materialOf("Right"), left);

    const LibraryMaterial library = libraryMaterial();
    QVERIFY(library.sceneCopy >= 0);
    const auto data = materialDrag(libraryFormat, library.libraryId);
    const QPoint p = pixelOf("Left");
    QVERIFY(image->dragEnter(data.get(), p.x(), p.y()));
    QVERIFY(image->dragMove(data.get(), p.x(), p.y()));
    QVERIFY(image->drop(data.get(), p.x(), p.y()));
    f.dispatch();
    // The drop must bring in a new material, neither the one replaced nor the scene copy that was
    // there before it.
    const int copy = materialOf("Left");
    QVERIFY(copy != left);
    QVERIFY(copy != library.sceneCopy);
    // The part shows the library's material, not whatever the scene numbers as the library does.
    QVERIFY(isLibraryCopy(orv_material_get(f.api->get_scene(), copy), libraryName, libraryColour));
    // Right follows although the drop hit Left, because both used the same material. Solo used
    // another and stays as it was.
    QCOMPARE(materialOf("Right"), copy);
    QCOMPARE(materialOf("Solo"), originalMaterial.value("Solo"));
    f.hub->undo->undo();
    QCOMPARE(materialOf("Left"), left);
    QCOMPARE(materialOf("Right"), left);
}

void TestRealtimeDrops::materialDropOnBackgroundIsRefused_data()
{
    QTest::addColumn<QByteArray>("format");
    QTest::newRow("library") << QByteArray(libraryFormat);
    QTest::newRow("project") << QByteArray(projectFormat);
}

void TestRealtimeDrops::materialDropOnBackgroundIsRefused()
{
    QFETCH(QByteArray, format);
    const LibraryMaterial library = format == libraryFormat ? libraryMaterial() : LibraryMaterial();
    // The id expected on the part, which need not be the id sent: a library drag sends libraryId
    // but shows sceneCopy, while a project drag uses Solo's id for both.
    const int material = format == libraryFormat ? library.sceneCopy : originalMaterial.value("Solo");
    QVERIFY(material >= 0);
    const auto data = materialDrag(format.constData(), format == libraryFormat ? library.libraryId : material);
    const QPoint part = pixelOf("Left");
    // A preview is put on Left first, so the refused drop also has to restore a part that the
    // pointer is no longer over.
    QVERIFY(image->dragEnter(data.get(), part.x(), part.y()));
    QVERIFY(image->dragMove(data.get(), part.x(), part.y()));
    QCOMPARE(materialOf("Left"), material);
    // The top-left corner sees only the background.
    QVERIFY(!image->drop(data.get(), 1, 1));
    QCOMPARE(materialOf("Left"), originalMaterial.value("Left"));
    QCOMPARE(f.hub->undo->size(), 0);
}

void TestRealtimeDrops::environmentAndBackplateLoadOnlyOnDrop_data()
{
    QTest::addColumn<QByteArray>("format");
    // Selects which image path and which hover flag the test reads for the row.
    QTest::addColumn<bool>("environment");
    QTest::newRow("environment") << QByteArray("prismel/hdri-data") << true;
    QTest::newRow("backplate") << QByteArray("prismel/backplate-data") << false;
}

void TestRealtimeDrops::environmentAndBackplateLoadOnlyOnDrop()
{
    QFETCH(QByteArray, format);
    QFETCH(bool, environment);
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("studio.png"));
    QImage picture(8, 4, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    QVERIFY(picture.save(file));

    // Pending work is dispatched before the path is read, so each comparison sees the state after
    // the preceding drag call.
    auto current = [&]() {
        f.dispatch();
        return QString::fromUtf8(environment ? f.api->get_environment_image() : f.api->get_backplate_image());
    };
    const QString before = current();
    const auto data = dragData(format.constData(), stringPayload(file));
    QVERIFY(image->dragEnter(data.get(), 5, 5));
    QCOMPARE(environment ? f.hub->environmentDragHover : f.hub->backplateDragHover, true);
    const QPoint part = pixelOf("Solo");
    // Crossing a part and then the background must change neither the loaded image nor the undo
    // stack.
    QVERIFY(image->dragMove(data.get(), part.x(), part.y()));
    QVERIFY(image->dragMove(data.get(), 2, 2));
    QCOMPARE(current(), before);
    QCOMPARE(f.hub->undo->size(), 0);

    QVERIFY(image->drop(data.get(), 2, 2));
    QVERIFY(!f.hub->environmentDragHover && !f.hub->backplateDragHover);
    QCOMPARE(QFileInfo(current()).fileName(), QStringLiteral("studio.png"));
    // One step takes it back (the first backplate's step is the visibility it switched on).
    QCOMPARE(f.hub->undo->size(), 1);
    if (environment)
        QCOMPARE(f.hub->undo->topType(), int(PUndo::NewEnvironment));
}

void TestRealtimeDrops::failedImageLoadRefusesDrop()
{
    // Without a render API nothing loads: the drop is refused, the hover flag still cleared.
    const auto data = dragData("prismel/hdri-data", stringPayload(QStringLiteral("/nowhere/sky.hdr")));
    QVERIFY(image->dragEnter(data.get(), 0, 0));
    f.hub->renderContext->generalApi = nullptr;
    // The result is kept and checked later, since a failing check here would return before the API
    // pointer is put back and break the cases that follow.
    const bool accepted = image->drop(data.get(), 0, 0);
    f.hub->renderContext->generalApi = f.api.get();
    QVERIFY(!accepted);
    QVERIFY(!f.hub->environmentDragHover);
    QCOMPARE(f.hub->undo->size(), 0);
}

void TestRealtimeDrops::malformedPayloadsAreRefused_data()
{
    QTest::addColumn<QByteArray>("format");
    QTest::addColumn<QByteArray>("payload");
    const QByteArray formats[] = {libraryFormat, projectFormat};
    // Each format gets the same five payloads, ten rows in all, with the format in the row name to
    // tell them apart.
    for (const QByteArray &format : formats) {
        QTest::newRow(format + ", not a number") << format << stringPayload(QStringLiteral("Red car paint"));
        QTest::newRow(format + ", empty string") << format << stringPayload(QString());
        // Unlike the empty string above, which still streams a length field, this payload gives
        // the reader nothing at all.
        QTest::newRow(format + ", no bytes") << format << QByteArray();
        // A string length that runs past the end of the payload.
        QTest::newRow(format + ", cut short") << format << QByteArray::fromHex("0000004000310032");
        // This one does parse as an integer, so it has to be turned down for its range.
        QTest::newRow(format + ", negative") << format << stringPayload(QStringLiteral("-4"));
    }
}

void TestRealtimeDrops::malformedPayloadsAreRefused()
{
    QFETCH(QByteArray, format);
    QFETCH(QByteArray, payload);
    const auto data = dragData(format.constData(), payload);
    const QPoint p = pixelOf("Left");
    QVERIFY(!image->dragEnter(data.get(), p.x(), p.y()));
    // Move and drop are called even though the enter was refused: each has to reject the payload
    // by itself.
    QVERIFY(!image->dragMove(data.get(), p.x(), p.y()));
    QVERIFY(!image->drop(data.get(), p.x(), p.y()));
    // The return value is ignored; what counts is that leaving after a refused drag changes no
    // material and no undo step.
    image->dragLeave();
    QCOMPARE(materialOf("Left"), originalMaterial.value("Left"));
    QCOMPARE(f.hub->undo->size(), 0);
}

void TestRealtimeDrops::previewThatRecordedNothingKeepsEarlierEdit_data()
{
    QTest::addColumn<bool>("instancedModel");
    // A material id the engine does not know: the preview's assignment fails.
    QTest::newRow("unknown material") << false;
    // An instanced model whose parts differ: its node carries no one material.
    QTest::newRow("instanced model") << true;
}

void TestRealtimeDrops::previewThatRecordedNothingKeepsEarlierEdit()
{
    QFETCH(bool, instancedModel);
    // The user's own edit, on top of the stack before the drag.
    const int solo = originalMaterial.value("Solo");
    // Made with the undo stack unlocked, unlike the assignments in init(), so it leaves the step
    // that the drag must not disturb.
    f.model->assignMaterial(solo, f.node("Left")->objid, false, true, true, false);
    QCOMPARE(materialOf("Left"), solo);
    const int sizeBefore = f.hub->undo->size();
    QVERIFY(sizeBefore > 0);

    PNode *right = f.node("Right");
    const int rightMaterial = right->mat_id;
    // Sets the node's id by hand to the "no single material" value; the real id goes back before
    // the final comparisons.
    if (instancedModel)
        right->mat_id = -1;
    // The instanced row sends a valid id, so there it is the node's -1, not the material, that is
    // put to the test.
    const auto data = materialDrag(projectFormat, instancedModel ? originalMaterial.value("Left") : 4242);
    const QPoint p = pixelOf("Right");
    QVERIFY(image->dragEnter(data.get(), p.x(), p.y()));
    QVERIFY(image->dragMove(data.get(), p.x(), p.y()));
    // Moving to the background and back ends one preview and starts another, so the restore runs
    // twice, here and on leaving. If it undid a step without knowing that the preview had recorded
    // one, it would take back the user's edit on Left.
    QVERIFY(image->dragMove(data.get(), 1, 1));
    QVERIFY(image->dragMove(data.get(), p.x(), p.y()));
    QVERIFY(image->dragLeave());
    right->mat_id = rightMaterial;

    QCOMPARE(f.hub->undo->size(), sizeBefore);
    QCOMPARE(materialOf("Left"), solo);
    QCOMPARE(materialOf("Right"), rightMaterial);
}

void TestRealtimeDrops::unknownFormatIsRefused()
{
    QMimeData text;
    // The text would pass as a material id, so the refusal must come from the format alone.
    text.setText(QStringLiteral("7"));
    QVERIFY(!image->dragEnter(&text, 0, 0));
    QVERIFY(!image->dragMove(&text, 0, 0));
    QVERIFY(!image->drop(&text, 0, 0));
    QVERIFY(!image->dragEnter(nullptr, 0, 0));
}

// Supplies main() with a QApplication and runs the private slots in the order declared. The moc
// output is included below because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestRealtimeDrops)
#include "test_realtime_drops.moc"
