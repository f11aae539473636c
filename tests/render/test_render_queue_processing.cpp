// Processing the local render queue with the built program as the child of each job: tiny
// jobs made from the start-up scene, the questions answered by a script, an in-memory
// credential store, and a local FTP server for a turntable job's deployment. Also the
// turntable settings a job file carries, read on their own.
#include "../core/user_folders.h"
#include "../scene_camera/scene_fixture.h"
#include "../vr/ftp_test_server.h"
#include "LogEntry.h"
#include "PConfigurationContext.h"
#include "PContext.h"
#include "PCredentialStore.h"
#include "PLogContext.h"
#include "PModalDialogs.h"
#include "command_line_fixture.h"
#include "render/PRenderQueueEntry.h"
#include "engine/orvRT_render_job.h"
#include "render/PRenderQueueTab.h"
#include "vr/PVRSettings.h"

#include <QDirIterator>
#include <QPointer>
#include <QScopeGuard>
#include <QProgressBar>
#include <QProgressDialog>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>

#include <orv/codes.h>

#include <memory>

namespace {
// Answers at once from a map, ignoring the first argument. It lives in this process, so the child
// programs that render the jobs cannot see what it holds.
class MemoryStore : public PCredentialStore::Backend
{
public:
    QMap<QString, QString> entries;
    void read(const QString &, const QString &key, PCredentialStore::ReadDone done) override
    {
        if (entries.contains(key))
            done(PCredentialStore::Ok, entries.value(key), QString());
        else
            done(PCredentialStore::NotFound, QString(), "not found");
    }
    // Storing an empty secret removes the key, and the next read for it then reports NotFound.
    void write(const QString &, const QString &key, const QString &secret, PCredentialStore::WriteDone done) override
    {
        if (secret.isEmpty())
            entries.remove(key);
        else
            entries.insert(key, secret);
        if (done)
            done(PCredentialStore::Ok, QString());
    }
};

// At 16 by 12 pixels and one sample, a child finishes quickly. The tests recognise a finished
// render by this size, so a change here has to be made in their QSize(16, 12) checks too.
const QByteArray tinySettings = "  \"render_width\" int 16\n  \"render_height\" int 12\n"
                                "  \"render_samples\" int 1\n  \"render_output_type\" int 5\n"
                                "  \"render_standalone\" bool true\n";

// A still job into image; heavy jobs take far longer than any test waits for them.
QByteArray stillJob(const QString &image, bool heavy = false)
{
    const QByteArray settings = heavy ? QByteArray("  \"render_width\" int 4000\n  \"render_height\" int 3000\n"
                                                   "  \"render_samples\" int 100000\n  \"render_output_type\" int 5\n"
                                                   "  \"render_standalone\" bool true\n")
                                      : tinySettings;
    // The output statement inside the scene names the image file, so the child writes to the path
    // given here.
    return startupSceneWith(settings, "output \"" + image.toUtf8() + "\" \"png\" \"rgb\" { }\n");
}

// With an empty document the settings write their own XML; otherwise the given text is used, which
// lets a test alter it first.
QByteArray turntableJob(const PVRSettings &turntable, const QByteArray &document)
{
    // The XML is stored as hex digits, so its quotation marks cannot end the quoted text in the
    // scene.
    return startupSceneWith("  \"render_width\" int 32\n  \"render_height\" int 24\n"
                            "  \"render_samples\" int 1\n  \"render_output_type\" int 0\n"
                            "  \"render_standalone\" bool true\n"
                            "  \"vr_data\" text \"" + (document.isEmpty() ? turntable.xmlDocument() : document).toHex() +
                            "\"\n");
}
} // namespace

// The jobs are rendered by the real program in a child process, so the tests look at what it
// leaves behind: images, job files, the queue file and the log. Each test and data row gets its
// own home folder and context from init.
class TestRenderQueueProcessing : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void jobTurntableSettings_data();
    void jobTurntableSettings();
    void disabledFirstJobIsSkipped();
    void cancelQuestion_data();
    void cancelQuestion();
    void corruptJobStaysQueuedSwitchedOff();
    void turntableJobIsDeployedUnattended();
    void importTakesTheQueuedScene_data();
    void importTakesTheQueuedScene();

private:
    // The folder that init creates and enters in the configuration; home must be set.
    QString scenes() const { return home->filePath("scenes"); }
    QString job(const QString &name) const { return QDir(scenes()).filePath(name); }
    // Writes q.xml with one entry per job file, enabled or not.
    void queue(const QList<QPair<QString, bool>> &jobs);
    // Goes through a new tab, so it tells what is saved in q.xml and not what the tab under test
    // shows.
    QStringList queuedFiles() const;
    QStringList logLines() const;
    // Records every value the progress dialogs of tab show, and their ranges.
    void watchProgress(PRenderQueueTab &tab);

    MemoryStore store;
    std::unique_ptr<QTemporaryDir> home;
    PContext *hub = nullptr;
    QList<PModalDialogs::Request> asked;
    QList<QMessageBox::StandardButton> answers;
    QList<int> values;
    // One maximum per progress dialog, taken when the dialog is first seen.
    QList<int> maxima;
    // Dialogs are deleted while the queue runs. A QPointer then turns null, so a later dialog at
    // the same address is not taken for one already seen.
    QList<QPointer<QProgressDialog>> dialogsSeen;
    // Counted apart from the list so the total does not depend on which dialogs are still alive.
    int dialogCount = 0;
    // Cancel the first progress dialog as soon as it is up.
    bool cancelAtOnce = false;
};

void TestRenderQueueProcessing::initTestCase()
{
    // If the program has not been built, this fails here and Qt Test runs none of the tests,
    // rather than letting each fail for a less obvious reason.
    QVERIFY2(QFileInfo::exists(PRISMEL_BINARY_DIR "/bin/prismel"), "the program is built with the tests");
    PCredentialStore::setBackend(&store);
    // Has to be set before any test processes the queue, since this is the program started for
    // each job.
    PRenderQueueTab::setJobProgram(PRISMEL_BINARY_DIR "/bin/prismel");
}

void TestRenderQueueProcessing::cleanupTestCase()
{
    PRenderQueueTab::setJobProgram({});
    PCredentialStore::setBackend(nullptr);
}

void TestRenderQueueProcessing::init()
{
    home = std::make_unique<QTemporaryDir>();
    // Comes before the context is requested, so the new context meets the temporary folders and
    // not the user's own.
    isolateUserFolders(*home);
    store.entries.clear();
    hub = PContext::instance();
    hub->configuration->scene = scenes();
    QDir().mkpath(scenes());
    asked.clear();
    answers.clear();
    values.clear();
    maxima.clear();
    dialogsSeen.clear();
    dialogCount = 0;
    // Reset for each row, because cancelQuestion sets it and the next test must not cancel its
    // dialog.
    cancelAtOnce = false;
    PModalDialogs::setScript([this](const PModalDialogs::Request &request) {
        asked << request;
        PModalDialogs::Answer answer;
        // The FTP upload dialog runs as it would for the user.
        answer.execute = request.kind == PModalDialogs::Dialog;
        // Scripted answers are taken from the front; after that a request gets its default button.
        // A request without a default would yield NoButton, so Ok is given instead.
        answer.button = answers.isEmpty() ? request.defaultButton : answers.takeFirst();
        if (answer.button == QMessageBox::NoButton)
            answer.button = QMessageBox::Ok;
        return answer;
    });
}

// The context is deleted before the temporary home, so its folders outlast it. Resetting the
// pointer matters for a test that has already deleted the context itself.
void TestRenderQueueProcessing::cleanup()
{
    PModalDialogs::setScript({});
    delete hub;
    hub = nullptr;
    home.reset();
}

// Writes the bytes of the queue file directly, without a tab, so the file is ready before the tab
// under test exists. The job files are written separately by each test.
void TestRenderQueueProcessing::queue(const QList<QPair<QString, bool>> &jobs)
{
    QList<PRenderQueueEntry *> entries;
    for (const auto &[file, enabled] : jobs) {
        auto *entry = new PRenderQueueEntry(job(file));
        // Drops the last ending only, so "on.png.ext" gives "on.png" in the home folder. That is
        // the same path the tests pass to stillJob as the image.
        entry->output = home->filePath(QFileInfo(file).completeBaseName());
        entry->total_frames = 1;
        entry->enabled = enabled;
        entries << entry;
    }
    writeFile(job("q.xml"), queueFileXml(entries));
    // queueFileXml has already turned the entries into text, so they can go.
    qDeleteAll(entries);
}

QStringList TestRenderQueueProcessing::queuedFiles() const
{
    PRenderQueueTab reader;
    reader.readQueue();
    QStringList files;
    for (const PRenderQueueEntry *entry : reader.entries())
        files << QFileInfo(entry->file).fileName() + (entry->enabled ? "" : " off");
    return files;
}

// Keeps the text of each log entry and nothing else, so a test can look for a whole line with
// contains.
QStringList TestRenderQueueProcessing::logLines() const
{
    QStringList lines;
    for (const LogEntry &entry : hub->logContext->entries())
        lines << entry.text;
    return lines;
}

void TestRenderQueueProcessing::watchProgress(PRenderQueueTab &tab)
{
    // Looks for new progress dialogs whenever the queue lets events through (it does every
    // 100 ms and after each job); a dialog is seen before its first job ends.
    auto *timer = new QTimer(&tab);
    // An interval of 0 lets the timer fire whenever events are processed and nothing else is
    // waiting. As a child of the tab, it ends with the tab.
    timer->setInterval(0);
    connect(timer, &QTimer::timeout, &tab, [this, &tab] {
        for (QProgressDialog *dialog : tab.findChildren<QProgressDialog *>()) {
            // The search finds the same dialog on every tick. Without this test its values would
            // be recorded again and again and the count would be wrong.
            if (dialogsSeen.contains(dialog))
                continue;
            dialogsSeen << dialog;
            ++dialogCount;
            maxima << dialog->maximum();
            // The starting value is noted by hand, because valueChanged reports later changes
            // only.
            values << dialog->value();
            if (auto *bar = dialog->findChild<QProgressBar *>())
                connect(bar, &QProgressBar::valueChanged, this, [this](int value) { values << value; });
            // Limited to the first dialog. After the answer No a new one takes over, and
            // cancelling that too would bring up the question a second time.
            if (cancelAtOnce && dialogCount == 1)
                dialog->cancel();
        }
    });
    timer->start();
}

// Only the first row holds turntable settings. The other three must be refused: a proper scene
// without them, plain text, and a file with the scene header but a body that does not parse.
void TestRenderQueueProcessing::jobTurntableSettings_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("found");
    PVRSettings turntable;
    turntable.vr_enabled = true;
    turntable.vrType = 1;
    turntable.name = "Spin";
    turntable.folder = "/exports";
    turntable.hFrames = 6;
    turntable.ftpHost = "ftp.example.com";
    turntable.ftpPort = 2121;
    // The empty second argument makes turntableJob use the XML of these settings as it is.
    QTest::newRow("turntable") << turntableJob(turntable, {}) << true;
    QTest::newRow("still") << stillJob("/renders/still.png") << false;
    QTest::newRow("not a scene") << QByteArray("just some text\n") << false;
    QTest::newRow("broken scene") << QByteArray(ORV_SCENE_MAGIC) + "7---\nobject \"x\" {{{{\n" << false;
}

void TestRenderQueueProcessing::jobTurntableSettings()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, found);
    writeFile(job("job.png.ext"), content);
    PVRSettings read;
    // A marker value: if the read finds nothing, the name must still be this, which shows that a
    // refused file does not leave the settings half filled.
    read.name = "untouched";
    QCOMPARE(readJobVRSettings(job("job.png.ext"), read), found);
    if (found) {
        QVERIFY(read.vr_enabled);
        QCOMPARE(read.name, QString("Spin"));
        QCOMPARE(read.folder, QString("/exports"));
        QCOMPARE(read.hFrames, 6);
        QCOMPARE(read.ftpHost, QString("ftp.example.com"));
        QCOMPARE(read.ftpPort, quint16(2121));
    } else {
        QCOMPARE(read.name, QString("untouched"));
    }
    // Reading leaves the job file and the user's preferences as they were.
    QCOMPARE(readFile(job("job.png.ext")), content);
    // Reading a job must not bring a preferences file into being as a side effect.
    QVERIFY(!QFileInfo::exists(home->filePath("resources/prismel4.xml")));
    PVRSettings missing;
    QVERIFY(!readJobVRSettings(job("missing.png.ext"), missing));
}

void TestRenderQueueProcessing::disabledFirstJobIsSkipped()
{
    writeFile(job("off.png.ext"), stillJob(home->filePath("off.png")));
    writeFile(job("on.png.ext"), stillJob(home->filePath("on.png")));
    // The disabled job comes first on purpose, so the queue has to step over it to reach the one
    // it may render.
    queue({{"off.png.ext", false}, {"on.png.ext", true}});
    PRenderQueueTab tab;
    tab.refreshList(false);
    QCOMPARE(tab.tree()->topLevelItemCount(), 2);
    // Has to come before processAction, which does not return until the queue is done.
    watchProgress(tab);
    tab.processAction();

    QCOMPARE(QImage(home->filePath("on.png")).size(), QSize(16, 12));
    QVERIFY(!QFileInfo::exists(home->filePath("off.png")));
    // The child removed the job it rendered; the disabled one stays queued.
    QVERIFY(!QFileInfo::exists(job("on.png.ext")));
    QVERIFY(QFileInfo::exists(job("off.png.ext")));
    QCOMPARE(queuedFiles(), QStringList({"off.png.ext off"}));
    QCOMPARE(tab.tree()->topLevelItemCount(), 1);
    QCOMPARE(tab.tree()->topLevelItem(0)->text(1), QString("off"));
    // One dialog was shown, and its range counts the disabled job as well: two queued jobs give a
    // maximum of 2.
    QCOMPARE(maxima, QList<int>({2}));
    // The bar shows 1 at some point but is not seen at 2, its end. The number of recorded values
    // is printed if this fails.
    QVERIFY2(!values.contains(2), qPrintable(QString::number(values.size())));
    QVERIFY(values.contains(1));
    QVERIFY(logLines().contains("Queue result saved to: " + home->filePath("on.png")));
    // The progress dialog must be gone by the time processAction returns, not merely hidden.
    QVERIFY(tab.findChildren<QProgressDialog *>().isEmpty());
    QVERIFY(asked.isEmpty());
}

void TestRenderQueueProcessing::cancelQuestion_data()
{
    // One column selects the answer, and with it the weight of the first job and the set of checks
    // at the end.
    QTest::addColumn<bool>("stop");
    QTest::newRow("No keeps rendering") << false;
    QTest::newRow("Yes kills the child") << true;
}

void TestRenderQueueProcessing::cancelQuestion()
{
    QFETCH(bool, stop);
    // Answered Yes, the first job is one that could not end before the answer kills it.
    writeFile(job("first.png.ext"), stillJob(home->filePath("first.png"), stop));
    writeFile(job("second.png.ext"), stillJob(home->filePath("second.png")));
    // Both jobs are enabled, so the second shows whether the queue went on or stopped after the
    // answer.
    queue({{"first.png.ext", true}, {"second.png.ext", true}});
    PRenderQueueTab tab;
    tab.refreshList(false);
    watchProgress(tab);
    cancelAtOnce = true;
    // Queued before the run starts, because the question is asked while processAction is still
    // working.
    answers << (stop ? QMessageBox::Yes : QMessageBox::No);
    tab.processAction();

    // Exactly one question in both rows: the fresh dialog after No must not lead to another.
    QCOMPARE(asked.size(), 1);
    QCOMPARE(asked[0].title, QString("Cancel render queue"));
    QCOMPARE(asked[0].text, QString("Do you wish to cancel the processing of the render queue?"));
    QCOMPARE(asked[0].buttons, QMessageBox::Yes | QMessageBox::No);
    QVERIFY(tab.findChildren<QProgressDialog *>().isEmpty());
    if (stop) {
        // The current job and every later one stay queued, enabled, with their files.
        QCOMPARE(queuedFiles(), QStringList({"first.png.ext", "second.png.ext"}));
        QVERIFY(QFileInfo::exists(job("first.png.ext")));
        QVERIFY(QFileInfo::exists(job("second.png.ext")));
        // The second job was light enough to finish quickly, so a missing image means it was not
        // started.
        QVERIFY(!QFileInfo::exists(home->filePath("second.png")));
        QCOMPARE(tab.tree()->topLevelItemCount(), 2);
        QVERIFY(!logLines().join('\n').contains("Queue result saved to"));
    } else {
        // A fresh progress dialog took over and both jobs rendered.
        QCOMPARE(dialogCount, 2);
        QCOMPARE(QImage(home->filePath("first.png")).size(), QSize(16, 12));
        QCOMPARE(QImage(home->filePath("second.png")).size(), QSize(16, 12));
        QCOMPARE(queuedFiles(), QStringList());
        QCOMPARE(tab.tree()->topLevelItemCount(), 0);
    }
}

void TestRenderQueueProcessing::corruptJobStaysQueuedSwitchedOff()
{
    // The file has the scene header, so it is taken for a job file, but the body cannot be parsed
    // and the child has to fail on it.
    writeFile(job("corrupt.png.ext"), QByteArray(ORV_SCENE_MAGIC) + "7---\nobject \"x\" {{{{ \"\n");
    writeFile(job("good.png.ext"), stillJob(home->filePath("good.png")));
    // The broken job is placed before the good one, so the test shows that a failure does not end
    // the run.
    queue({{"corrupt.png.ext", true}, {"good.png.ext", true}});
    PRenderQueueTab tab;
    tab.refreshList(false);
    tab.processAction();

    // The good job has left the queue, while the broken one stays with its box cleared.
    QCOMPARE(queuedFiles(), QStringList({"corrupt.png.ext off"}));
    QVERIFY(QFileInfo::exists(job("corrupt.png.ext")));
    QCOMPARE(tab.tree()->topLevelItemCount(), 1);
    QCOMPARE(tab.tree()->topLevelItem(0)->checkState(0), Qt::Unchecked);
    const QStringList lines = logLines();
    QVERIFY(!lines.contains("Queue result saved to: " + home->filePath("corrupt.png")));
    QVERIFY(lines.contains("Queue result saved to: " + home->filePath("good.png")));
    // The exit code itself is not compared; the words before it are enough to show that the
    // failure was logged.
    QVERIFY(lines.join('\n').contains("failed with exit code"));
    // The next job still ran.
    QCOMPARE(QImage(home->filePath("good.png")).size(), QSize(16, 12));
}

void TestRenderQueueProcessing::turntableJobIsDeployedUnattended()
{
    QTemporaryDir serverRoot;
    QVERIFY(serverRoot.isValid());
    // Serves the temporary folder on this machine, so an uploaded file can be read back from
    // serverRoot directly.
    FtpTestServer server(serverRoot.path());
    QVERIFY(server.start());
    // The child reads its preferences from here: no question before its own upload.
    writeFile(home->filePath("resources/prismel4.xml"),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<prismel_configuration version=\"4.0.0\">\n"
              "<misc><ftpConfirm>false</ftpConfirm><ftpGenTag>true</ftpGenTag></misc>\n"
              "</prismel_configuration>\n");
    // The queue's own deployment asks nothing even where the preferences want it to.
    hub->configuration->ftpConfirm = true;
    hub->configuration->ftpGenTag = true;

    PVRSettings turntable;
    turntable.vr_enabled = true;
    turntable.vrType = 1;
    turntable.name = "Queued";
    turntable.folder = home->filePath("exports");
    // Two frames across and one down keep the export small: two views at 32 by 24 pixels.
    turntable.hFrames = 2;
    turntable.vFrames = 1;
    turntable.width = 32;
    turntable.height = 24;
    turntable.ftpHost = "127.0.0.1";
    // Taken from the running server, which is why the server has to be started before the job is
    // written.
    turntable.ftpPort = server.port();
    turntable.ftpUsername = server.options.user;
    turntable.ftpRemoteRoot = "/";
    // The child has no credential store of ours: the scene carries the password as older
    // scenes did.
    QByteArray document = turntable.xmlDocument();
    // Works because ftpPassword was not set on the settings, which leaves the attribute empty. If
    // the empty attribute were not found, the text would stay as it is and the child would have no
    // password to log in with.
    document.replace("ftpPassword=\"\"", "ftpPassword=\"" + server.options.password.toUtf8() + "\"");
    writeFile(job("Queued.png.ext"), turntableJob(turntable, document));
    queue({{"Queued.png.ext", true}});

    PRenderQueueTab tab;
    tab.refreshList(false);
    tab.processAction();

    QCOMPARE(queuedFiles(), QStringList());
    const QStringList lines = logLines();
    // Collected purely for the failure message below, which prints the log, the dialogs and the
    // number of sessions together.
    QStringList questions;
    for (const PModalDialogs::Request &request : std::as_const(asked))
        questions << QString::number(request.kind) + " " + request.title + " " + request.text;
    QVERIFY2(lines.contains("Queue VR FTP deployment successful"),
             qPrintable(lines.join('\n') + "\n" + questions.join('\n') +
                        QString("\nsessions %1").arg(server.sessions())));
    // The child published the export, then the queue did once more.
    QVERIFY(server.sessions() >= 2);
    const QString local = turntable.folder + "/Queued";
    QVERIFY(QFileInfo::exists(local + "/Queued.html"));
    // The uploaded page has to match the exported one byte for byte.
    QCOMPARE(readFile(serverRoot.filePath("Queued/Queued.html")), readFile(local + "/Queued.html"));
    // Unattended: no confirmation and no tag box, only the upload dialog itself.
    for (const PModalDialogs::Request &request : std::as_const(asked))
        QCOMPARE(request.kind, PModalDialogs::Dialog);
    // The script hears only this process. The child's own upload dialog is therefore not counted,
    // and one remains: that of the queue.
    QCOMPARE(asked.size(), 1);
}

void TestRenderQueueProcessing::importTakesTheQueuedScene_data()
{
    QTest::addColumn<bool>("turntable");
    QTest::addColumn<QString>("sceneHost");
    QTest::addColumn<QString>("preferencesHost");
    QTest::addColumn<QString>("expectedHost");
    // The host in the scene wins when both are given. The next row leaves it empty, and then the
    // preferences supply the host and everything that goes with it.
    QTest::newRow("turntable, scene's FTP") << true << "scene.example.com" << "prefs.example.com"
                                            << "scene.example.com";
    QTest::newRow("turntable, preferences' FTP") << true << "" << "prefs.example.com" << "prefs.example.com";
    QTest::newRow("turntable, no FTP") << true << "" << "" << "";
    // A still gets no FTP details even though its scene names a host.
    QTest::newRow("still") << false << "scene.example.com" << "" << "";
}

void TestRenderQueueProcessing::importTakesTheQueuedScene()
{
    QFETCH(bool, turntable);
    QFETCH(QString, sceneHost);
    QFETCH(QString, preferencesHost);
    QFETCH(QString, expectedHost);
    // This one needs the general render API with the queued scene loaded.
    delete hub;
    // Set to null so that the delete in cleanup does nothing. The fixture brings a context of its
    // own, and this test uses that one from here on.
    hub = nullptr;
    SceneFixture fixture;
    // Remembered before the fixture starts, so the working folder can be put back whatever happens
    // in between.
    const QString previousFolder = QDir::currentPath();
    // Runs on every way out, including a failed check. It is declared after the fixture, so it
    // stops the fixture before that is destroyed.
    const auto restore = qScopeGuard([&] {
        fixture.stop();
        QDir::setCurrent(previousFolder);
    });
    QVERIFY(fixture.prepare());
    QVERIFY(fixture.start());
    const QString folder = fixture.home.filePath("scenes");
    QVERIFY(QDir().mkpath(folder));
    fixture.hub->configuration->scene = folder;
    // The user name, port, password and folder differ from those of the scene in every field, so
    // the entry shows which side each value came from.
    fixture.hub->configuration->ftpHost = preferencesHost;
    fixture.hub->configuration->ftpPort = 2100;
    fixture.hub->configuration->ftpUsername = "prefs-user";
    fixture.hub->configuration->ftpPassword = "prefs-secret";
    fixture.hub->configuration->ftpRemoteRoot = "/prefs";

    PVRSettings settings;
    settings.vr_enabled = turntable;
    settings.vrType = 1;
    settings.name = "Spin";
    settings.folder = fixture.home.filePath("exports");
    settings.ftpHost = sceneHost;
    settings.ftpPort = 2121;
    settings.ftpUsername = "scene-user";
    settings.ftpRemoteRoot = "/www";
    // The settings above carry no password. It is stored under the scene's user, host and port,
    // and the import has to look it up there.
    store.entries.insert(PCredentialStore::ftpKey("scene-user", sceneHost, 2121), "scene-secret");
    QVERIFY(fixture.load(fixture.write("queued.bip", turntableJob(settings, {}))));
    orvRT_render_job *job = fixture.rc->renderJob;
    // Frames 3 to 10, both included, are eight, the total the turntable rows expect. The still
    // expects 1 despite the range, as animation is off.
    job->first_frame = 3;
    job->last_frame = 10;
    job->animation = false;
    job->output_folder = fixture.home.filePath("renders").toStdString();
    job->output_file = "still.png";
    job->max_time = 0.0f;

    // The two job files are plain stills whose output is not expected anywhere. The entries must
    // take type, output and FTP details from the scene that is loaded.
    const QString a = QDir(folder).filePath("a.png.ext"), b = QDir(folder).filePath("b.png.ext");
    writeFile(a, stillJob("/unused.png"));
    writeFile(b, stillJob("/unused.png"));
    writeFile(QDir(folder).filePath("q.ext"), "name: " + a.toUtf8() + "\nname: " + b.toUtf8() + "\n");
    {
        PRenderQueueTab tab;
        tab.refreshList(true);
        QCOMPARE(tab.entries().size(), 2);
        for (const PRenderQueueEntry *entry : tab.entries()) {
            QCOMPARE(entry->turntable_frames, -1);
            QVERIFY(!entry->use_max_time);
            // The scene's environment image, once.
            QVERIFY2(!entry->textures.isEmpty(), qPrintable(entry->file));
            // A set drops repeated names, so equal sizes mean that no texture is listed twice.
            QCOMPARE(entry->textures.size(), QSet<QString>(entry->textures.begin(), entry->textures.end()).size());
            QVERIFY2(entry->textures.first().endsWith("Studio 2k.hdr"), qPrintable(entry->textures.join(", ")));
            if (turntable) {
                QCOMPARE(entry->type, int(VR));
                // The turntable's name and folder decide the output, not the render job's
                // still.png.
                QCOMPARE(entry->output, QDir(settings.folder).absoluteFilePath("Spin.png"));
                QCOMPARE(entry->video_output, entry->output);
                QCOMPARE(entry->total_frames, 8);
                QVERIFY(!entry->create_video);
                QVERIFY(entry->save_frames);
            } else {
                QCOMPARE(entry->type, int(Image));
                QCOMPARE(entry->output, fixture.home.filePath("renders/still.png"));
                // For the still this is the folder above "renders", the one that holds the output
                // folder.
                QCOMPARE(entry->video_output, fixture.home.path());
                QCOMPARE(entry->total_frames, 1);
            }
            QCOMPARE(entry->vrFTPHost, expectedHost);
            // Where no host is expected, neither branch runs and the empty host is all that is
            // checked.
            if (expectedHost == sceneHost && !expectedHost.isEmpty()) {
                QCOMPARE(entry->vrFTPPort, QString("2121"));
                QCOMPARE(entry->vrFTPUsername, QString("scene-user"));
                QCOMPARE(entry->vrFTPPassword, QString("scene-secret"));
                QCOMPARE(entry->vrFTPRemoteRoot, QString("/www"));
            } else if (!expectedHost.isEmpty()) {
                QCOMPARE(entry->vrFTPPort, QString("2100"));
                QCOMPARE(entry->vrFTPUsername, QString("prefs-user"));
                QCOMPARE(entry->vrFTPPassword, QString("prefs-secret"));
                QCOMPARE(entry->vrFTPRemoteRoot, QString("/prefs"));
            }
        }
    }
    // The job list has been taken over into q.xml and must be gone.
    QVERIFY(!QFileInfo::exists(QDir(folder).filePath("q.ext")));
    const QByteArray written = readFile(QDir(folder).filePath("q.xml"));
    QCOMPARE(written.count("<model "), 2);
    QVERIFY(written.contains(turntable ? "type=\"vr\"" : "type=\"image\""));
    // The word is part of both passwords, "scene-secret" and "prefs-secret", so one search covers
    // either source.
    QVERIFY(!written.contains("secret"));
}

QTEST_MAIN(TestRenderQueueProcessing)
#include "test_render_queue_processing.moc"
