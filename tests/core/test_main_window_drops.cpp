// Drops on the main window's real-time view, sent as real drag events to the view under the
// pointer with the start-up scene loaded: what is accepted, files posted to the window as
// events, colours and images previewed on the part under the pointer and taken back when the
// pointer leaves, the colour menu, images on the background or on a part, and the
// texture-drop dialog with its hover previews.
#include "PConfigurationContext.h"
#include "PContext.h"
#include "PDragAndDropDialog.h"
#include "PInputContext.h"
#include "PNode.h"
#include "PRenderContext.h"
#include "PSceneModel.h"
#include "PUndo.h"
#include "engine/orvRT_api.h"
#include "engine/orvRT_param_tree.h"
#include "main_window.h"
#include "material_manager.h"
#include "realtime/PCentralWidget.h"
#include "widgets/PColor.h"

#include "../common/library_material.h"
#include "../common/screenshot.h"
#include "main_window_run.h"

#include <QAbstractButton>
#include <QDataStream>
#include <QDragEnterEvent>
#include <QGraphicsView>
#include <QMenu>
#include <QMimeData>
#include <QScreen>
#include <QtTest>

#include <orv/material.h>

#include <functional>
#include <memory>

namespace {
// Writes the text as a QDataStream of a fixed version, so the bytes do not follow the default of
// the Qt in use. A QString goes out as a 32-bit byte count and then big-endian UTF-16: "x" becomes
// 00 00 00 02 00 78.
QByteArray stringPayload(const QString &text)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_4_8);
    out << text;
    return bytes;
}

// The path travels as a serialised string under the program's own format, without URLs, so this
// drag does not look like a file dragged from a file manager. The caller keeps ownership: Qt's
// drag events hold a plain pointer, so the data must outlive every event sent with it.
std::unique_ptr<QMimeData> textureDrag(const QString &path)
{
    auto data = std::make_unique<QMimeData>();
    data->setData(QStringLiteral("prismel/texture-data"), stringPayload(path));
    return data;
}

// The colour is written first and its name second; a reader must take them in the same order. Some
// cases pass an empty name, so a colour without one is a valid drag here.
std::unique_ptr<QMimeData> colourDrag(const QColor &colour, const QString &name)
{
    auto data = std::make_unique<QMimeData>();
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // Stream settings affect only what is written after them, so this has to come before the
    // colour.
    pinColorStream(out);
    out << PColor::fromQColor(colour) << name;
    data->setData(QStringLiteral("prismel/pcolor"), bytes);
    return data;
}

std::unique_ptr<QMimeData> fileDrag(const QStringList &paths)
{
    auto data = std::make_unique<QMimeData>();
    QList<QUrl> urls;
    for (const QString &path : paths)
        urls << QUrl::fromLocalFile(path);
    // An empty path list leaves the data without URLs. acceptance() relies on this for its rows
    // that carry a format and no file.
    if (!urls.isEmpty())
        data->setUrls(urls);
    return data;
}

// Records the file events the drop posts instead of letting the window act on them.
class FileEventRecorder : public QObject
{
public:
    // Event type and path, in order of arrival. init() empties the list, so each case sees its own
    // events.
    QList<QPair<int, QString>> events;
    bool eventFilter(QObject *, QEvent *event) override
    {
        // The window's file events are custom types, so the type is compared as a plain int.
        const int type = int(event->type());
        if (type == PMainWindowEvent::ImportFile || type == PMainWindowEvent::BundleFile ||
            type == PMainWindowEvent::EnvironmentFile || type == PMainWindowEvent::OpenBIPFile) {
            // The cast is valid because the type was tested just above. Returning true stops the
            // event here, which is why the dropped files may hold nothing but "x".
            events << qMakePair(type, static_cast<PFileEvent *>(event)->path);
            return true;
        }
        // Every other event passes on to the window, which keeps working normally under the
        // filter.
        return false;
    }
};

// A 4 by 2 picture the engine and Qt both read.
QString writePicture(const QTemporaryDir &folder, const QString &name, const QColor &colour)
{
    QImage picture(4, 2, QImage::Format_RGB32);
    picture.fill(colour);
    const QString path = folder.filePath(name);
    // An empty string stands for a picture that could not be saved. Qt picks the file format from
    // the suffix of the name.
    return picture.save(path) ? path : QString();
}
} // namespace

// All cases share one running window, started in initTestCase(). A case sends its drag through
// enter(), move(), leave() and drop(), then reads the result from the undo stack, the material
// manager or the engine. Because the scene is shared, init() puts the materials back before each
// case and cleanup() undoes what the case applied, so neither may be skipped when a case is added.
class TestMainWindowDrops : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void acceptance_data();
    void acceptance();
    void nothingAcceptedWhileFileDialogOpen();
    void colourParameterTitle_data();
    void colourParameterTitle();
    void filesArePostedAsEvents_data();
    void filesArePostedAsEvents();
    void colourAcrossPartsChangesOnlyLastAndLeaveRestores();
    void partsSharingMaterialKeepOnePreview();
    void colourDropKeepsPreviewAsOneStep();
    void altWithSeveralColourParametersAsksWhich_data();
    void altWithSeveralColourParametersAsksWhich();
    void altWithOneColourParameterAsksNothing();
    void imageOnBackgroundBecomesBackplate();
    void imageOnPartOpensDialogNearCursor();
    void dialogChoiceIsApplied_data();
    void dialogChoiceIsApplied();
    void imageThatDoesNotLoadAddsNoLabel();
    void hoverOnModelWithoutOneMaterialKeepsEarlierEdit();
    void libraryMaterialReachesTheImage();
    void dialogShowsChoicesOfMaterial_data();
    void dialogShowsChoicesOfMaterial();
    void dialogHoverPreviewsInTurn();
    void dialogLabelPreviewRunsOnce();
    void dialogClosedIsCancelled_data();
    void dialogClosedIsCancelled();
    void dialogScreenshot();

private:
    MainWindowRun run;
    PMainWindow *window = nullptr;
    PContext *hub = nullptr;
    // Lives as long as the test object, so pictures used by materials stay on disk after the case
    // that wrote them. The cases share the folder, which is why they give their pictures different
    // names.
    QTemporaryDir files;
    FileEventRecorder recorder;
    // Part name to the material id it had at start-up. init() assigns these ids again, and the
    // keys are also the list of parts findPixels() must find.
    QMap<QString, int> originalMaterial;
    // Part name to a point in viewport coordinates that hits the part. The points hold for one
    // view size, and init() looks for them again after a resize.
    QMap<QString, QPoint> pixel;
    // A negative x means that no background point has been found yet.
    QPoint background{-1, -1};
    // Takes over the answers to dialogs and menus while it is set. The cases store lambdas that
    // capture their local variables by reference, so one must not be called after its case has
    // returned; init() clears it.
    std::function<PModalDialogs::Answer(const PModalDialogs::Request &)> dialogAnswer;
    // Titles of dialogs and menus that got the default answer. A case that sets dialogAnswer adds
    // nothing here, so an empty list shows that nothing was asked only when dialogAnswer is unset.
    QStringList dialogsAsked;

    QWidget *viewport() const { return window->centralView()->view()->viewport(); }
    bool enter(const QMimeData *data, QPoint at, Qt::KeyboardModifiers modifiers = {});
    bool move(const QMimeData *data, QPoint at, Qt::KeyboardModifiers modifiers = {});
    void leave();
    bool drop(const QMimeData *data, QPoint at, Qt::KeyboardModifiers modifiers = {});
    PNode *part(const QString &name) const;
    // The part is used without a null check, so the name must be that of a part in the scene.
    int materialOf(const QString &name) const { return part(name)->mat_id; }
    // A colour parameter of a material as the engine has it after the queued changes.
    QColor engineColour(int materialId, const char *parameter);
    void editMaterialOf(const QString &name);
    void findPixels();
    bool renderSizeIsViewSize() const;
};

void TestMainWindowDrops::initTestCase()
{
    QVERIFY(run.prepare());
    // Set before the window starts, so that requests made during start-up are answered too.
    run.answer = [this](const PModalDialogs::Request &request) {
        // Plain messages skip the case's own answer and get the default one below, even while
        // dialogAnswer is set.
        if ((request.kind == PModalDialogs::Dialog || request.kind == PModalDialogs::Menu) && dialogAnswer)
            return dialogAnswer(request);
        PModalDialogs::Answer reply;
        if (request.kind == PModalDialogs::Dialog || request.kind == PModalDialogs::Menu)
            dialogsAsked << request.title;
        // Quitting with a changed scene asks to save: the drops' edits are not kept.
        reply.button = request.text == QLatin1String("Save changes") ? QMessageBox::Discard
                       : request.defaultButton != QMessageBox::NoButton ? request.defaultButton
                                                                         : QMessageBox::Ok;
        // By default messages are accepted, while dialogs and menus are turned down.
        reply.accepted = request.kind == PModalDialogs::Message;
        // -1 is no choice from a menu, as index 0 would be its first entry. For a dialog 0 equals
        // QDialog::Rejected.
        reply.number = request.kind == PModalDialogs::Menu ? -1 : 0;
        return reply;
    };
    PCommandLineOptions options;
    options.showSplash = false;
    window = run.start(options);
    QVERIFY(run.waitUntilShown());
    hub = PContext::existingInstance();
    QVERIFY(hub->materialManager);
    // A filter sees an event before its target does, so the window does not act on the recorded
    // file events.
    window->installEventFilter(&recorder);
    for (const char *name : {"Ground", "Rounded box", "Sphere"}) {
        PNode *node = part(QString::fromLatin1(name));
        // -1 is the id of a node without a single material of its own. Such a part would give the
        // cases nothing to compare, so the run stops here.
        QVERIFY2(node && node->mat_id != -1, name);
        originalMaterial[QString::fromLatin1(name)] = node->mat_id;
    }
    // The parts are found by picking at view pixels: the render must have the view's size.
    QTRY_VERIFY_WITH_TIMEOUT(renderSizeIsViewSize(), int(60000 * PRISMEL_TEST_TIME_SCALE));
    findPixels();
    QVERIFY2(background.x() >= 0, "the start-up view shows some background");
}

// Compares the engine's render resolution with the viewport. While they differ, a view pixel and a
// render pixel are not the same point, and picking would hit the wrong part.
bool TestMainWindowDrops::renderSizeIsViewSize() const
{
    int w = 0, h = 0;
    hub->renderContext->generalApi->get_resolution(&w, &h);
    return QSize(w, h) == viewport()->size();
}

void TestMainWindowDrops::cleanupTestCase()
{
    // This pointer only borrows the window that run holds, so it is cleared before the window
    // goes.
    window = nullptr;
    run.window.reset();
}

// Scans the view on a grid of 6 pixels and keeps the first suitable point for each part name and
// for the background. The border of 8 pixels keeps the neighbours, 4 pixels away, inside the view:
// the first column, x = 8, looks at x = 4 and x = 12.
void TestMainWindowDrops::findPixels()
{
    const QSize size = viewport()->size();
    // A pixel well inside each part: the grid point whose neighbours hit the same part.
    for (int y = 8; y < size.height() - 8; y += 6)
        for (int x = 8; x < size.width() - 8; x += 6) {
            PNode *node = hub->sceneModel->nodeAtPixel(x, y);
            if (!node) {
                // Two diagonal neighbours must be empty as well, so the point does not sit right
                // on the edge of a part. The test on x keeps the first point found.
                if (background.x() < 0 && !hub->sceneModel->nodeAtPixel(x + 4, y + 4) &&
                    !hub->sceneModel->nodeAtPixel(x - 4, y - 4))
                    background = QPoint(x, y);
                continue;
            }
            // The first good point stays. This also means old points must be cleared before a new
            // search, as init() does.
            if (pixel.contains(node->name))
                continue;
            // All four neighbours must hit the same node. That leaves some room around the point
            // for cases that move the pointer by a pixel.
            if (hub->sceneModel->nodeAtPixel(x + 4, y) == node && hub->sceneModel->nodeAtPixel(x - 4, y) == node &&
                hub->sceneModel->nodeAtPixel(x, y + 4) == node && hub->sceneModel->nodeAtPixel(x, y - 4) == node)
                pixel[node->name] = QPoint(x, y);
        }
    // A failing check marks the running test function as failed but returns only from this helper,
    // so the caller goes on to its next line.
    for (const QString &name : originalMaterial.keys())
        QVERIFY2(pixel.contains(name), qPrintable(name));
}

void TestMainWindowDrops::init()
{
    // A late resize of the view moves the parts: look for them again.
    if (!renderSizeIsViewSize()) {
        QTRY_VERIFY_WITH_TIMEOUT(renderSizeIsViewSize(), int(60000 * PRISMEL_TEST_TIME_SCALE));
        // findPixels() skips names it already has and a background that is already set, so both
        // must be reset or the old points would survive the resize.
        pixel.clear();
        background = QPoint(-1, -1);
        findPixels();
    }
    // Every case starts from the scene's own materials, an empty undo stack and no drag.
    hub->undo->clear();
    // Locked while the materials are put back, so the assignments do not become steps. The cases
    // compare the stack size with exact numbers and need it to start at 0.
    hub->undo->setLocked(true);
    for (auto it = originalMaterial.cbegin(); it != originalMaterial.cend(); ++it)
        hub->sceneModel->assignMaterial(it.value(), part(it.key())->objid, false, false, false, false);
    hub->undo->setLocked(false);
    // Brings the queued assignments to the engine before the case starts reading colours from it.
    hub->renderContext->generalApi->sync();
    recorder.events.clear();
    dialogAnswer = nullptr;
    dialogsAsked.clear();
    // A failing check leaves its case at once, possibly with this flag still set, and then no
    // later drag would be accepted.
    hub->fileDialogOpen = false;
}

// The leave event comes first, so a preview still standing after a case that stopped halfway is
// taken back before the undo steps run. The loop makes at most as many undos as there were steps
// at its start, so it ends even if an undo does not shrink the stack: with 3 steps it runs 3 times
// at most.
void TestMainWindowDrops::cleanup()
{
    leave();
    // Undone rather than cleared: colours and images a case applied go with their steps.
    for (int left = hub->undo->size(); left > 0 && hub->undo->size() > 0; --left)
        hub->undo->undo();
    hub->undo->clear();
    // The material manager keeps a history of its own beside the undo stack, so clearing the stack
    // alone would carry entries into the next case.
    hub->materialManager->clear_history();
}

// The event goes to the viewport, the widget that receives drags in a QGraphicsView. sendEvent()
// returns after the event has been handled, so the result and all side effects can be checked
// straight away.
bool TestMainWindowDrops::enter(const QMimeData *data, QPoint at, Qt::KeyboardModifiers modifiers)
{
    QDragEnterEvent event(at, Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton, modifiers);
    QApplication::sendEvent(viewport(), &event);
    return event.isAccepted();
}

bool TestMainWindowDrops::move(const QMimeData *data, QPoint at, Qt::KeyboardModifiers modifiers)
{
    QDragMoveEvent event(at, Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton, modifiers);
    QApplication::sendEvent(viewport(), &event);
    return event.isAccepted();
}

// A leave event carries neither data nor position, so it can be sent whether or not a drag is
// under way. cleanup() relies on that.
void TestMainWindowDrops::leave()
{
    QDragLeaveEvent event;
    QApplication::sendEvent(viewport(), &event);
}

// Returns after the whole drop has been handled, including any dialog or menu it opened, which
// run.answer has answered by then. Cases can therefore check the final state on the next line.
bool TestMainWindowDrops::drop(const QMimeData *data, QPoint at, Qt::KeyboardModifiers modifiers)
{
    QDropEvent event(QPointF(at), Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton, modifiers);
    QApplication::sendEvent(viewport(), &event);
    return event.isAccepted();
}

// Asks the top nodes in their order and returns the first match, so with equal names the earlier
// top node wins. Null if no part has the name.
PNode *TestMainWindowDrops::part(const QString &name) const
{
    for (PNode *top : hub->sceneModel->topNodes)
        if (PNode *found = top->findByName(name))
            return found;
    return nullptr;
}

// Reads a colour back from the engine rather than from the user interface. The parameter tree is
// searched depth first and the first colour parameter of that name wins. Without a match the
// returned QColor is invalid, which sameColour() treats as different from every colour.
QColor TestMainWindowDrops::engineColour(int materialId, const char *parameter)
{
    orvRT_api *api = hub->renderContext->generalApi;
    api->sync();
    orvRT_param_tree *tree = api->get_material_params(materialId, nullptr);
    QColor found;
    // A std::function, so that the lambda can call itself for nested trees.
    std::function<void(orvRT_param_tree *)> search = [&](orvRT_param_tree *t) {
        // Returning from one level does not stop the loops further up. They go on calling, and
        // this test ends those calls at once when the colour is already found.
        if (!t || found.isValid())
            return;
        for (orvRT_param_entry &e : t->entries) {
            // The type is checked before the value is read as floats, so a parameter of the same
            // name but another type is passed over.
            if (e.type == ORV_TYPE_COLOR && qstrcmp(e.name, parameter) == 0) {
                const float *rgb = e.as<float>();
                // The pointer leads into the tree, so the colour is copied into a QColor here and
                // stays valid after the tree is freed.
                found = QColor::fromRgbF(rgb[0], rgb[1], rgb[2]);
                return;
            }
            search(e.sub_tree);
            for (orvRT_param_tree *element : e.element_trees)
                search(element);
        }
    };
    search(tree);
    orvRT_free_shader_params(tree);
    return found;
}

// Makes the part's material the one the manager edits. Cases that build the texture dialog
// themselves call this first, because its previews then appear in the manager's textures and
// labels. A failed check returns from this helper and not from the case.
void TestMainWindowDrops::editMaterialOf(const QString &name)
{
    QVERIFY(hub->materialManager->edit_material(materialOf(name), part(name)->objid));
}

namespace {
bool sameColour(const QColor &engine, const QColor &dragged)
{
    // The dragged colour takes the same way through PColor as it did in colourDrag(), so any
    // rounding there is in the expected value too.
    const PRGB want = PColor::fromQColor(dragged).toRGB();
    // The tolerance is about half a step of an 8-bit channel. A wanted 200/255 = 0.7843 accepts
    // 0.7823 to 0.7863, while the next step, 201/255 = 0.7882, is refused.
    return engine.isValid() && qAbs(engine.redF() - want.r) < 0.002 && qAbs(engine.greenF() - want.g) < 0.002 &&
           qAbs(engine.blueF() - want.b) < 0.002;
}
} // namespace

// The names carry two marks for acceptance(): a leading "!" means the file is not created, and a
// trailing "/" means a folder is made instead. An empty format means a drag with files only, and
// "qt-colour" is not a format name but asks for Qt's own colour data.
void TestMainWindowDrops::acceptance_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QString>("format");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("scene") << QStringList{"car.bip"} << QString() << true;
    QTest::newRow("package") << QStringList{"car.prp"} << QString() << true;
    QTest::newRow("environment") << QStringList{"sky.hdr"} << QString() << true;
    QTest::newRow("image") << QStringList{"paper.png"} << QString() << true;
    QTest::newRow("model, upper case") << QStringList{"WHEEL.STL"} << QString() << true;
    QTest::newRow("versioned part") << QStringList{"bracket.prt.12"} << QString() << true;
    QTest::newRow("versioned assembly") << QStringList{"frame.asm.3"} << QString() << true;
    QTest::newRow("text file") << QStringList{"notes.txt"} << QString() << false;
    QTest::newRow("no suffix") << QStringList{"README"} << QString() << false;
    QTest::newRow("folder named like a scene") << QStringList{"folder.bip/"} << QString() << false;
    QTest::newRow("missing file") << QStringList{"!gone.png"} << QString() << false;
    // One suitable file is enough to accept the drag, and it need not be the first.
    QTest::newRow("second file matches") << QStringList{"notes.txt", "paper.png"} << QString() << true;
    QTest::newRow("texture") << QStringList{} << QString("prismel/texture-data") << true;
    QTest::newRow("colour") << QStringList{} << QString("prismel/pcolor") << true;
    QTest::newRow("Qt colour") << QStringList{} << QString("qt-colour") << true;
    QTest::newRow("plain text") << QStringList{} << QString("text/plain") << false;
    QTest::newRow("library material of another program") << QStringList{} << QString("prismel/material-data")
                                                         << false;
}

void TestMainWindowDrops::acceptance()
{
    QFETCH(QStringList, names);
    QFETCH(QString, format);
    QFETCH(bool, accepted);
    QTemporaryDir folder;
    QStringList paths;
    for (const QString &name : names) {
        // Both marks are taken off to get the real path: "folder.bip/" becomes folder.bip and
        // "!gone.png" becomes gone.png.
        const QString path = folder.filePath(QString(name).remove(QLatin1Char('!')).remove(QLatin1Char('/')));
        if (name.endsWith(QLatin1Char('/')))
            QVERIFY(QDir().mkpath(path));
        else if (!name.startsWith(QLatin1Char('!')))
            QVERIFY(!writeFile(folder, QFileInfo(path).fileName(), "x").isEmpty());
        paths << path;
    }
    // Rows with a format have no names, so this gives them data without URLs to which the format
    // is added.
    auto data = fileDrag(paths);
    if (format == QLatin1String("qt-colour"))
        data->setColorData(QColor(Qt::red));
    else if (!format.isEmpty())
        data->setData(format, stringPayload(QStringLiteral("not a number")));
    QCOMPARE(window->isAcceptableDrop(data.get()), accepted);
    // Offered over the background, where no library handler takes it first.
    QCOMPARE(enter(data.get(), background), accepted);
    // The flag follows the answer to the enter event: set for an accepted drag and left alone for
    // a refused one. The leave event must clear it again.
    QCOMPARE(hub->dropInProgress, accepted);
    leave();
    QVERIFY(!hub->dropInProgress);
}

void TestMainWindowDrops::nothingAcceptedWhileFileDialogOpen()
{
    const QString image = writePicture(files, "open.png", Qt::blue);
    const auto data = textureDrag(image);
    // Stands in for an open file dialog. The same data is accepted at the end once the flag is
    // off, so the refusal comes from the flag and not from the picture.
    hub->fileDialogOpen = true;
    QVERIFY(!enter(data.get(), pixel.value("Sphere")));
    QVERIFY(!move(data.get(), pixel.value("Sphere")));
    QCOMPARE(hub->undo->size(), 0);
    hub->fileDialogOpen = false;
    QVERIFY(enter(data.get(), pixel.value("Sphere")));
}

void TestMainWindowDrops::colourParameterTitle_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("title");
    QTest::newRow("one word") << "diffuse" << "Diffuse";
    QTest::newRow("two words") << "specular_transmission" << "Specular Transmission";
    // Empty pieces between underscores are dropped: "_shadow__color_" holds "shadow" and "color"
    // and becomes "Shadow Color".
    QTest::newRow("doubled and outer underscores") << "_shadow__color_" << "Shadow Color";
    // The first letter of a word is raised and the rest stays as it is, so "RGB" does not turn
    // into "Rgb".
    QTest::newRow("upper case kept") << "base_RGB" << "Base RGB";
    QTest::newRow("empty") << "" << "";
}

void TestMainWindowDrops::colourParameterTitle()
{
    QFETCH(QString, name);
    QFETCH(QString, title);
    QCOMPARE(PMainWindow::colorParameterTitle(name), title);
}

void TestMainWindowDrops::filesArePostedAsEvents_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("posted");
    QTest::newRow("scene is imported") << QStringList{"car.bip"} << int(PMainWindowEvent::ImportFile) << "car.bip";
    QTest::newRow("versioned part is imported")
        << QStringList{"bracket.prt.12"} << int(PMainWindowEvent::ImportFile) << "bracket.prt.12";
    QTest::newRow("package") << QStringList{"car.prp"} << int(PMainWindowEvent::BundleFile) << "car.prp";
    QTest::newRow("environment") << QStringList{"sky.hdr"} << int(PMainWindowEvent::EnvironmentFile) << "sky.hdr";
    // The files are tried in order. notes.txt fits nothing, sky.hdr fits and is posted, and
    // car.prp after it is ignored, so exactly one event is expected.
    QTest::newRow("first match decides")
        << QStringList{"notes.txt", "sky.hdr", "car.prp"} << int(PMainWindowEvent::EnvironmentFile) << "sky.hdr";
}

void TestMainWindowDrops::filesArePostedAsEvents()
{
    QFETCH(QStringList, names);
    QFETCH(int, type);
    QFETCH(QString, posted);
    QTemporaryDir folder;
    QStringList paths;
    for (const QString &name : names)
        paths << writeFile(folder, name, "x");
    const auto data = fileDrag(paths);
    // Dropped on a part on purpose: files of these kinds must be opened or imported without
    // touching the material under the pointer.
    const QPoint at = pixel.value("Rounded box");
    QVERIFY(enter(data.get(), at));
    QVERIFY(move(data.get(), at));
    // Files that open or import show nothing on the part.
    QCOMPARE(hub->undo->size(), 0);
    QVERIFY(drop(data.get(), at));
    // The event is posted and not sent, so it arrives once the event loop runs. The QTRY macro
    // runs the loop while it waits.
    QTRY_COMPARE_WITH_TIMEOUT(recorder.events.size(), 1, 10000 * PRISMEL_TEST_TIME_SCALE);
    QCOMPARE(recorder.events.first().first, type);
    QCOMPARE(recorder.events.first().second, folder.filePath(posted));
    QVERIFY(dialogsAsked.isEmpty());
    QVERIFY(!hub->dropInProgress);
}

void TestMainWindowDrops::colourAcrossPartsChangesOnlyLastAndLeaveRestores()
{
    const QColor red(200, 40, 30);
    const auto data = colourDrag(red, QStringLiteral("Signal red"));
    // The colour parameter a plain hover changes on each part. The names differ because the three
    // parts have materials with different parameters.
    const QMap<QString, const char *> parameter{
        {"Ground", "shadow_color"}, {"Rounded box", "diffuse"}, {"Sphere", "color"}};
    // Read before the drag starts, so that these are the colours without any preview.
    QMap<QString, QColor> before;
    for (const QString &name : parameter.keys())
        before[name] = engineColour(materialOf(name), parameter.value(name));

    QVERIFY(enter(data.get(), pixel.value("Ground")));
    for (const QString &hovered : {QStringLiteral("Ground"), QStringLiteral("Rounded box"), QStringLiteral("Sphere")}) {
        QVERIFY(move(data.get(), pixel.value(hovered)));
        // A second move within the same part must neither stack another preview nor lose the one
        // that is there.
        QVERIFY(move(data.get(), pixel.value(hovered) + QPoint(1, 1)));
        // After each part all three are read: the hovered one must show the dragged colour and the
        // others exactly their first one. The comparison needs no tolerance, since an unchanged
        // value is read the same way both times.
        for (const QString &name : parameter.keys()) {
            const QColor now = engineColour(materialOf(name), parameter.value(name));
            if (name == hovered)
                QVERIFY2(sameColour(now, red), qPrintable(name));
            else
                QVERIFY2(now == before.value(name), qPrintable(name));
        }
        // One preview at a time: moving to the next part must undo the last preview before it
        // makes its own.
        QCOMPARE(window->hoverPreviewCount, 1);
    }
    leave();
    for (const QString &name : parameter.keys())
        QVERIFY2(engineColour(materialOf(name), parameter.value(name)) == before.value(name), qPrintable(name));
    QCOMPARE(hub->undo->size(), 0);
    QVERIFY(!hub->dropInProgress);
}

void TestMainWindowDrops::partsSharingMaterialKeepOnePreview()
{
    const int steel = originalMaterial.value("Sphere");
    // Sharing the material is part of the set-up, so it must not add an undo step. The next init()
    // gives the box its own material back.
    hub->undo->setLocked(true);
    hub->sceneModel->assignMaterial(steel, part("Rounded box")->objid, false, false, false, false);
    hub->undo->setLocked(false);
    const auto data = colourDrag(QColor(20, 90, 200), QString());
    QVERIFY(enter(data.get(), pixel.value("Sphere")));
    QVERIFY(move(data.get(), pixel.value("Sphere")));
    // Counted with the preview already standing. Moving between two parts of one material must
    // leave this number alone, because the preview on one already shows on the other.
    const int steps = hub->undo->size();
    QVERIFY(move(data.get(), pixel.value("Rounded box")));
    QVERIFY(move(data.get(), pixel.value("Sphere")));
    QCOMPARE(window->hoverPreviewCount, 1);
    QCOMPARE(hub->undo->size(), steps);
    QVERIFY(sameColour(engineColour(steel, "color"), QColor(20, 90, 200)));
}

void TestMainWindowDrops::colourDropKeepsPreviewAsOneStep()
{
    const QColor green(30, 160, 60);
    const auto data = colourDrag(green, QStringLiteral("Leaf"));
    const int steel = originalMaterial.value("Sphere");
    const QColor before = engineColour(steel, "color");
    // The drag first passes over another part, so its preview has been made and taken back by the
    // time of the drop and must not leave a second step.
    QVERIFY(enter(data.get(), pixel.value("Rounded box")));
    QVERIFY(move(data.get(), pixel.value("Rounded box")));
    QVERIFY(move(data.get(), pixel.value("Sphere")));
    QVERIFY(drop(data.get(), pixel.value("Sphere")));
    QVERIFY(sameColour(engineColour(steel, "color"), green));
    // The change belongs on the main undo stack. An entry left in the manager's own history would
    // make the same change undoable in two places.
    QCOMPARE(hub->materialManager->historySize(), 0);
    QCOMPARE(hub->undo->size(), 1);
    hub->undo->undo();
    QCOMPARE(engineColour(steel, "color"), before);
}

void TestMainWindowDrops::altWithSeveralColourParametersAsksWhich_data()
{
    // The index of the chosen menu entry, or -1 for a menu closed without a choice.
    QTest::addColumn<int>("chosen");
    QTest::newRow("specular chosen") << 1;
    QTest::newRow("menu closed") << -1;
}

void TestMainWindowDrops::altWithSeveralColourParametersAsksWhich()
{
    QFETCH(int, chosen);
    const QColor blue(40, 60, 220);
    const auto data = colourDrag(blue, QStringLiteral("Deep blue"));
    const int plastic = originalMaterial.value("Rounded box");
    const QColor diffuse = engineColour(plastic, "diffuse"), specular = engineColour(plastic, "specular");
    QStringList shown;
    bool hoverPreviewed = false;
    dialogAnswer = [&](const PModalDialogs::Request &request) {
        PModalDialogs::Answer answer;
        // Only the colour menu can be accepted, and only when the row makes a choice.
        answer.accepted = request.kind == PModalDialogs::Menu && chosen >= 0;
        answer.number = chosen;
        if (request.kind != PModalDialogs::Menu || request.title != QLatin1String("Color"))
            return answer;
        // Stays empty if the menu does not appear, and the comparison of the choices further down
        // then fails.
        shown = request.choices;
        // Hovering a choice previews it (the drop's own preview of the first one is gone).
        emit request.menu->hovered(request.menu->actions().at(1));
        // Read while the menu is still open. The specular colour must be the dragged one and the
        // diffuse colour back at its first value, so hovering replaces a preview and does not add
        // to it.
        hoverPreviewed = sameColour(engineColour(plastic, "specular"), blue) && engineColour(plastic, "diffuse") == diffuse;
        return answer;
    };
    const QPoint at = pixel.value("Rounded box");
    QVERIFY(enter(data.get(), at, Qt::AltModifier));
    QVERIFY(move(data.get(), at, Qt::AltModifier));
    // Before the drop the Alt key makes no difference to the preview: it goes to the first colour
    // parameter, diffuse.
    QVERIFY(sameColour(engineColour(plastic, "diffuse"), blue));
    // A menu closed without a choice leaves the drop event unaccepted.
    QCOMPARE(drop(data.get(), at, Qt::AltModifier), chosen >= 0);
    QCOMPARE(shown, (QStringList{"Diffuse", "Specular", "Diffuse Transmission", "Specular Transmission"}));
    QVERIFY(hoverPreviewed);
    QVERIFY(!hub->dropInProgress);
    // Holds in both rows: neither choosing specular nor closing the menu may keep the hover
    // preview on diffuse.
    QCOMPARE(engineColour(plastic, "diffuse"), diffuse);
    if (chosen < 0) {
        QCOMPARE(engineColour(plastic, "specular"), specular);
        QCOMPARE(hub->undo->size(), 0);
        return;
    }
    QVERIFY(sameColour(engineColour(plastic, "specular"), blue));
    // The choice is one step: one undo gives the material back as it was.
    QCOMPARE(hub->undo->size(), 1);
    hub->undo->undo();
    QCOMPARE(engineColour(plastic, "specular"), specular);
    QCOMPARE(engineColour(plastic, "diffuse"), diffuse);
}

void TestMainWindowDrops::altWithOneColourParameterAsksNothing()
{
    const QColor amber(230, 150, 20);
    const auto data = colourDrag(amber, QString());
    QVERIFY(enter(data.get(), pixel.value("Sphere"), Qt::AltModifier));
    QVERIFY(move(data.get(), pixel.value("Sphere"), Qt::AltModifier));
    QVERIFY(drop(data.get(), pixel.value("Sphere"), Qt::AltModifier));
    // dialogAnswer is unset here, so a menu would have left its title in this list. With a single
    // colour parameter there is nothing to choose.
    QVERIFY(dialogsAsked.isEmpty());
    QVERIFY(sameColour(engineColour(originalMaterial.value("Sphere"), "color"), amber));
}

void TestMainWindowDrops::imageOnBackgroundBecomesBackplate()
{
    const QString image = writePicture(files, "backdrop.png", Qt::darkGreen);
    const auto data = textureDrag(image);
    const QColor steelBefore = engineColour(originalMaterial.value("Sphere"), "color");
    // The drag begins on a part so that there is a preview to take back when the pointer reaches
    // the background.
    QVERIFY(enter(data.get(), pixel.value("Sphere")));
    QVERIFY(move(data.get(), pixel.value("Sphere")));
    QCOMPARE(window->hoverPreviewCount, 1);
    QVERIFY(move(data.get(), background));
    // Over the background the hover sets this flag in place of a preview on a part, and the drop
    // clears it.
    QVERIFY(hub->backplateDragHover);
    QCOMPARE(window->hoverPreviewCount, 0);
    QVERIFY(drop(data.get(), background));
    QVERIFY(!hub->backplateDragHover);
    QVERIFY(dialogsAsked.isEmpty());
    // The backplate is read from the engine, so queued changes have to reach it first.
    hub->renderContext->generalApi->sync();
    QCOMPARE(QFileInfo(QString::fromUtf8(hub->renderContext->generalApi->get_backplate_image())).fileName(),
             QStringLiteral("backdrop.png"));
    // The backplate's own steps (its visibility, the view's new aspect); the hover preview
    // on the sphere left none.
    QVERIFY(hub->undo->size() >= 1);
    QVERIFY(hub->undo->topType() != int(PUndo::MaterialChange));
    QCOMPARE(engineColour(originalMaterial.value("Sphere"), "color"), steelBefore);
}

void TestMainWindowDrops::imageOnPartOpensDialogNearCursor()
{
    const QString image = writePicture(files, "decal.png", Qt::yellow);
    const auto data = textureDrag(image);
    QPoint shownAt(-1, -1);
    bool dropFlagWhileOpen = false;
    dialogAnswer = [&](const PModalDialogs::Request &request) {
        PModalDialogs::Answer answer;
        // The cast gives null for every other request, and those get the plain default answer.
        if (auto *dialog = qobject_cast<PDragAndDropDialog *>(request.dialog)) {
            shownAt = dialog->pos();
            dropFlagWhileOpen = hub->dropInProgress;
            // Plays the user's cancel. The result then goes back in answer.number, which here
            // takes the place of what the dialog would have returned.
            dialog->reject();
            answer.number = dialog->result();
        }
        return answer;
    };
    const QPoint at = pixel.value("Rounded box");
    const int plastic = originalMaterial.value("Rounded box");
    QVERIFY(enter(data.get(), at));
    QVERIFY(move(data.get(), at));
    QVERIFY(drop(data.get(), at));
    // The dialog opens 10 pixels right of and below the drop point in screen coordinates: a drop
    // at (300, 200) on the screen puts it at (310, 210).
    QCOMPARE(shownAt, viewport()->mapToGlobal(at) + QPoint(10, 10));
    // The drag counts as in progress until the dialog has been answered, and the flag must be
    // cleared afterwards even though the choice was cancelled.
    QVERIFY(dropFlagWhileOpen);
    QVERIFY(!hub->dropInProgress);
    // Cancelled: the hover preview is gone and nothing else was changed.
    QCOMPARE(hub->undo->size(), 0);
    QCOMPARE(materialOf("Rounded box"), plastic);
    QVERIFY(!hub->materialManager->texture(orvMaterial_manager::ColorSlot).enabled);
}

void TestMainWindowDrops::dialogChoiceIsApplied_data()
{
    QTest::addColumn<QString>("choice");
    QTest::addColumn<int>("slot");
    QTest::newRow("colour") << "Color" << int(orvMaterial_manager::ColorSlot);
    QTest::newRow("bump") << "Bump" << int(orvMaterial_manager::BumpSlot);
    QTest::newRow("specular") << "Specular" << int(orvMaterial_manager::SpecularSlot);
    QTest::newRow("opacity") << "Opacity" << int(orvMaterial_manager::OpacitySlot);
    // A label is not held in a texture slot, so -1 sends the case to its checks on the label list.
    QTest::newRow("label") << "Add label" << -1;
}

void TestMainWindowDrops::dialogChoiceIsApplied()
{
    QFETCH(QString, choice);
    QFETCH(int, slot);
    const QString image = writePicture(files, "map.png", Qt::gray);
    const auto data = textureDrag(image);
    dialogAnswer = [&](const PModalDialogs::Request &request) {
        PModalDialogs::Answer answer;
        if (auto *dialog = qobject_cast<PDragAndDropDialog *>(request.dialog)) {
            // The button is found by its visible text. If none matched, nothing would be clicked,
            // the dialog would stay rejected and the checks after the drop would fail.
            for (QAbstractButton *button : dialog->findChildren<QAbstractButton *>())
                if (button->text() == choice)
                    button->click();
            answer.number = dialog->result();
        }
        return answer;
    };
    const QPoint at = pixel.value("Rounded box");
    QVERIFY(enter(data.get(), at));
    QVERIFY(move(data.get(), at));
    QVERIFY(drop(data.get(), at));
    orvMaterial_manager *manager = hub->materialManager;
    // The drop must leave the manager editing the material of the part it landed on; the checks
    // below read from that material.
    QCOMPARE(manager->material()->material->id, originalMaterial.value("Rounded box"));
    if (slot >= 0) {
        QVERIFY(manager->texture(slot).enabled);
        QCOMPARE(QFileInfo(manager->texture(slot).file).fileName(), QStringLiteral("map.png"));
    } else {
        QCOMPARE(int(manager->labels().size()), 1);
        const orvMaterial_texture &label = manager->labels().front();
        QCOMPARE(label.projection, 8);
        QVERIFY(!label.wrap);
        QVERIFY(label.enabled);
        QCOMPARE(label.imageWidth, 4);
        QCOMPARE(label.imageHeight, 2);
        // The label keeps the proportions of the picture, which is 4 wide and 2 high: 2 / 4 = 0.5.
        // Halving a float is exact, so the two can be compared directly.
        QCOMPARE(label.scaleV, label.scaleU * 0.5f);
        // Adding a label stores the picture's folder as the one last opened.
        QCOMPARE(hub->configuration->last_open, QFileInfo(image).absolutePath());
    }
    // The preview steps were undone before the choice: one step to take the drop back.
    QCOMPARE(hub->undo->size(), 1);
    QCOMPARE(manager->historySize(), 0);
    // A single undo must remove the whole drop, which shows that the one step holds everything the
    // choice changed.
    hub->undo->undo();
    if (slot >= 0)
        QVERIFY(!manager->texture(slot).enabled);
    else
        QVERIFY(manager->labels().empty());
}

void TestMainWindowDrops::imageThatDoesNotLoadAddsNoLabel()
{
    // The data starts like a PNG but has no image after it, so it passes as a picture by name and
    // fails when it is loaded.
    const QString broken = writeFile(files, "broken.png", QByteArray("\x89PNG\r\n\x1a\n garbage", 17));
    const auto data = textureDrag(broken);
    // -1 means the label button was not reached. The 0 expected later therefore proves that the
    // hover ran and made no preview.
    int previewsDuringHover = -1;
    dialogAnswer = [&](const PModalDialogs::Request &request) {
        PModalDialogs::Answer answer;
        if (auto *dialog = qobject_cast<PDragAndDropDialog *>(request.dialog)) {
            for (ToolButton *button : dialog->findChildren<ToolButton *>())
                if (button->text() == QLatin1String("Add label")) {
                    // The signal is sent directly, which starts the hover preview without real
                    // focus or a pointer over the button.
                    emit button->focusEnter();
                    previewsDuringHover = dialog->previewCount;
                    button->click();
                }
            answer.number = dialog->result();
        }
        return answer;
    };
    const QPoint at = pixel.value("Rounded box");
    QVERIFY(enter(data.get(), at));
    QVERIFY(drop(data.get(), at));
    QCOMPARE(previewsDuringHover, 0);
    QVERIFY(hub->materialManager->labels().empty());
    QCOMPARE(hub->undo->size(), 0);
}

void TestMainWindowDrops::hoverOnModelWithoutOneMaterialKeepsEarlierEdit()
{
    // The user's own edit, on top of the stack before the drag.
    hub->sceneModel->assignMaterial(originalMaterial.value("Sphere"), part("Ground")->objid, false, true, true, false);
    const int steps = hub->undo->size();
    // Without a step on the stack the case would prove nothing: the danger is that taking back a
    // preview that was not made undoes this edit.
    QVERIFY(steps > 0);
    const int topType = hub->undo->topType();
    // An instanced model whose parts differ in material: its node has none of its own.
    PNode *box = part("Rounded box");
    const int boxMaterial = box->mat_id;
    // Set by hand to get a node without one material. A hover here has nothing to preview, so the
    // following moves and the leave must undo nothing.
    box->mat_id = -1;
    const auto data = colourDrag(QColor(250, 0, 250), QString());
    QVERIFY(enter(data.get(), pixel.value("Rounded box")));
    move(data.get(), pixel.value("Rounded box"));
    move(data.get(), background);
    move(data.get(), pixel.value("Rounded box"));
    leave();
    // Put back before the comparisons, because a failing one returns at once and later cases need
    // the real id.
    box->mat_id = boxMaterial;
    QCOMPARE(hub->undo->size(), steps);
    QCOMPARE(hub->undo->topType(), topType);
    QCOMPARE(materialOf("Ground"), originalMaterial.value("Sphere"));
}

void TestMainWindowDrops::libraryMaterialReachesTheImage()
{
    // Library formats go to the view's own handler before the main window sees them.
    const float teal[3] = {0.125f, 0.5f, 0.5f};
    const LibraryMaterial library = addLibraryMaterial(hub->renderContext->materialsApi, hub->renderContext->generalApi,
                                                       files.path(), QStringLiteral("Library teal"), teal);
    // Shows that the material was added before its id is used for the drag.
    QVERIFY(library.sceneCopy >= 0);
    auto data = std::make_unique<QMimeData>();
    data->setData(QStringLiteral("prismel/material-data"), libraryPayload(library.libraryId));
    const QPoint at = pixel.value("Rounded box");
    QVERIFY(enter(data.get(), at));
    // The view's own handler took the drag, so the main window's flag stays off although the event
    // was accepted.
    QVERIFY(!hub->dropInProgress);
    QVERIFY(move(data.get(), at));
    // While hovering, the part uses the scene's shared copy of the library material.
    QCOMPARE(materialOf("Rounded box"), library.sceneCopy);
    QVERIFY(drop(data.get(), at));
    // After the drop the part must have a material that is neither the hover copy nor its first
    // one, so later edits of the part do not change the shared copy.
    QVERIFY(materialOf("Rounded box") != library.sceneCopy);
    QVERIFY(materialOf("Rounded box") != originalMaterial.value("Rounded box"));
    // The scene is locked while its material is read directly. The result is kept in a variable
    // and checked after unlocking, because a failing check returns at once and would leave the
    // scene locked.
    hub->renderContext->generalApi->lock_scene();
    const bool applied = isLibraryCopy(orv_material_get(hub->renderContext->generalApi->get_scene(),
                                                        materialOf("Rounded box")),
                                       QStringLiteral("Library teal"), teal);
    hub->renderContext->generalApi->unlock_scene();
    QVERIFY(applied);
    QCOMPARE(materialOf("Sphere"), originalMaterial.value("Sphere"));
}

namespace {
// The texts come in the order of the dialog's child buttons, and the cases compare that order as
// well as the content.
QStringList buttonTexts(const PDragAndDropDialog &dialog)
{
    QStringList texts;
    for (const ToolButton *button : dialog.findChildren<ToolButton *>())
        texts << button->text();
    return texts;
}

// Returns null when the dialog has no such button, so callers check the pointer before they use it
// where a choice could be absent.
ToolButton *buttonOf(const PDragAndDropDialog &dialog, const QString &text)
{
    for (ToolButton *button : dialog.findChildren<ToolButton *>())
        if (button->text() == text)
            return button;
    return nullptr;
}

// Focus in and out the way the pointer moving over the buttons gives them.
void focus(QWidget *widget, bool in)
{
    // The event is handed to the widget directly. Its handlers run, but the application's real
    // focus does not move, so the dialog need not be on the screen.
    QFocusEvent event(in ? QEvent::FocusIn : QEvent::FocusOut, Qt::MouseFocusReason);
    QApplication::sendEvent(widget, &event);
}
} // namespace

void TestMainWindowDrops::dialogShowsChoicesOfMaterial_data()
{
    // The shader decides the choices: Color and Specular need matching inputs in the material,
    // while Bump, Opacity and Add label are expected in every row.
    QTest::addColumn<QByteArray>("shader");
    QTest::addColumn<QStringList>("choices");
    QTest::newRow("plastic: colour and specular inputs")
        << QByteArray("orv_plastic") << QStringList{"Color", "Bump", "Specular", "Opacity", "Add label"};
    QTest::newRow("metal: a colour input only")
        << QByteArray("orv_metal") << QStringList{"Color", "Bump", "Opacity", "Add label"};
    QTest::newRow("cut away: neither") << QByteArray("orv_cutaway") << QStringList{"Bump", "Opacity", "Add label"};
}

void TestMainWindowDrops::dialogShowsChoicesOfMaterial()
{
    QFETCH(QByteArray, shader);
    QFETCH(QStringList, choices);
    editMaterialOf("Rounded box");
    orvMaterial_manager *manager = hub->materialManager;
    // The shader is changed only when the part does not have it already.
    if (qstrcmp(manager->shader_name(), shader.constData()) != 0)
        QVERIFY(manager->set_shader(shader.constData()));
    PDragAndDropDialog dialog(writePicture(files, "choice.png", Qt::red), 10, 10, hub, window);
    QCOMPARE(buttonTexts(dialog), choices);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Texture Map Type"));
    for (const ToolButton *button : dialog.findChildren<ToolButton *>()) {
        QCOMPARE(button->iconSize(), QSize(48, 48));
        QCOMPARE(button->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
    }
}

void TestMainWindowDrops::dialogHoverPreviewsInTurn()
{
    editMaterialOf("Rounded box");
    orvMaterial_manager *manager = hub->materialManager;
    const QString image = writePicture(files, "hover.png", Qt::white);
    // Built directly and not shown, so its hover handling can be checked without the drop that
    // would normally open it.
    PDragAndDropDialog dialog(image, pixel.value("Rounded box").x(), pixel.value("Rounded box").y(), hub, window);
    ToolButton *bump = buttonOf(dialog, "Bump"), *opacity = buttonOf(dialog, "Opacity");
    QVERIFY(bump && opacity);

    // Each button entered adds one preview and each one left takes it back, so the count goes 1,
    // 0, 1, 0 and one map does not linger under the next.
    focus(bump, true);
    QVERIFY(manager->texture(orvMaterial_manager::BumpSlot).enabled);
    QCOMPARE(dialog.previewCount, 1);
    focus(bump, false);
    QVERIFY(!manager->texture(orvMaterial_manager::BumpSlot).enabled);
    QCOMPARE(dialog.previewCount, 0);
    focus(opacity, true);
    QVERIFY(manager->texture(orvMaterial_manager::OpacitySlot).enabled);
    QVERIFY(!manager->texture(orvMaterial_manager::BumpSlot).enabled);
    QCOMPARE(QFileInfo(manager->texture(orvMaterial_manager::OpacitySlot).file).fileName(), QStringLiteral("hover.png"));
    focus(opacity, false);
    QVERIFY(!manager->texture(orvMaterial_manager::OpacitySlot).enabled);
    QCOMPARE(hub->undo->size(), 0);

    // A click takes the preview back too: the caller applies the choice to the material as it was.
    focus(opacity, true);
    // Clicked while its preview stands and without a focus-out first, so it is the click itself
    // that must remove the preview.
    opacity->click();
    QCOMPARE(dialog.type, int(PDragAndDropDialog::Opacity));
    QVERIFY(!manager->texture(orvMaterial_manager::OpacitySlot).enabled);
    QCOMPARE(hub->undo->size(), 0);
}

// The label preview is made on the first focus only. Entering the button again must leave the
// label list empty and the preview count at 0, unlike the texture slots, which preview on a later
// hover too.
void TestMainWindowDrops::dialogLabelPreviewRunsOnce()
{
    editMaterialOf("Rounded box");
    orvMaterial_manager *manager = hub->materialManager;
    PDragAndDropDialog dialog(writePicture(files, "label.png", Qt::cyan), pixel.value("Rounded box").x(),
                              pixel.value("Rounded box").y(), hub, window);
    ToolButton *label = buttonOf(dialog, "Add label");
    QVERIFY(label);
    focus(label, true);
    QCOMPARE(int(manager->labels().size()), 1);
    QCOMPARE(manager->labels().front().projection, 8);
    focus(label, false);
    QVERIFY(manager->labels().empty());
    focus(label, true);
    QVERIFY(manager->labels().empty());
    QCOMPARE(dialog.previewCount, 0);
    focus(label, false);
    QCOMPARE(hub->undo->size(), 0);
}

void TestMainWindowDrops::dialogClosedIsCancelled_data()
{
    QTest::addColumn<bool>("escape");
    QTest::newRow("escape") << true;
    QTest::newRow("close button") << false;
}

void TestMainWindowDrops::dialogClosedIsCancelled()
{
    QFETCH(bool, escape);
    editMaterialOf("Rounded box");
    orvMaterial_manager *manager = hub->materialManager;
    PDragAndDropDialog dialog(writePicture(files, "closed.png", Qt::magenta), 5, 5, hub, window);
    // The type starts as a real choice, Color. Closing must therefore change it to Cancelled, or a
    // caller reading the type would take it for a chosen colour map.
    QCOMPARE(dialog.type, int(PDragAndDropDialog::Color));
    ToolButton *bump = buttonOf(dialog, "Bump");
    // A preview is left standing when the dialog closes, so closing has to take it back without a
    // focus-out event.
    focus(bump, true);
    QVERIFY(manager->texture(orvMaterial_manager::BumpSlot).enabled);
    // The close button reaches only a dialog on the screen.
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog, int(10000 * PRISMEL_TEST_TIME_SCALE)));
    if (escape)
        QTest::keyClick(&dialog, Qt::Key_Escape);
    else
        QVERIFY(dialog.close());
    QCOMPARE(dialog.type, int(PDragAndDropDialog::Cancelled));
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QVERIFY(!manager->texture(orvMaterial_manager::BumpSlot).enabled);
    QCOMPARE(hub->undo->size(), 0);
}

void TestMainWindowDrops::dialogScreenshot()
{
    const QString image = writePicture(files, "screenshot.png", QColor(200, 120, 40));
    const auto data = textureDrag(image);
    // Stays empty if the dialog does not appear in time or the picture cannot be saved, and the
    // check after the drop then fails.
    QString written;
    QStringList choices;
    dialogAnswer = [&](const PModalDialogs::Request &request) {
        PModalDialogs::Answer answer;
        auto *dialog = qobject_cast<PDragAndDropDialog *>(request.dialog);
        if (!dialog)
            return answer;
        dialog->show();
        if (QTest::qWaitForWindowExposed(dialog, int(10000 * PRISMEL_TEST_TIME_SCALE))) {
            choices = buttonTexts(*dialog);
            // The dialog over the view: the screen's picture around both.
            QWidget *central = window->centralView();
            // The smallest rectangle around both the view and the dialog, since the dialog may
            // reach past the edge of the view.
            const QRect area = QRect(central->mapToGlobal(QPoint(0, 0)), central->size())
                                   .united(dialog->frameGeometry());
            // Grabbing window 0 takes the screen itself, so the picture shows both windows as they
            // overlap.
            QScreen *screen = window->screen();
            const QPixmap shot = screen->grabWindow(0, area.x(), area.y(), area.width(), area.height());
            const QString path = QDir(screenshotFolder()).filePath("texture_drop_dialog.png");
            if (QDir().mkpath(screenshotFolder()) && shot.save(path))
                written = path;
        }
        // Cancels the drop once the picture is taken, so the texture is not applied to the part.
        dialog->reject();
        answer.number = dialog->result();
        return answer;
    };
    // The welcome bubble off and the view refined for a while, so the picture shows the scene.
    hub->inputContext->trigger(PInput::CloseWelcomeScreen);
    const int frames = hub->frameCounter;
    QElapsedTimer refining;
    refining.start();
    // Waits for 40 more frames or 20 seconds, scaled for slow machines, whichever comes first.
    // Running out of time is not a failure; the picture is then taken from a less refined view.
    while (hub->frameCounter < frames + 40 && refining.elapsed() < 20000 * PRISMEL_TEST_TIME_SCALE)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    const QPoint at = pixel.value("Rounded box");
    QVERIFY(enter(data.get(), at));
    QVERIFY(move(data.get(), at));
    QVERIFY(drop(data.get(), at));
    QVERIFY(!written.isEmpty());
    QCOMPARE(choices, (QStringList{"Color", "Bump", "Specular", "Opacity", "Add label"}));
}

QTEST_MAIN(TestMainWindowDrops)
#include "test_main_window_drops.moc"
