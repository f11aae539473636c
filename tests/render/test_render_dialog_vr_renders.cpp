// Turntable exports from the render dialog on the real engine with the start-up scene: one
// rendered in this process, one handed to the built program in the background and one from
// the render queue, each a tiny 4 x 2 grid; a failed export, the settings stored in the
// scene, the quality preview and the pictures of the page. Runs on the X server.
#include "../common/screenshot.h"
#include "../core/user_folders.h"
#include "LogEntry.h"
#include "PConfigurationContext.h"
#include "PContext.h"
#include "PLogContext.h"
#include "PModalDialogs.h"
#include "PRenderContext.h"
#include "engine/orvRT_api.h"
#include "engine/orvRT_render_job.h"
#include "preferences/PDarkListWidget.h"
#include "render/PQualityPreviewWindow.h"
#include "render/PRenderDialog.h"
#include "render/PRenderMainTab.h"
#include "render/PRenderQualityTab.h"
#include "render/PRenderQueueTab.h"
#include "render/PRenderVRWidget.h"
#include "startup_scene.h"
#include "vr/PVRSettings.h"
#include "widgets/PExpandableWidget.h"
#include "widgets/PIntegerEdit.h"
#include "widgets/PIntegerSliderEdit.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QSlider>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>

#include <memory>

namespace {
// A file that cannot be opened gives an empty array, the same as an empty file, so a missing page
// makes the contains checks fail.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Two rows of four, named row_column with both counted from 0. The order is that of a listing
// sorted by name, because verifyExport compares the two lists directly.
const QStringList gridFrames{"0_0.jpg", "0_1.jpg", "0_2.jpg", "0_3.jpg", "1_0.jpg", "1_1.jpg", "1_2.jpg", "1_3.jpg"};
} // namespace

// Engine, context and dialog are set up once and shared by all tests; init only clears the
// script's records. What a test changes in the dialog therefore stays for the next one, and the
// exporting tests use different names so that they do not meet each other's folders.
class TestRenderDialogVRRenders : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void settingsAreStoredInTheScene();
    void turntableWritesTheExport();
    void failedExportKeepsTheName();
    void backgroundChildWritesTheSameExport();
    void queuedTurntableWritesTheSameExport();
    void qualityPreview_data();
    void qualityPreview();
    void pageWithTheFtpGroup();

private:
    // Sends textEdited and editingFinished by hand, since setText alone emits neither. A failed
    // check leaves this helper only, not the test that called it.
    void typeInto(const char *name, const QString &text)
    {
        auto *edit = dialog->findChild<QLineEdit *>(QLatin1String(name));
        QVERIFY(edit);
        edit->setText(text);
        emit edit->textEdited(text);
        emit edit->editingFinished();
    }
    PVRSettings &vr() const { return hub->renderContext->turntableSettings; }
    QString exports(const QString &name) const { return home.filePath("exports/" + name); }
    // A 4 x 2 grid of 32 x 18 frames named name in the exports folder, in render mode mode.
    void prepareTurntable(const QString &name, int mode)
    {
        // The dialog is shared, so an earlier test may have left another page, output or mode
        // selected. All three are chosen again before anything is typed.
        dialog->findChild<PDarkListWidget *>()->setCurrentRow(0);
        dialog->findChild<QAbstractButton *>(QStringLiteral("turntableButton"))->click();
        // The buttons are named by number. In the tests below 0 renders in this process, 1 hands
        // the job to a background child and 2 adds it to the queue.
        dialog->findChild<QAbstractButton *>(QStringLiteral("renderMode%1").arg(mode))->click();
        QVERIFY(QDir().mkpath(home.filePath("exports")));
        typeInto("vrFolderEdit", home.filePath("exports"));
        typeInto("vrNameEdit", name);
        // The frame counts sit in slider rows, so the inner edit of the named row is filled in and
        // its editingFinished is emitted to commit the number.
        auto frames = [this](const char *row, const char *count) {
            auto *edit = dialog->findChild<PIntegerSliderEdit *>(QLatin1String(row))->edit();
            edit->setText(QLatin1String(count));
            emit edit->editingFinished();
        };
        frames("hFramesRow", "4");
        frames("vFramesRow", "2");
        typeInto("vrWidthEdit", "32");
        // Confirms that the typed numbers arrived in the settings, so that a wrong export later is
        // not blamed on the rendering.
        QCOMPARE(vr().hFrames, 4);
        QCOMPARE(vr().vFrames, 2);
        QCOMPARE(vr().width, 32);
    }
    // Expects the layout name/name.html for the page, name/name for the frames and name/name/files
    // for the script, all inside the exports folder.
    void verifyExport(const QString &name)
    {
        const QString folder = exports(name);
        QVERIFY2(readAll(folder + "/" + name + ".html").contains("new prismelVR("), qPrintable(folder));
        // The lists must match exactly, so a missing frame fails and so does a stray file. The
        // files folder is not listed, because only plain files are asked for.
        QCOMPARE(QDir(folder + "/" + name).entryList(QDir::Files, QDir::Name), gridFrames);
        // The last frame, row 1 and column 3, stands for the others: it has to load as a picture
        // and have the requested size.
        QCOMPARE(QImage(folder + "/" + name + "/1_3.jpg").size(), QSize(32, vr().height));
        QVERIFY(QFileInfo::exists(folder + "/" + name + "/files/PrismelVR.js"));
        // The temporary folder beside the exports has to be gone once the export is finished.
        QCOMPARE(QDir(home.filePath("exports")).entryList({"_temp_PrismelVR_*"}, QDir::Dirs), QStringList());
    }
    QStringList logTexts() const
    {
        QStringList texts;
        for (const LogEntry &entry : hub->logContext->entries())
            texts << entry.text;
        return texts;
    }

    QTemporaryDir home;
    QTemporaryDir programFolder;
    QTemporaryDir privateTemp;
    // Initialised when the test object is constructed, before initTestCase changes the current
    // folder, so cleanupTestCase can return to it.
    QString previousFolder = QDir::currentPath();
    PContext *hub = nullptr;
    std::unique_ptr<PRenderDialog> dialog;
    QList<PModalDialogs::Request> asked;
    QList<QMessageBox::StandardButton> answers;
    // Set by a test that has to act while a dialog is open. It may change the answer the script
    // has already chosen.
    std::function<void(const PModalDialogs::Request &, PModalDialogs::Answer &)> onDialog;
};

void TestRenderDialogVRRenders::initTestCase()
{
    // The background and queue tests start this program, so the run stops here if it has not been
    // built.
    QVERIFY(QFileInfo::exists(PRISMEL_BINARY_DIR "/bin/prismel"));
    isolateUserFolders(home);
    // The preview's file is looked for here afterwards: nothing else writes into it.
    qputenv("TMPDIR", QFile::encodeName(privateTemp.path()));
    QCOMPARE(installStartupScene(programFolder.path(), home.filePath("data")), programFolder.path());
    QVERIFY(QDir::setCurrent(programFolder.path()));
    hub = PContext::instance();
    hub->configuration->screenshot = home.filePath("renderings");
    hub->configuration->scene = home.filePath("scenes");
    hub->configuration->animation = home.filePath("animations");
    hub->configuration->screenshot_number = 0;
    // Leaves the FTP host empty, which the last test relies on when it checks that its host name
    // was not stored.
    hub->configuration->resetFtpSettings();
    PRenderContext *rc = hub->renderContext;
    rc->setProgramPath(QStringLiteral(PRISMEL_BINARY_DIR "/bin/prismel"));
    rc->setStartupErrorHandlers([](const QString &title, const QString &text) { qWarning() << title << text; },
                                [](int) {});
    QVERIFY(rc->initGeneralApi());
    // The spy exists before the load starts, so the signal cannot be missed however soon it comes.
    QSignalSpy activated(rc, &PRenderContext::activateWindow);
    rc->loadScene(QStringLiteral("untitled.bip"));
    QVERIFY(activated.wait(60000 * PRISMEL_TEST_TIME_SCALE));
    QCOMPARE(rc->loadStatus, 0);
    hub->logContext->setHistoryThreshold(1000000);

    PModalDialogs::setScript([this](const PModalDialogs::Request &request) {
        asked << request;
        PModalDialogs::Answer answer;
        answer.button = answers.isEmpty() ? request.defaultButton : answers.takeFirst();
        // Called after the button has been chosen, so the hook has the last word on the answer.
        // Requests of other kinds never reach it.
        if (request.kind == PModalDialogs::Dialog && onDialog)
            onDialog(request, answer);
        return answer;
    });
    dialog = std::make_unique<PRenderDialog>();
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
    // Two samples a pixel: the frames only have to exist.
    dialog->findChild<PDarkListWidget *>()->setCurrentRow(1);
    // The button is found by the text it shows, so a change of that label leaves the sample mode
    // untouched.
    for (QAbstractButton *button : dialog->qualityTab->findChildren<QAbstractButton *>())
        if (button->text() == QStringLiteral("Maximum samples"))
            button->click();
    auto *samples = dialog->qualityTab->findChild<PIntegerSliderEdit *>(QStringLiteral("samplesPerFrame"))->edit();
    samples->setText(QStringLiteral("2"));
    emit samples->editingFinished();
    // Checked here because the rendering tests rely on this setting; without it they would run
    // with whatever sample count the dialog starts with.
    QCOMPARE(dialog->qualityTab->samples(), 2);
    dialog->findChild<PDarkListWidget *>()->setCurrentRow(0);
}

void TestRenderDialogVRRenders::init()
{
    asked.clear();
    answers.clear();
    // The preview test's hook captures local variables by reference. It must be dropped before
    // another test opens a dialog, or it would write to variables that are gone.
    onDialog = nullptr;
}

// Also runs when initTestCase stopped at a failed check, hence the tests for a missing context and
// a missing engine. The order matters: first the dialog, then the engine, then the context that
// holds it.
void TestRenderDialogVRRenders::cleanupTestCase()
{
    dialog.reset();
    PModalDialogs::setScript({});
    if (hub) {
        if (hub->renderContext->generalApi)
            hub->renderContext->shutdownApi();
        delete hub;
    }
    QDir::setCurrent(previousFolder);
}

// Every change goes into the scene at once, where saved scenes and child renders find it.
void TestRenderDialogVRRenders::settingsAreStoredInTheScene()
{
    prepareTurntable("Stored", 0);
    orvRT_api *api = hub->renderContext->generalApi;
    // The settings are read back only after a successful sync, so that the engine has taken in the
    // changes.
    QVERIFY(api->sync());
    orvRT_settings stored{};
    QVERIFY(api->get_realtime_settings(&stored, int(ORV_RT_SET_ITEM), ORV_RT_ITEM_TURNTABLE_DATA));
    PVRSettings read;
    // Parsed into a new object, not the context's own settings, so the values compared can only
    // have come from the scene. Nothing was rendered or saved before this.
    read.readXml(stored);
    QCOMPARE(read.name, QStringLiteral("Stored"));
    QCOMPARE(read.folder, home.filePath("exports"));
    QCOMPARE(read.hFrames, 4);
    QCOMPARE(read.vFrames, 2);
    QCOMPARE(read.width, 32);
    QVERIFY(read.vr_enabled);
}

void TestRenderDialogVRRenders::turntableWritesTheExport()
{
    // The dot belongs to the name: the page has to be Spin_VR.1.html, not a name cut off at the
    // dot as if .1 were a suffix.
    prepareTurntable("Spin_VR.1", 0);
    // A file that is no picture never leaves with the export as its loading icon.
    const QString notes = home.filePath("notes.jpg");
    QFile text(notes);
    QVERIFY(text.open(QIODevice::WriteOnly));
    text.write("private notes\n");
    text.close();
    // Written directly to the settings, so refreshVROutput has to follow to bring the dialog's
    // fields into line.
    vr().loadingIcon = notes;
    dialog->refreshVROutput();
    // Read after the name was typed and before the click, so the later comparison measures this
    // render alone.
    const int number = hub->configuration->screenshot_number;

    // In this mode the click returns only when the export is finished, so the checks can follow
    // without waiting.
    dialog->findChild<QPushButton *>(QStringLiteral("actionButton"))->click();
    // The message looks at the list again by itself, because asked[0] must not be evaluated when
    // nothing was asked.
    QVERIFY2(asked.isEmpty(), asked.isEmpty() ? "" : qPrintable(asked[0].title + ": " + asked[0].text));
    verifyExport("Spin_VR.1");
    const QString files = exports("Spin_VR.1/Spin_VR.1/files");
    // The text file must be neither copied nor named in the page; pr_logo.png has to be there in
    // both places instead.
    QVERIFY(!QFileInfo::exists(files + "/notes.jpg"));
    QVERIFY(QFileInfo::exists(files + "/pr_logo.png"));
    const QByteArray page = readAll(exports("Spin_VR.1/Spin_VR.1.html"));
    QVERIFY(!page.contains("notes.jpg"));
    QVERIFY(page.contains("pr_logo.png"));
    // The names moved on.
    QCOMPARE(hub->configuration->screenshot_number, number + 1);
    // The number at the end of the name follows the counter, and the name edit has to show the
    // same new name.
    QCOMPARE(vr().name, QStringLiteral("Spin_VR.%1").arg(number + 1));
    QCOMPARE(dialog->findChild<QLineEdit *>(QStringLiteral("vrNameEdit"))->text(), vr().name);
    QVERIFY(logTexts().contains("Saved PrismelVR export to " + exports("Spin_VR.1")));
    QVERIFY(!hub->renderContext->renderJob->animation);
    QVERIFY(!dialog->rendering);
}

void TestRenderDialogVRRenders::failedExportKeepsTheName()
{
    prepareTurntable("Blocked", 0);
    // A file where the export's folder goes: the frames render, the export cannot be written.
    QFile blocker(exports("Blocked"));
    // Opening for writing creates an empty plain file, and a folder of the same name cannot be
    // made beside it.
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const int number = hub->configuration->screenshot_number;
    const std::string output = hub->renderContext->renderJob->output_file;
    QVERIFY(!dialog->renderNow());
    // Exactly one message, the write error: the plain file must not lead to an overwrite question
    // during validation.
    QCOMPARE(asked.size(), 1);
    QCOMPARE(asked[0].title, QStringLiteral("Prismel 4"));
    QVERIFY2(asked[0].text.startsWith("Could not write the PrismelVR export \"Blocked\""), qPrintable(asked[0].text));
    QCOMPARE(hub->configuration->screenshot_number, number);
    // A failure has to clean up as well: the frames were rendered, yet no temporary folder may
    // remain.
    QCOMPARE(QDir(home.filePath("exports")).entryList({"_temp_PrismelVR_*"}, QDir::Dirs), QStringList());
    QFile::remove(exports("Blocked"));
}

void TestRenderDialogVRRenders::backgroundChildWritesTheSameExport()
{
    prepareTurntable("Background", 1);
    // Without a screen the child renders unattended.
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    // Set before the click, because the child takes over this process's environment when it
    // starts.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Restores the platform on every way out of the test, including the early return of a failed
    // check.
    auto restorePlatform = qScopeGuard([platform] { qputenv("QT_QPA_PLATFORM", platform); });
    // A file of the job's name beside the stills is the user's, not the turntable's output.
    QVERIFY(QDir().mkpath(home.filePath("renderings")));
    // Job output files are named after the turntable with .jpg added, so this picture has
    // precisely the name a mix-up with the stills folder would hit.
    const QString userFile = home.filePath("renderings/Background.jpg");
    QFile file(userFile);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("a user's picture");
    // Flushed before the time is set; bytes still buffered would be written on close and give the
    // file a new time.
    QVERIFY(file.flush());
    QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
    file.close();
    dialog->findChild<QPushButton *>(QStringLiteral("actionButton"))->click();
    QVERIFY2(asked.isEmpty(), asked.isEmpty() ? "" : qPrintable(asked[0].title + ": " + asked[0].text));
    // The scene folder did not exist: the hand-off made it for the job file.
    const QString jobFile = home.filePath("scenes/Background.jpg.ext");
    // A quick child may already have finished and removed the job file, so either the file or the
    // finished page proves the hand-off.
    QVERIFY(QFileInfo::exists(jobFile) || QFileInfo::exists(exports("Background/Background.html")));
    // Waits for both signs: the page exists and the job file is gone. The page alone could be seen
    // while the child is still at work.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(exports("Background/Background.html")) && !QFileInfo::exists(jobFile),
                             180000 * PRISMEL_TEST_TIME_SCALE);
    verifyExport("Background");
    QCOMPARE(readAll(userFile), QByteArray("a user's picture"));
}

void TestRenderDialogVRRenders::queuedTurntableWritesTheSameExport()
{
    prepareTurntable("Queued", 2);
    auto *pageList = dialog->findChild<PDarkListWidget *>();
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    // Puts back more than the platform, because the dialog is shared: the queue's program, the
    // first page and the in-process mode are restored even if a check fails halfway.
    auto restore = qScopeGuard([this, platform, pageList] {
        qputenv("QT_QPA_PLATFORM", platform);
        PRenderQueueTab::setJobProgram({});
        pageList->setCurrentRow(0);
        dialog->findChild<QAbstractButton *>(QStringLiteral("renderMode0"))->click();
    });
    auto *action = dialog->findChild<QPushButton *>(QStringLiteral("actionButton"));
    QCOMPARE(action->text(), QStringLiteral("Add to queue"));
    action->click();
    QVERIFY2(asked.isEmpty(), asked.isEmpty() ? "" : qPrintable(asked[0].title + ": " + asked[0].text));
    // Adding to the queue only writes the job file; the export's folder must not exist until the
    // queue is processed.
    QVERIFY(QFileInfo::exists(home.filePath("scenes/Queued.jpg.ext")));
    QVERIFY(!QFileInfo::exists(exports("Queued")));

    // The page is looked up by its label, so the test does not depend on its position in the list.
    // The same action button then changes its text to that of the queue.
    for (int row = 0; row < pageList->count(); ++row)
        if (pageList->item(row)->text() == QStringLiteral("Queue"))
            pageList->setCurrentRow(row);
    QCOMPARE(action->text(), QStringLiteral("&Process queue"));
    QTreeWidget *tree = dialog->queueTab->tree();
    QTRY_COMPARE(tree->topLevelItemCount(), 1);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    PRenderQueueTab::setJobProgram(QStringLiteral(PRISMEL_BINARY_DIR "/bin/prismel"));
    action->click();
    // Compared directly after the click with no waiting, so processing has to be complete, and the
    // finished row removed, by the time the click returns.
    QCOMPARE(tree->topLevelItemCount(), 0);
    verifyExport("Queued");
}

void TestRenderDialogVRRenders::qualityPreview_data()
{
    QTest::addColumn<int>("closedAt");
    QTest::addColumn<int>("slider");
    QTest::addColumn<int>("quality");
    QTest::addColumn<QString>("edit");
    // The preview counts to a hundred, the widget in tens: 95 gives slider 9, and 9 * 10 is
    // quality 90, which the edit shows too.
    QTest::newRow("up a step") << 95 << 9 << 90 << "90";
    // 85 falls into step 8, where the slider already stands, so the quality stays at 80 while the
    // edit shows the 85 chosen in the preview.
    QTest::newRow("within the step") << 85 << 8 << 80 << "85";
    QTest::newRow("unchanged") << 80 << 8 << 80 << "80";
}

// PNG at quality 80: the preview renders one frame, the window shows it compressed, and its
// quality comes back on the widget's ten-step scale.
void TestRenderDialogVRRenders::qualityPreview()
{
    QFETCH(int, closedAt);
    QFETCH(int, slider);
    QFETCH(int, quality);
    QFETCH(QString, edit);
    prepareTurntable("Preview", 0);
    // Large enough to judge in the picture; one frame renders quickly all the same.
    typeInto("vrWidthEdit", "240");
    auto *formats = dialog->findChild<QComboBox *>(QStringLiteral("vrFormatList"));
    auto *qualitySlider = dialog->findChild<QSlider *>(QStringLiteral("qualitySlider"));
    auto *qualityEdit = dialog->findChild<QLineEdit *>(QStringLiteral("qualityEdit"));
    // Starts on the first format, whose slider takes 80 as it is. Changing to the second has to
    // rescale the slider to 8 and leave the stored quality at 80.
    formats->setCurrentIndex(0);
    qualitySlider->setValue(80);
    formats->setCurrentIndex(1);
    QCOMPARE(qualitySlider->value(), 8);
    QCOMPARE(vr().quality, 80);

    QString previewFile;
    QSize shown;
    // Runs inside the click on the preview button, while the preview is open. A failed check in
    // here only leaves the lambda, so the test afterwards checks that previewFile was filled in.
    onDialog = [&](const PModalDialogs::Request &request, PModalDialogs::Answer &answer) {
        // Any other dialog gives a null pointer and keeps the script's answer.
        auto *window = qobject_cast<PQualityPreviewWindow *>(request.dialog);
        if (!window)
            return;
        QCOMPARE(window->windowTitle(), QStringLiteral("Image Quality Preview"));
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        shown = window->compressedImage().size();
        const QStringList folders = QDir(privateTemp.path()).entryList({"prismel-preview-*"}, QDir::Dirs);
        // Exactly one folder: an earlier row's folder left behind would be noticed here.
        QCOMPARE(folders.size(), 1);
        previewFile = QDir(privateTemp.path()).filePath(folders[0] + "/preview.png");
        QVERIFY(QFileInfo::exists(previewFile));
        window->sliderWindow()->slider()->setValue(closedAt);
        // One row is enough for the pictures; the others would only save the same windows again.
        if (closedAt == 95) {
            QVERIFY(saveScreenshot(window, "vr_quality_preview").endsWith(".png"));
            QVERIFY(saveScreenshot(window->sliderWindow(), "vr_quality_preview_slider").endsWith(".png"));
        }
        window->close();
        // The dialog counts as rejected, yet the new quality is expected in the widget: closing
        // the preview is enough to take it over.
        answer.number = QDialog::Rejected;
    };
    dialog->findChild<QPushButton *>(QStringLiteral("previewButton"))->click();
    QVERIFY2(!previewFile.isEmpty(), asked.isEmpty() ? "no dialog" : qPrintable(asked[0].title + ": " + asked[0].text));
    // The preview has the full size of a frame at the width typed above, not a scaled-down one.
    QCOMPARE(shown, QSize(240, vr().height));
    QCOMPARE(qualitySlider->value(), slider);
    QCOMPARE(vr().quality, quality);
    QCOMPARE(qualityEdit->text(), edit);
    // The preview's folder went with the dialog.
    QVERIFY(!QFileInfo::exists(previewFile));
    QCOMPARE(QDir(privateTemp.path()).entryList({"prismel-preview-*"}, QDir::Dirs), QStringList());
    formats->setCurrentIndex(0);
}

// A picture for the developer: the whole turntable page with its Advanced section and the FTP
// group open.
void TestRenderDialogVRRenders::pageWithTheFtpGroup()
{
    prepareTurntable("Picture", 0);
    PRenderVRWidget *page = dialog->mainTab->turntablePage();
    page->findChild<PExpandableWidget *>(QStringLiteral("vrAdvanced"))->setExpanded(true);
    page->findChild<QGroupBox *>(QStringLiteral("ftpGroup"))->setChecked(true);
    auto *host = page->findChild<QLineEdit *>(QStringLiteral("ftpHostEdit"));
    // setText does not emit textEdited, and the End key below only moves the cursor, so the host
    // is shown without being typed by a user.
    host->setText(QStringLiteral("ftp.example"));
    QTest::keyClick(host, Qt::Key_End);
    // The widget inside the scroll area is captured, not the area itself, so the picture also
    // holds what would be scrolled out of view. adjustSize first gives it room for the opened
    // sections.
    QWidget *content = page->findChild<QScrollArea *>()->widget();
    content->adjustSize();
    QVERIFY(saveScreenshot(content, "render_dialog_vr_page").endsWith(".png"));
    QVERIFY(saveScreenshot(dialog.get(), "render_dialog_vr").endsWith(".png"));
    page->findChild<QGroupBox *>(QStringLiteral("ftpGroup"))->setChecked(false);
    // The host shown for the picture must not remain in the configuration.
    QVERIFY(hub->configuration->ftpHost.isEmpty());
}

QTEST_MAIN(TestRenderDialogVRRenders)
#include "test_render_dialog_vr_renders.moc"
