// The main window's import over the real engine and real converter processes: the stand-in
// converter (copies its input as scene text, can pause, fail or ignore SIGTERM) and our OBJ
// converter for the batch import test. The import dialog and the progress dialog run for real;
// every box is answered by a script.
#include "main_window_run.h"

#include "PConfigurationContext.h"
#include "PLogContext.h"
#include "PNode.h"
#include "PSceneModel.h"
#include "PSelection.h"
#include "engine/orvRT_api.h"
#include "import/PImportDialog.h"
#include "import/PImportProgressDialog.h"
#include "import/PImport_parm.h"
#include "import/PQueryServer.h"
#include "import/orvImport_manager.h"
#include "materialtemplates/PMaterialTemplate.h"
#include "materialtemplates/PMaterialTemplateManager.h"
#include "timeline/PTimelineContext.h"
#include "../common/screenshot.h"
#include "../common/view_framing.h"
#include "PCameraContext.h"
#include "realtime/PCentralWidget.h"

#include <orv/material.h>

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>

#include <cerrno>
#include <signal.h>

namespace {
// The scale is applied before the cast to int, so a fractional scale works: 0.5 gives 30000 ms. It
// is an upper bound: the QTRY macros that use it return as soon as their condition holds.
const int longWait = int(60000 * PRISMEL_TEST_TIME_SCALE);
// The header line that boxScene puts in front of its text; the second header line follows it
// there.
const QByteArray sceneMagic = "//---orvane:tvo:6---\n";

// A box as converter output, as the engine's scene text, with a material of its own.
QByteArray boxScene(const char *object = "Box", const char *material = "Grey")
{
    // The 24 floats are eight corners numbered by bits, x in bit 0, y in bit 1 and z in bit 2:
    // corner 5 is (1, 0, 1). The 36 indices make 12 triangles, two per side, a number
    // fileImportAddsTheModel checks. Both names are pasted in without escaping, so they must hold
    // no quotation mark.
    return sceneMagic + "//---import:tvo:1\ngroup \"Part\" 1 {\n  object \"" + object
           + "\" 0 {\n    geometry \"triangles\" {\n"
             "      \"vertices\" float[] 24 [ 0 0 0 1 0 0 0 1 0 1 1 0 0 0 1 1 0 1 0 1 1 1 1 1 ]\n"
             "      \"triangles\" int[] 36 [ 0 1 3 0 3 2 4 6 7 4 7 5 0 4 5 0 5 1 2 3 7 2 7 6 0 2 6 0 6 4 1 5 7 1 7 3 ]\n"
             "    }\n    #define material \"" + material + "\" 1 {\n"
             "      #define shader \"\" \"orv_metal\" {\n        \"color\" rgb 0.5 0.5 0.5\n      }\n"
             "      shader #1\n    }\n  }\n}\n";
}

// Writes a subtree on one line for failure messages: a node "Part" with children "A" and "B" gives
// "Part(A B)", and a leaf gives just its name. The node must not be null.
QString treeNames(const PNode *node)
{
    QString text = node->name;
    if (!node->children.empty()) {
        QStringList parts;
        for (const PNode *child : node->children)
            parts << treeNames(child);
        text += QStringLiteral("(") + parts.join(QLatin1Char(' ')) + QStringLiteral(")");
    }
    return text;
}

// Counts the node itself as well as everything below it, so a group holding one box gives 1 and a
// bare object gives 1 too. The node must not be null.
int countObjects(const PNode *node)
{
    int n = node->kind == PNode::Object ? 1 : 0;
    for (const PNode *child : node->children)
        n += countObjects(child);
    return n;
}

// True once the process whose number is in the file has ended. A file that can't be opened gives
// false, so a polling caller keeps waiting instead of taking an unknown process for a finished
// one.
bool processGone(const QString &pidFile)
{
    QFile f(pidFile);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    // Text that is no number turns into 0, which the test for a positive pid below rejects: kill
    // with pid 0 would address the caller's own process group.
    const pid_t pid = pid_t(f.readAll().trimmed().toLong());
    // Signal 0 delivers nothing and just checks that the process exists. Other errors, such as
    // EPERM, still mean that it is there, so ESRCH alone counts as gone. A child that has exited
    // but has not been waited for still exists to kill.
    return pid > 0 && kill(pid, 0) != 0 && errno == ESRCH;
}
} // namespace

// One window serves the whole class: initTestCase starts it, init resets the scripted answers
// before each data row, and cleanup checks that no import is left running. The scene is not reset
// in between, so a test that depends on its contents calls resetScene or sets up the state it
// needs.
class TestMainWindowImport : public QObject
{
    Q_OBJECT

    std::unique_ptr<MainWindowRun> run;
    // Not owned: the window and the hub both come from run and are used until cleanupTestCase
    // resets it.
    PMainWindow *window = nullptr;
    PContext *hub = nullptr;
    QTemporaryDir files;
    QString converters;
    // What the next import dialog and progress dialog do; the default accepts the import
    // dialog as it opened and lets the progress dialog run.
    std::function<void(PImportDialog &)> onImportDialog;
    // Called before the progress dialog starts to run, so the dialog isn't visible yet. A hook
    // that has to act during the import starts a timer, as cancelAsksFirst does.
    std::function<void(PImportProgressDialog &)> onProgress;
    // The button given to the box titled "Cancel Import": Ok confirms the cancelling, Cancel lets
    // the import go on.
    QMessageBox::StandardButton cancelAnswer = QMessageBox::Ok;
    // Counts the progress dialogs asked for since init, so a test can tell an import that was
    // refused early (0) from one that got as far as converting (1).
    int progressDialogs = 0;

    // Writes or overwrites a file in the shared temporary folder and returns its full path, or an
    // empty string when it can't be opened or is written short.
    QString writeInput(const QString &name, const QByteArray &content)
    {
        const QString path = files.filePath(name);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(content) != content.size())
            return {};
        // The same name may be used again by a later test. A pid file left from an earlier run
        // would make cancelAsksFirst believe that its converter had already started.
        QFile::remove(path + QStringLiteral(".pid"));
        return path;
    }

    bool asked(const QString &part) const { return run->askedFor(part); }

    // The tree holds exactly the objects the engine scene holds.
    int engineObjects() const
    {
        // Builds a second tree straight from the engine's scene, so the number doesn't depend on
        // the window's own tree and can show that the two have drifted apart.
        PSceneModel scratch(hub);
        scratch.setRenderApi(hub->renderContext->generalApi);
        scratch.rebuild();
        // Looks at the first top node alone, as treeObjects does; the two numbers can be compared
        // because both leave out the other top nodes. An empty scene counts as 0.
        const int n = scratch.topNodes.empty() ? 0 : countObjects(scratch.topNodes.front());
        scratch.clearNodes();
        return n;
    }
    int treeObjects() const
    {
        return hub->sceneModel->topNodes.empty() ? 0 : countObjects(hub->sceneModel->topNodes.front());
    }

    // Empties the engine first, then lets it sync, and rebuilds the tree last, because the rebuild
    // takes its nodes from the engine. Setting freshScene makes the next import treat the scene as
    // a new one.
    void resetScene()
    {
        orvRT_api *api = hub->renderContext->generalApi;
        api->clear_scene();
        api->sync();
        hub->sceneModel->rebuild();
        window->freshScene = true;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(files.isValid());
        // prepare has to succeed before the hub is used, and the answer script is set before the
        // window starts, so boxes that open during start-up are answered as well.
        run = std::make_unique<MainWindowRun>();
        QVERIFY(run->prepare());
        // The converters live in a folder of their own: the stand-in under the names the
        // import manager starts, our OBJ converter where the batch test needs it.
        converters = run->home.filePath(QStringLiteral("converters"));
        QVERIFY(QDir().mkpath(converters));
        for (const char *name : {"orvane_geometry_fbx", "orvane_geometry_stl", "orvane_geometry"})
            QVERIFY(QFile::link(QStringLiteral(TEST_CONVERTER), converters + QLatin1Char('/') + QLatin1String(name)));
        QVERIFY(QFile::link(QStringLiteral(OBJ_CONVERTER), converters + QStringLiteral("/orvane_geometry_obj")));

        run->answer = [this](const PModalDialogs::Request &request) {
            PModalDialogs::Answer reply;
            // A box gets its own default button, or Ok where it names none. The special cases
            // below override this by title or text.
            reply.button = request.defaultButton != QMessageBox::NoButton ? request.defaultButton : QMessageBox::Ok;
            // Message boxes count as accepted and other requests as dismissed, so a file chooser
            // that no test handles ends without a file.
            reply.accepted = request.kind == PModalDialogs::Message;
            if (request.title == QLatin1String("Cancel Import"))
                reply.button = cancelAnswer;
            if (request.text == QLatin1String("Save changes"))
                reply.button = QMessageBox::Discard;
            if (request.kind == PModalDialogs::Dialog) {
                if (auto *dialog = qobject_cast<PImportDialog *>(request.dialog)) {
                    if (onImportDialog)
                        onImportDialog(*dialog);
                    // A dialog's result is 0 until it is closed, so a hook that just ticks boxes
                    // is followed by an accept here. A hook that has called accept itself leaves
                    // 1, and the dialog isn't accepted a second time. A hook that calls reject
                    // also leaves 0 and is therefore accepted.
                    if (dialog->result() == 0)
                        dialog->accept();
                    reply.number = dialog->result();
                } else if (auto *progress = qobject_cast<PImportProgressDialog *>(request.dialog)) {
                    ++progressDialogs;
                    if (onProgress)
                        onProgress(*progress);
                    // Has the progress dialog run after the hook returns; the converter works
                    // while the dialog's event loop turns.
                    reply.execute = true;
                }
            }
            return reply;
        };
        PCommandLineOptions options;
        options.showSplash = false;
        hub = run->hub();
        // Set before the window starts, so that imports find the linked converters.
        hub->importManager->setProgramFolder(converters);
        window = run->start(options);
        QVERIFY(run->waitUntilShown());
        QVERIFY(!hub->sceneModel->isEmpty());
    }

    void cleanupTestCase()
    {
        // Ends the window here, while the temporary folder with the input files still exists; that
        // folder goes with the test object.
        run.reset();
    }

    void init()
    {
        run->asked.clear();
        onImportDialog = {};
        onProgress = {};
        cancelAnswer = QMessageBox::Ok;
        progressDialogs = 0;
        // converterFailure and liveLinkRecord switch this on and leave it on, which would silence
        // the boxes later tests look for.
        window->suppressMessages = false;
    }

    void cleanup()
    {
        // Runs after each data row. An import that returned without ending its work shows up here,
        // in the test that caused it, and not in the next one.
        QVERIFY(!hub->sceneOpening);
        QVERIFY(!hub->importParameters->busy.load());
        QVERIFY(!hub->renderContext->generalApi->is_busy());
    }

    // A model is named after its file, and an OBJ file's groups and objects each become a
    // part of it, with the parts not kept as much as with them.
    void objGroupsBecomeThePartsOfAModelNamedAfterTheFile_data()
    {
        QTest::addColumn<bool>("keepParts");
        QTest::newRow("parts not kept") << false;
        QTest::newRow("parts kept") << true;
    }
    void objGroupsBecomeThePartsOfAModelNamedAfterTheFile()
    {
        QFETCH(bool, keepParts);
        resetScene();
        // The material file has to lie beside the model, because the model's mtllib line names it
        // without a folder.
        QVERIFY(!writeInput(QStringLiteral("bottle.mtl"), "newmtl Glass\nKd 0.2 0.5 0.8\nnewmtl Plastic\nKd 0.8 0.1 0.1\n")
                     .isEmpty());
        // Six corners, counted from 1 in the faces. Body uses two faces and Cap one, which gives
        // the two objects and three triangles compared at the end.
        const QByteArray corners = "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\nv 1 1 0\nv 1 0 1\n";
        const QString model = writeInput(QStringLiteral("bottle.obj"),
                                         "mtllib bottle.mtl\n" + corners + "g Body\nusemtl Glass\nf 1 2 3\nf 1 3 4\n"
                                         "g Cap\nusemtl Plastic\nf 2 5 6\n");
        onImportDialog = [keepParts](PImportDialog &dialog) {
            if (auto *keep = dialog.findChild<QCheckBox *>(QStringLiteral("keepParts")))
                keep->setChecked(keepParts);
        };
        window->importFile(model);
        QVERIFY2(!asked(QStringLiteral("Import Error")), qPrintable(run->asked.join('\n')));
        PNode *root = hub->sceneModel->topNodes.front();
        const QString names = treeNames(root);
        QVERIFY2(root->findByName(QStringLiteral("bottle")), qPrintable(names));
        // No node may carry the name "import": the model takes its name from bottle.obj.
        QVERIFY2(!root->findByName(QStringLiteral("import")), qPrintable(names));
        QVERIFY2(root->findByName(QStringLiteral("Body")), qPrintable(names));
        QVERIFY2(root->findByName(QStringLiteral("Cap")), qPrintable(names));
        QCOMPARE(hub->sceneModel->objectCount, 2);
        QCOMPARE(hub->sceneModel->triangleTotal, 3);
    }

    // The chooser opens where the user last imported from, else in the home folder, never in
    // the program's working folder.
    void importChooserStartsInTheLastImportFolder()
    {
        PConfigurationContext *config = hub->configuration;
        const QString kept = config->last_import;
        // A copy of the shared script. The new one passes on to it whatever is not a file chooser,
        // and it is put back afterwards.
        const auto answer = run->answer;
        QStringList started;
        run->answer = [&](const PModalDialogs::Request &request) {
            if (request.kind == PModalDialogs::OpenFile) {
                // The value of an open-file request is the place where the chooser starts.
                // Dismissing the chooser ends importFile before a model is read.
                started << request.value;
                PModalDialogs::Answer cancel;
                cancel.accepted = false;
                return cancel;
            }
            return answer(request);
        };
        // Three cases in turn: nothing stored, a folder that exists, and a folder that does not.
        // The first and the last must both fall back to the home folder.
        config->last_import.clear();
        window->importFile();
        config->last_import = files.path();
        window->importFile();
        config->last_import = files.filePath(QStringLiteral("gone"));
        window->importFile();
        // Restored before the comparisons, because a failing QCOMPARE leaves the function at once
        // and the script refers to locals of this one.
        run->answer = answer;
        config->last_import = kept;
        QCOMPARE(started, (QStringList{QDir::homePath(), files.path(), QDir::homePath()}));
        // With the same folder for both, the comparison above could not tell the home folder from
        // the working folder.
        QVERIFY(QDir::homePath() != QDir::currentPath());
    }

    void fileImportAddsTheModel()
    {
        resetScene();
        const QString model = writeInput(QStringLiteral("box.fbx"), boxScene("Imported box"));
        bool openingDuringImport = false;
        // Reads the flag while the import is under way; cleanup then checks that it has been
        // cleared again.
        onProgress = [&](PImportProgressDialog &) { openingDuringImport = hub->sceneOpening; };
        window->importFile(model);
        QVERIFY2(!asked(QStringLiteral("Import Error")), qPrintable(run->asked.join('\n')));
        QCOMPARE(progressDialogs, 1);
        QVERIFY(openingDuringImport);
        QVERIFY(!window->freshScene);
        PNode *root = hub->sceneModel->topNodes.front();
        QVERIFY2(root->findByName(QStringLiteral("Imported box")), qPrintable(treeNames(root)));
        QCOMPARE(hub->sceneModel->triangleTotal, 12);
        QCOMPARE(treeObjects(), engineObjects());
    }

    // A tall model imported into a fresh scene is framed whole, cap included, in the view's
    // own aspect.
    void importedModelIsFramed()
    {
        resetScene();
        QByteArray obj = "g Body\n";
        // Appends a box with its footprint centred on the y axis, from y0 to y1. The corner
        // number's bits choose the sides: bit 0 is x, bit 1 is y and bit 2 is z, so corner 5 lies
        // at (x, y0, x).
        auto box = [&obj](int base, double x, double y0, double y1) {
            for (int i = 0; i < 8; ++i)
                obj += "v " + QByteArray::number((i & 1) ? x : -x) + ' ' + QByteArray::number((i & 2) ? y1 : y0) + ' ' +
                       QByteArray::number((i & 4) ? x : -x) + '\n';
            // Faces in an OBJ file count corners from the start of the file, hence the base, the
            // number of corners already written: with base 8 the quad "1 2 4 3" becomes "f 9 10 12
            // 11".
            for (const char *quad : {"1 2 4 3", "5 7 8 6", "1 5 6 2", "3 4 8 7", "1 3 7 5", "2 6 8 4"}) {
                obj += "f";
                for (const QByteArray &k : QByteArray(quad).split(' '))
                    obj += ' ' + QByteArray::number(k.toInt() + base);
                obj += '\n';
            }
        };
        // Body is 0.3 wide and 1.6 tall, and Cap sits on it up to 2.0. A view fitted to Body alone
        // would cut Cap off.
        box(0, 0.15, 0.0, 1.6);
        obj += "g Cap\n";
        box(8, 0.08, 1.6, 2.0);
        window->importFile(writeInput(QStringLiteral("bottle.obj"), obj));
        QVERIFY2(!asked(QStringLiteral("Import Error")), qPrintable(run->asked.join('\n')));
        // Starts inside out, so the first node's bounds replace both corners. If no node adds
        // anything, min stays above max and the check below fails.
        orvVector min(1e20, 1e20, 1e20), max(-1e20, -1e20, -1e20);
        for (PNode *top : hub->sceneModel->topNodes)
            if (top->name != QLatin1String("Ground plane"))
                top->boundingBox(min, max);
        QVERIFY(min.y < max.y);
        const int width = hub->renderContext->width, height = hub->renderContext->height;
        const ViewExtent extent = boxInView(hub->cameraContext->record(), min, max, width, height);
        // The reach must lie between 0.8 and 1 / 1.05, about 0.952: large enough that the model
        // isn't lost in the view, small enough to leave a margin.
        QVERIFY2(!extent.behind && extent.reach < 1.0 / 1.05 && extent.reach > 0.8, extent.text());

        QImage frame;
        // The lambda is called anew on each try, so a frame that can't be grabbed or decoded yet
        // is simply asked for again until the time is up.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                QByteArray png;
                if (!window->centralView()->grabFrame(png, QSize(-1, -1), "PNG"))
                    return false;
                frame = QImage::fromData(png, "PNG");
                return !frame.isNull();
            }(),
            longWait);
        QVERIFY(QDir().mkpath(screenshotFolder()));
        QVERIFY(frame.save(QDir(screenshotFolder()).filePath("import_framed_bottle.png"), "PNG"));
    }

    // "Continue import" leaves it running; "Cancel import" ends it without an error and the
    // tree shows what the engine holds.
    void cancelAsksFirst()
    {
        const QString model = writeInput(QStringLiteral("slow.fbx"), "#converter pause 600000\n" + boxScene());
        bool stillOpen = false, stillBusy = false;
        QString picture;
        onImportDialog = [](PImportDialog &dialog) {
            dialog.findChild<QRadioButton *>(QStringLiteral("newGeometry"))->click();
        };
        onProgress = [&](PImportProgressDialog &progress) {
            // Asked once the converter is under way: first kept going, then cancelled.
            auto *poll = new QTimer(&progress);
            connect(poll, &QTimer::timeout, &progress, [&, poll] {
                // The pid file shows that the converter has started. The dialog must also be
                // visible, because the hook runs before it is shown.
                if (!QFile::exists(model + QStringLiteral(".pid")) || !progress.isVisible())
                    return;
                // Stopped before the questions are asked, so another tick can't start the same
                // steps again.
                poll->stop();
                picture = saveScreenshot(&progress, QStringLiteral("import_progress"));
                // First round: the question is answered with Cancel, and the dialog must stay open
                // with the import still busy. The states are stored and checked later, once
                // importFile has returned.
                cancelAnswer = QMessageBox::Cancel;
                progress.on_cancel();
                stillOpen = progress.isVisible() && !progress.cancelled();
                stillBusy = hub->importParameters->busy.load();
                cancelAnswer = QMessageBox::Ok;
                // Second round, now answered with Ok, and through reject, the call a dialog also
                // gets from the Escape key.
                progress.reject();
            });
            poll->start(20);
        };
        window->importFile(model);
        QVERIFY(!picture.isEmpty());
        QVERIFY(stillOpen);
        QVERIFY(stillBusy);
        QVERIFY(asked(QStringLiteral("Cancel Import|Are you sure you want to cancel import?")));
        QVERIFY2(!asked(QStringLiteral("Import Error")), qPrintable(run->asked.join('\n')));
        // The converter may end a little after the import has returned, so its end is waited for.
        QTRY_VERIFY_WITH_TIMEOUT(processGone(model + QStringLiteral(".pid")), longWait);
        QCOMPARE(treeObjects(), engineObjects());
    }

    void converterFailure_data()
    {
        QTest::addColumn<bool>("newGeometry");
        QTest::addColumn<bool>("suppress");
        QTest::newRow("add to scene") << false << false;
        QTest::newRow("new geometry") << true << false;
        QTest::newRow("messages suppressed") << true << true;
    }

    void converterFailure()
    {
        QFETCH(bool, newGeometry);
        QFETCH(bool, suppress);
        resetScene();
        // A model that has to survive the failed import. The recorded questions are cleared after
        // it, so what is asked below belongs to the second import.
        window->importFile(writeInput(QStringLiteral("first.fbx"), boxScene("First")));
        QCOMPARE(treeObjects(), 1);
        run->asked.clear();

        window->suppressMessages = suppress;
        onImportDialog = [&](PImportDialog &dialog) {
            if (newGeometry)
                dialog.findChild<QRadioButton *>(QStringLiteral("newGeometry"))->click();
        };
        const QString model = writeInput(QStringLiteral("broken.fbx"), "#converter exit 128\n" + boxScene("Second"));
        const QString nameBefore = hub->fileName;
        // The scene update must be announced once even though the import fails, with or without a
        // box.
        QSignalSpy updated(hub, &PContext::sceneUpdated);
        window->importFile(model);
        const bool boxShown = asked(QStringLiteral("Prismel 4 Import Error|Could not start importer"));
        QCOMPARE(boxShown, !suppress);
        QCOMPARE(updated.count(), 1);
        // New Geometry replaces the scene only with an import that arrived whole: the old
        // model stays, in the engine and in the tree, and the scene keeps its name.
        QCOMPARE(treeObjects(), engineObjects());
        QVERIFY2(hub->sceneModel->topNodes.front()->findByName(QStringLiteral("First")),
                 qPrintable(treeNames(hub->sceneModel->topNodes.front())));
        QCOMPARE(hub->fileName, nameBefore);
    }

    void unknownFormat()
    {
        const QString before = hub->fileName;
        PImport_parm record;
        // Kept in a named local, since constData points into these bytes and the record is used
        // after this line.
        const QByteArray path = writeInput(QStringLiteral("notes.xyz"), "text").toUtf8();
        record.path = path.constData();
        record.add_to_scene = true;
        QVERIFY(!window->import(record));
        QVERIFY(asked(QStringLiteral("Prismel 4 Import Error|Unknown file format")));
        // The unknown ending is found before any converter work, so no progress dialog opens.
        QCOMPARE(progressDialogs, 0);
        QCOMPARE(hub->fileName, before);
    }

    // The current template reaches only the models of this import.
    void templateOnlyForNewModels()
    {
        PMaterialTemplateManager *templates = hub->materialTemplateManager;
        QVERIFY(templates);
        resetScene();
        // The first model already uses a material called "Template paint", the name the rule below
        // assigns. That makes it visible whether the template touches the old model's material.
        window->importFile(writeInput(QStringLiteral("first.fbx"), boxScene("First", "Template paint")));
        QCOMPARE(hub->sceneModel->topNodes.front()->children.size(), std::size_t(1));

        PMaterialTemplate rules;
        rules.path = files.filePath(QStringLiteral("Paint/Paint.pmt"));
        rules.rules.push_back({QStringLiteral("*"), QStringLiteral("Template paint"), PMaterialTemplateRule::SourcePart});
        PMaterialTemplate *savedCurrent = templates->current;
        // The manager now points at a local object. The guard below puts the old pointer back on
        // each way out, including a failing check.
        templates->current = &rules;
        auto restore = qScopeGuard([&] {
            templates->current = savedCurrent;
            hub->importManager->setUseMaterialTemplate(false);
        });
        PNode *first = hub->sceneModel->topNodes.front()->findByName(QStringLiteral("First"));
        QVERIFY(first);
        // Kept as a number, and the node is looked up again after the second import, because the
        // tree may have been rebuilt by then.
        const int firstMaterial = first->mat_id;
        // The import dialog sets the manager's flag from its box: set it again after it.
        onImportDialog = [this](PImportDialog &dialog) {
            dialog.accept();
            hub->importManager->setUseMaterialTemplate(true);
        };
        window->importFile(writeInput(QStringLiteral("second.fbx"), boxScene("Second", "Blue")));
        hub->renderContext->generalApi->sync();
        PNode *root = hub->sceneModel->topNodes.front();
        QCOMPARE(root->children.size(), std::size_t(2));
        first = root->findByName(QStringLiteral("First"));
        PNode *second = root->findByName(QStringLiteral("Second"));
        QVERIFY(first && second);
        QCOMPARE(first->mat_id, firstMaterial);
        const int secondMaterial = second->mat_id;
        // The new model gets a material of its own and does not share the first one's, although
        // both names begin the same way. The name is compared by its start, which leaves room for
        // a suffix.
        QVERIFY(secondMaterial != firstMaterial);
        orvMaterial *material = orv_material_get(hub->renderContext->generalApi->get_scene(), secondMaterial);
        QVERIFY(material && material->name);
        QVERIFY2(QByteArray(material->name).startsWith("Template paint"), material->name);
    }

    void storedResolutionAndSceneName_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("pending");
        QTest::addColumn<bool>("named");
        QTest::newRow("bip into pending start-up scene") << "recorded.bip" << true << true;
        QTest::newRow("bip, name not pending") << "recorded.bip" << false << false;
        QTest::newRow("other format into pending scene") << "recorded.fbx" << true << false;
    }

    void storedResolutionAndSceneName()
    {
        QFETCH(QString, file);
        QFETCH(bool, pending);
        QFETCH(bool, named);
        resetScene();
        QByteArray text = boxScene();
        // Puts the recorded resolution right after the second header line. The replacement depends
        // on boxScene writing that line exactly so; otherwise nothing would be inserted.
        text.replace("//---import:tvo:1\n", "//---import:tvo:1\nmodule \"orvrtopt.so\" {\n"
                                            "  \"import_record\" bool true\n"
                                            "  \"import_width\" int 1920\n  \"import_height\" int 1080\n}\n");
        const QString path = writeInput(file, text);
        // A size different from the recorded 1920 x 1080, so a change can be seen.
        window->setResolution(640, 360, false);
        const QString nameBefore = hub->fileName;
        hub->pendingSceneName = pending;
        PImport_parm record;
        record.setDefaults();
        const QByteArray utf8 = path.toUtf8();
        record.path = utf8.constData();
        record.add_to_scene = true;
        QVERIFY(window->import(record));
        orvRT_api *api = hub->renderContext->generalApi;
        const auto resolution = [api] {
            int w = 0, h = 0;
            api->get_resolution(&w, &h);
            return QSize(w, h);
        };
        // Polled, as the new size need not be in force when import returns. The other format's
        // resolution is not checked.
        if (file.endsWith(QLatin1String(".bip")))
            QTRY_COMPARE_WITH_TIMEOUT(resolution(), QSize(1920, 1080), longWait);
        QCOMPARE(hub->fileName, named ? path : nameBefore);
        // The name is still pending just where it was pending and not used: true for the FBX row,
        // false for both BIP rows.
        QCOMPARE(hub->pendingSceneName, pending && !named);
        // The FBX row leaves the flag on, which would let a later import name the scene.
        hub->pendingSceneName = false;
    }

    void liveLinkRecord_data()
    {
        QTest::addColumn<bool>("fresh");
        QTest::newRow("fresh scene") << true;
        QTest::newRow("scene with a model") << false;
    }

    void liveLinkRecord()
    {
        QFETCH(bool, fresh);
        window->freshScene = fresh;
        window->suppressMessages = true;
        PTimelineContext *timeline = hub->timelineContext;
        // An end time gives the timeline something to play, so the test can check that the import
        // leaves playback running.
        timeline->playEnd = 20.0f;
        timeline->beginPlayback();
        QVERIFY(timeline->playing);
        // Started by hand, the import listens for its own peer: on a port that is taken it
        // ends at once.
        QSettings(QStringLiteral("Orvane"), QStringLiteral("Prismel 4"))
            .setValue(QStringLiteral("LiveLinkPort"), hub->queryServer->port());
        QVERIFY(hub->queryServer->port() > 0);
        // The call fails, but it has filled in the record by then, and that record is what the
        // checks below read.
        QVERIFY(!window->importLiveLink());
        const PImport_parm &r = *hub->liveLinkParameters;
        QCOMPARE(QByteArray(r.path), QByteArray("link.bip"));
        QVERIFY(r.live_link);
        QVERIFY(!r.merge_flag1 && !r.merge_flag2);
        QVERIFY(r.import_cameras && r.retain_materials && !r.keep_parts);
        QCOMPARE(r.size_mode, int(PImport_parm::KeepOriginal));
        // With a model in the scene the link adds to it and updates its geometry. In a fresh scene
        // it centres the model, sets it on the ground and adjusts camera and environment instead.
        QCOMPARE(r.add_to_scene, !fresh);
        QCOMPARE(r.update_geometry, !fresh);
        QCOMPARE(r.center, fresh);
        QCOMPARE(r.snap_to_ground, fresh);
        QCOMPARE(r.adjust_camera, fresh);
        QCOMPARE(r.adjust_environment, fresh);
        QVERIFY(!window->freshScene);
        QVERIFY(timeline->playing);
        timeline->stopPlayback();
        timeline->playEnd = -1.0f;
    }

    void batchImportTest()
    {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        // The file is closed when the lambda returns, so its text is on disk before the batch run
        // reads the folder.
        auto write = [&](const char *name, const QByteArray &text) {
            QFile f(folder.filePath(QString::fromLatin1(name)));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(text);
        };
        write("triangle.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
        write("quad.obj", "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 3 4\n");
        write("broken.xyz", "not a model\n");
        // Refused by the converter itself, and the report of an earlier run.
        write("zeros.obj", QByteArray(4096, '\0'));
        write("report1.txt", "Imported file \"old.obj\" with 1 triangles\n");
        const QString previous = QDir::currentPath();
        QVERIFY(QDir::setCurrent(folder.path()));
        // Declared after the folder, so it runs first: the process leaves the temporary folder
        // before that is deleted.
        auto back = qScopeGuard([&] { QDir::setCurrent(previous); });
        // Returns 0 although two of the four models fail; failures are told in the report.
        QCOMPARE(window->perform_test(1), 0);
        QFile report(folder.filePath(QStringLiteral("report1.txt")));
        QVERIFY(report.open(QIODevice::ReadOnly | QIODevice::Text));
        QStringList lines = QString::fromUtf8(report.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // The order of the lines is not part of the check. Sorted, the two "Failed" lines come
        // before the two "Imported" ones. A count of four also shows that the old report's line is
        // gone.
        lines.sort();
        QCOMPARE(lines.size(), 4);
        // A refusal says why, as the import's box would: the converter's own reason among it.
        QCOMPARE(lines[0], QStringLiteral("Failed Importing file \"broken.xyz\": Unknown file format"));
        QVERIFY2(lines[1].startsWith(QStringLiteral("Failed Importing file \"zeros.obj\": \"zeros.obj\" does not contain 3d geometry."))
                     && lines[1].contains(QStringLiteral("Cannot read \"zeros.obj\"")),
                 qPrintable(lines[1]));
        // The program's log says the same.
        QFile log(PLogContext::logFilePath());
        QVERIFY(log.open(QIODevice::ReadOnly));
        QVERIFY(log.readAll().contains("Failed importing file \"broken.xyz\": Unknown file format"));
        QCOMPARE(lines.mid(2), (QStringList{QStringLiteral("Imported file \"quad.obj\" with 2 triangles"),
                                            QStringLiteral("Imported file \"triangle.obj\" with 1 triangles")}));
        // Nothing waited for a click.
        QVERIFY2(!asked(QStringLiteral("Import Error")), qPrintable(run->asked.join(QLatin1Char('\n'))));
        QVERIFY(!window->suppressMessages);
    }

    void batchImportTestInEmptyFolder()
    {
        QTemporaryDir folder;
        const QString previous = QDir::currentPath();
        QVERIFY(QDir::setCurrent(folder.path()));
        auto back = qScopeGuard([&] { QDir::setCurrent(previous); });
        // With nothing to import the result is -1, and no report is written.
        QCOMPARE(window->perform_test(1), -1);
        QVERIFY(!QFile::exists(folder.filePath(QStringLiteral("report1.txt"))));
    }

    void importDialogPicture()
    {
        PImport_parm record;
        record.setDefaults();
        const QByteArray path = writeInput(QStringLiteral("bracket.igs"), "IGES").toUtf8();
        record.path = path.constData();
        window->freshScene = false;
        PImportDialog dialog(hub, record, false, window);
        // Unfolds the settings, so that the picture shows them. The choice is put back at the end,
        // as the configuration is shared.
        dialog.findChild<QPushButton *>(QStringLiteral("showSettings"))->click();
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QVERIFY(!saveScreenshot(&dialog, QStringLiteral("import_dialog_iges")).isEmpty());
        dialog.reject();
        hub->configuration->show_import_settings = false;
    }
};

QTEST_MAIN(TestMainWindowImport)
#include "test_main_window_import.moc"
