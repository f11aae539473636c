// The render dialog on the real engine with the start-up scene: a still rendered in this
// process under the idle and sleep lock, and one handed to the built program as a background
// child; both checked on the image written. Runs on the X server, so the picture of the
// Output page shows what a user sees.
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
#include "library/PImageLibrary.h"
#include "render/PRenderDialog.h"
#include "render/PRenderMainTab.h"
#include "render/PRenderPassesTab.h"
#include "render/PRenderQualityTab.h"
#include "render/PRenderQueueEntry.h"
#include "render/PRenderQueueTab.h"
#include "PPixmapCache.h"
#include "preferences/PDarkListWidget.h"
#include "startup_scene.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>

#include <orv/core.h>

#include <memory>

namespace {
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Rendered, not blank: the start-up scene shows an object on a ground.
bool looksRendered(const QImage &image)
{
    if (image.isNull())
        return false;
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 4)
        for (int x = 0; x < image.width(); x += 4)
            colours.insert(image.pixel(x, y));
    return colours.size() > 8;
}
} // namespace

class TestRenderDialogRenders : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void stillRenderWritesTheNumberedImage();
    // After a render in this process whose window was closed: the real-time loop takes the
    // hand-off and the settings made afterwards.
    void backgroundChildRendersTheJob_data();
    void backgroundChildRendersTheJob();
    void realtimeSettingsReachTheEngineAfterAHandOff();
    void queuedJobsShowAndRenderFromTheQueuePage();
    void withoutInhibitorTheRenderStillSucceeds();
    void passesAreWrittenBesideTheStill();
    void qualityAndRegionPictures();

private:
    void typeInto(const char *name, const QString &text)
    {
        QLineEdit *edit = dialog->findChild<QLineEdit *>(QLatin1String(name));
        QVERIFY(edit);
        edit->setText(text);
        emit edit->editingFinished();
    }
    QString rendering(const QString &name) const { return home.filePath("renderings/" + name); }
    QStringList logTexts() const
    {
        QStringList texts;
        for (const LogEntry &entry : hub->logContext->entries())
            texts << QString::number(entry.level) + " " + entry.text;
        return texts;
    }

    // The render window stays until the user closes it: closed here once the image is saved.
    void closeRenderWindowOnceSaved()
    {
        if (expectedImage.isEmpty() || !QFileInfo::exists(expectedImage))
            return;
        for (QWidget *window : QApplication::topLevelWidgets())
            if (window->inherits("orvQt_win") && window->isVisible())
                window->close();
    }

    QTemporaryDir home;
    QTemporaryDir programFolder;
    QString expectedImage;
    QTimer windowCloser;
    QString previousFolder = QDir::currentPath();
    QString inhibitRecord;
    PContext *hub = nullptr;
    std::unique_ptr<PRenderDialog> dialog;
    QList<PModalDialogs::Request> asked;
    QList<QMessageBox::StandardButton> answers;
};

void TestRenderDialogRenders::initTestCase()
{
    QVERIFY(QFileInfo::exists(PRISMEL_BINARY_DIR "/bin/prismel"));
    isolateUserFolders(home);
    // A stand-in for the idle lock that records its arguments and the end of its input.
    const QString bin = home.filePath("bin");
    QVERIFY(QDir().mkpath(bin));
    inhibitRecord = home.filePath("inhibit");
    QFile standIn(bin + "/systemd-inhibit");
    QVERIFY(standIn.open(QIODevice::WriteOnly));
    standIn.write("#!/bin/sh\n"
                  "printf '%s\\n' \"$@\" > \"$INHIBIT_RECORD.part\" && mv \"$INHIBIT_RECORD.part\" "
                  "\"$INHIBIT_RECORD.arguments\"\n"
                  "cat > /dev/null\n"
                  ": > \"$INHIBIT_RECORD.closed\"\n");
    standIn.close();
    standIn.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("INHIBIT_RECORD", QFile::encodeName(inhibitRecord));

    // The engine opens the start-up scene by its bare name; the program it starts for a
    // background render is the one built here.
    QCOMPARE(installStartupScene(programFolder.path(), home.filePath("data")), programFolder.path());
    QVERIFY(QDir::setCurrent(programFolder.path()));
    hub = PContext::instance();
    hub->configuration->screenshot = home.filePath("renderings");
    hub->configuration->scene = home.filePath("scenes");
    hub->configuration->screenshot_number = 0;
    // The renderings library, loaded as its page loads it, takes the stills.
    hub->createLibraries();
    hub->renderingLibrary->loadLibrary();
    PRenderContext *rc = hub->renderContext;
    rc->setProgramPath(QStringLiteral(PRISMEL_BINARY_DIR "/bin/prismel"));
    rc->setStartupErrorHandlers([](const QString &title, const QString &text) { qWarning() << title << text; },
                                [](int) {});
    QVERIFY(rc->initGeneralApi());
    QSignalSpy activated(rc, &PRenderContext::activateWindow);
    rc->loadScene(QStringLiteral("untitled.bip"));
    QVERIFY(activated.wait(60000));
    QCOMPARE(rc->loadStatus, 0);
    // Every line of the renders stays to be read.
    hub->logContext->setHistoryThreshold(1000000);

    PModalDialogs::setScript([this](const PModalDialogs::Request &request) {
        asked << request;
        PModalDialogs::Answer answer;
        answer.button = answers.isEmpty() ? request.defaultButton : answers.takeFirst();
        return answer;
    });
    connect(&windowCloser, &QTimer::timeout, this, &TestRenderDialogRenders::closeRenderWindowOnceSaved);
    windowCloser.start(100);
    dialog = std::make_unique<PRenderDialog>();
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
}

void TestRenderDialogRenders::init()
{
    qputenv("PATH", QFile::encodeName(home.filePath("bin")) + ":/usr/bin:/bin");
    asked.clear();
    answers.clear();
    expectedImage.clear();
    for (const char *suffix : {".arguments", ".closed"})
        QFile::remove(inhibitRecord + suffix);
}

void TestRenderDialogRenders::cleanupTestCase()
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

void TestRenderDialogRenders::stillRenderWritesTheNumberedImage()
{
    // Numbering from the start, as in a fresh configuration.
    for (const QString &name : QDir(home.filePath("renderings")).entryList(QDir::Files))
        QVERIFY(QFile::remove(rendering(name)));
    hub->configuration->screenshot_number = 0;
    dialog->resetOutputName();
    dialog->findChild<QAbstractButton *>(QStringLiteral("renderMode0"))->click();
    QCOMPARE(QString::fromStdString(hub->renderContext->renderJob->output_file), QStringLiteral("startup.1.jpg"));
    typeInto("widthEdit", "96");
    QVERIFY(hub->renderContext->renderJob->height > 0);
    QVERIFY(saveScreenshot(dialog.get(), "render_dialog_output").endsWith(".png"));

    const QString image = rendering("startup.1.jpg");
    expectedImage = image;
    QSignalSpy added(hub->renderingLibrary, &PAbstractLibrary::updateImageList);
    dialog->findChild<QPushButton *>(QStringLiteral("actionButton"))->click();

    // The height follows the view's aspect; on a loaded machine the view's size can arrive
    // after the width was typed, so the job's height is read once the render has run.
    const int height = hub->renderContext->renderJob->height;
    const QImage written(image);
    QCOMPARE(written.size(), QSize(96, height));
    if (hub->renderContext->width > 0 && hub->renderContext->height > 0)
        QCOMPARE(height, qRound(96.0 * hub->renderContext->height / hub->renderContext->width));
    QVERIFY(looksRendered(written));
    QVERIFY(logTexts().contains("1 Saved render to " + image));
    // The still shows in the renderings library at once, with its thumbnail.
    QCOMPARE(added.count(), 1);
    const QList<PAbstractLibraryItem *> items = added[0][0].value<QList<PAbstractLibraryItem *>>();
    QCOMPARE(items.size(), 1);
    QCOMPARE(items[0]->path(), image);
    QVERIFY(items[0]->hasThumbnail);
    QCOMPARE(hub->renderingLibrary->allItems(), items);
    QCOMPARE(QString::fromStdString(hub->renderContext->renderJob->output_file), QStringLiteral("startup.2.jpg"));
    QCOMPARE(dialog->findChild<QLineEdit *>(QStringLiteral("nameEdit"))->text(), QStringLiteral("startup.2.jpg"));
    QVERIFY(!dialog->rendering);
    QVERIFY(dialog->isEnabled());
    QVERIFY(asked.isEmpty());

    // The lock was taken with these arguments and its input closed once the render ended.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(inhibitRecord + ".closed"), 30000);
    QCOMPARE(readAll(inhibitRecord + ".arguments"),
             QByteArray("--what=idle:sleep\n--who=Prismel 4\n--why=Rendering\ncat\n"));
}

void TestRenderDialogRenders::withoutInhibitorTheRenderStillSucceeds()
{
    const QString empty = home.filePath("empty");
    QVERIFY(QDir().mkpath(empty));
    qputenv("PATH", QFile::encodeName(empty));
    const QString name = QString::fromStdString(hub->renderContext->renderJob->output_file);
    const int before = logTexts().filter("systemd-inhibit").size();
    expectedImage = rendering(name);

    QVERIFY(dialog->renderNow());
    QVERIFY(QImage(rendering(name)).width() == 96);
    QCOMPARE(logTexts().filter("systemd-inhibit").size(), before + 1);
    QVERIFY(!QFileInfo::exists(inhibitRecord + ".arguments"));
}

void TestRenderDialogRenders::backgroundChildRendersTheJob_data()
{
    QTest::addColumn<int>("ageSeconds");
    QTest::addColumn<bool>("kept");
    // A file from before the hand-off is the one the user agreed to replace.
    QTest::newRow("older file is removed") << -3600 << false;
    // One written after the hand-off began is the child's.
    QTest::newRow("newer file is the child's") << 3600 << true;
}

void TestRenderDialogRenders::backgroundChildRendersTheJob()
{
    QFETCH(int, ageSeconds);
    QFETCH(bool, kept);
    typeInto("widthEdit", "96");
    orvRT_render_job *job = hub->renderContext->renderJob;
    const QString name = QString::fromStdString(job->output_file);
    const QString image = rendering(name);
    QVERIFY(QDir().mkpath(home.filePath("renderings")));
    QFile existing(image);
    QVERIFY(existing.open(QIODevice::WriteOnly));
    existing.write("an image");
    // Written out first: the close would touch the time again.
    QVERIFY(existing.flush());
    QVERIFY(existing.setFileTime(QDateTime::currentDateTime().addSecs(ageSeconds), QFileDevice::FileModificationTime));
    existing.close();
    // Another job of the same output name waits already.
    QVERIFY(QDir().mkpath(home.filePath("scenes")));
    const QString pending = home.filePath("scenes/" + name + ".ext");
    QFile other(pending);
    QVERIFY(other.open(QIODevice::WriteOnly));
    other.write("another job");
    other.close();

    // Without a screen the child renders unattended: no render window waits for a click.
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    qputenv("QT_QPA_PLATFORM", "offscreen");
    auto restorePlatform = qScopeGuard([platform] { qputenv("QT_QPA_PLATFORM", platform); });
    dialog->findChild<QAbstractButton *>(QStringLiteral("renderMode1"))->click();
    QCOMPARE(dialog->findChild<QPushButton *>(QStringLiteral("actionButton"))->text(),
             QStringLiteral("Render in background"));
    answers << QMessageBox::Yes;
    dialog->findChild<QPushButton *>(QStringLiteral("actionButton"))->click();
    QCOMPARE(asked.size(), 1);
    QCOMPARE(asked[0].title, QStringLiteral("Overwrite"));
    // The job went into a file of its own, beside the waiting one; the child removes it
    // only once it has rendered.
    const QString ownJobFile = home.filePath("scenes/" + name + "_2.ext");
    QVERIFY(QFileInfo::exists(ownJobFile));
    QVERIFY(readAll(ownJobFile).contains(QFile::encodeName(image)));
    // Right after the hand-off the file is either still ours or already the child's new
    // image (written beside and renamed over it); it is never missing unless removed here.
    if (kept)
        QVERIFY(QFileInfo::exists(image));
    else
        QVERIFY(readAll(image) != "an image");

    QVERIFY(hub->renderContext->paused);
    QVERIFY(hub->renderContext->generalApi->is_paused());
    QCOMPARE(QString::fromStdString(job->output_file), name.section('.', 0, 0) + "." +
                                                           QString::number(name.section('.', 1, 1).toInt() + 1) +
                                                           ".jpg");
    // The child, a separate process of the built program, renders and removes its own job file.
    QTRY_VERIFY_WITH_TIMEOUT(looksRendered(QImage(image)) && !QFileInfo::exists(ownJobFile), 180000);
    QCOMPARE(QImage(image).width(), 96);
    QCOMPARE(readAll(pending), QByteArray("another job"));
    QFile::remove(pending);
}

// Two jobs added to the queue from the Output page show on the Queue page with their kind and
// preview; the action button there renders both, each in a child of the built program.
void TestRenderDialogRenders::queuedJobsShowAndRenderFromTheQueuePage()
{
    auto *pageList = dialog->findChild<PDarkListWidget *>();
    QVERIFY(pageList);
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    auto restore = qScopeGuard([this, platform, pageList] {
        qputenv("QT_QPA_PLATFORM", platform);
        PRenderQueueTab::setJobProgram({});
        pageList->setCurrentRow(0);
        dialog->findChild<QAbstractButton *>(QStringLiteral("renderMode0"))->click();
        // The tests after this one render at the width the first still set.
        typeInto("widthEdit", "96");
    });
    // Standing in for the main window, which stores the view's picture as the scene's icon.
    QImage picture(8, 6, QImage::Format_RGB32);
    picture.fill(Qt::red);
    QByteArray icon("0");
    QBuffer buffer(&icon);
    buffer.open(QIODevice::WriteOnly | QIODevice::Append);
    QVERIFY(picture.save(&buffer, "PNG"));
    int iconsAsked = 0;
    const QMetaObject::Connection storesIcon = connect(dialog.get(), &PRenderDialog::saveIconData, this, [&] {
        ++iconsAsked;
        orvRT_api *api = hub->renderContext->generalApi;
        api->lock_scene();
        orv_icon_set(api->get_scene(), reinterpret_cast<const unsigned char *>(icon.constData()), int(icon.size()));
        api->unlock_scene();
    });
    auto disconnectIcon = qScopeGuard([storesIcon] { disconnect(storesIcon); });

    typeInto("widthEdit", "48");
    auto *action = dialog->findChild<QPushButton *>(QStringLiteral("actionButton"));
    dialog->findChild<QAbstractButton *>(QStringLiteral("renderMode2"))->click();
    QCOMPARE(action->text(), QStringLiteral("Add to queue"));
    orvRT_api *api = hub->renderContext->generalApi;
    const bool viewPaused = api->is_paused();
    QStringList images;
    for (int n = 0; n < 2; ++n) {
        images << rendering(QString::fromStdString(hub->renderContext->renderJob->output_file));
        action->click();
        // Adding a job leaves the real-time view paused or running as it was.
        QTRY_COMPARE_WITH_TIMEOUT(api->is_paused(), viewPaused, 30000 * PRISMEL_TEST_TIME_SCALE);
    }
    QVERIFY(images[0] != images[1]);
    QCOMPARE(iconsAsked, 2);

    // A job file that cannot be written says so, and the names stay where they were.
    {
        const QString sceneFolder = hub->configuration->scene;
        auto restoreFolder = qScopeGuard([this, sceneFolder] { hub->configuration->scene = sceneFolder; });
        QFile blocker(home.filePath("blocker"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        hub->configuration->scene = home.filePath("blocker/scenes");
        const std::string name = hub->renderContext->renderJob->output_file;
        QVERIFY(!dialog->addToQueue());
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked[0].title, QStringLiteral("Failed add to queue"));
        QVERIFY(asked[0].text.startsWith("Failed to update the queue.\nPlease make sure there is write permissions to\n"));
        QCOMPARE(hub->renderContext->renderJob->output_file, name);
        QVERIFY(!hub->renderContext->renderJob->queue);
        asked.clear();
    }
    const QStringList jobFiles{home.filePath("scenes/" + QFileInfo(images[0]).fileName() + ".ext"),
                               home.filePath("scenes/" + QFileInfo(images[1]).fileName() + ".ext")};
    QVERIFY(QFileInfo::exists(jobFiles[0]) && QFileInfo::exists(jobFiles[1]));
    QVERIFY(!QFileInfo::exists(home.filePath("scenes/q.ext")));

    pageList->setCurrentRow(4);
    QCOMPARE(action->text(), QStringLiteral("&Process queue"));
    QTreeWidget *tree = dialog->queueTab->tree();
    QTRY_VERIFY(tree->isVisible());
    QCOMPARE(tree->topLevelItemCount(), 2);
    for (int row = 0; row < 2; ++row) {
        QTreeWidgetItem *item = tree->topLevelItem(row);
        QCOMPARE(item->data(1, Qt::UserRole).toString(), jobFiles[row]);
        QCOMPARE(item->text(0), QStringLiteral("Image"));
        QCOMPARE(item->text(1), QFileInfo(images[row]).completeBaseName().section('.', 0, 0));
        QCOMPARE(item->checkState(0), Qt::Checked);
        QVERIFY2(!item->icon(0).isNull(), readAll(jobFiles[row]).left(400).constData());
        QVERIFY(item->toolTip(1).contains("<img src='PCACHE:" + jobFiles[row] + "'/>"));
        const QImage preview = hub->pixmapCache->pixmap(jobFiles[row]).toImage();
        QCOMPARE(preview.size(), QSize(8, 6));
        QCOMPARE(preview.pixelColor(3, 3), QColor(Qt::red));
    }
    QCOMPARE(dialog->queueTab->entries()[0]->output, images[0]);
    QVERIFY(saveScreenshot(dialog.get(), "render_dialog_queue").endsWith(".png"));

    // The children render without a screen, so no render window waits for a click.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    PRenderQueueTab::setJobProgram(QStringLiteral(PRISMEL_BINARY_DIR "/bin/prismel"));
    const bool wasPaused = hub->renderContext->paused;
    action->click();
    QCOMPARE(tree->topLevelItemCount(), 0);
    QVERIFY(dialog->queueTab->entries().isEmpty());
    QVERIFY(!readAll(home.filePath("scenes/q.xml")).contains("<model"));
    for (int row = 0; row < 2; ++row) {
        QCOMPARE(QImage(images[row]).width(), 48);
        QVERIFY(looksRendered(QImage(images[row])));
        QVERIFY(!QFileInfo::exists(jobFiles[row]));
        QVERIFY(logTexts().contains("1 Queue result saved to: " + images[row]));
    }
    QCOMPARE(hub->renderContext->paused, wasPaused);
    QVERIFY(asked.isEmpty());
}

void TestRenderDialogRenders::realtimeSettingsReachTheEngineAfterAHandOff()
{
    orvRT_api *api = hub->renderContext->generalApi;
    orvRT_settings settings{};
    QVERIFY(api->get_realtime_settings(&settings, int(ORV_RT_SET_RAY_BOUNCES), 0));
    const int bounces = settings.ray_bounces == 7 ? 6 : 7;
    settings.ray_bounces = bounces;
    QVERIFY(api->set_realtime_settings(&settings, int(ORV_RT_SET_RAY_BOUNCES), 0));
    QVERIFY(api->sync());
    orvRT_settings read{};
    QVERIFY(api->get_realtime_settings(&read, int(ORV_RT_SET_RAY_BOUNCES), 0));
    QCOMPARE(read.ray_bounces, bounces);
}

void TestRenderDialogRenders::passesAreWrittenBesideTheStill()
{
    auto passBox = [this](const QString &text) {
        for (QAbstractButton *box : dialog->passesTab->findChildren<QAbstractButton *>())
            if (box->text() == text)
                return box;
        return static_cast<QAbstractButton *>(nullptr);
    };
    passBox("Depth pass")->click();
    passBox("Geometric normal pass")->click();
    const QString name = QString::fromStdString(hub->renderContext->renderJob->output_file);
    const QString base = rendering(QFileInfo(name).completeBaseName());
    expectedImage = rendering(name);
    const bool rendered = dialog->renderNow();
    passBox("Depth pass")->click();
    passBox("Geometric normal pass")->click();
    QVERIFY(rendered);
    QVERIFY(QFileInfo::exists(base + "_depth.exr"));
    QVERIFY(QFileInfo::exists(base + "_normals.exr"));
    QVERIFY(!QFileInfo::exists(base + "_clown.png"));
}

// Pictures for the developer to look at: the Quality page in each mode and the Region page.
void TestRenderDialogRenders::qualityAndRegionPictures()
{
    auto *pageList = dialog->findChild<PDarkListWidget *>();
    QVERIFY(pageList);
    pageList->setCurrentRow(1);
    const QList<QPair<QString, QString>> modes = {{"Maximum time", "render_dialog_quality_time"},
                                                  {"Maximum samples", "render_dialog_quality_samples"},
                                                  {"Advanced control", "render_dialog_quality_advanced"}};
    for (const auto &[mode, picture] : modes) {
        for (QAbstractButton *button : dialog->qualityTab->findChildren<QAbstractButton *>())
            if (button->text() == mode)
                button->click();
        QVERIFY(saveScreenshot(dialog.get(), picture).endsWith(".png"));
    }
    pageList->setCurrentRow(2);
    QVERIFY(saveScreenshot(dialog.get(), "render_dialog_region").endsWith(".png"));
    pageList->setCurrentRow(0);
}

QTEST_MAIN(TestRenderDialogRenders)
#include "test_render_dialog_renders.moc"
