// The render dialog's checks before a turntable export, offscreen and without an engine: the
// name, an existing export, angle ranges wider than a turn, the output folder, and what
// validation changes in the job. Every question is answered by the test's script.
#include "../core/user_folders.h"
#include "PConfigurationContext.h"
#include "PContext.h"
#include "PModalDialogs.h"
#include "PRenderContext.h"
#include "engine/orvRT_render_job.h"
#include "render/PRenderDialog.h"
#include "render/PRenderMainTab.h"
#include "render/PRenderRegionTab.h"
#include "vr/PVRSettings.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLineEdit>
#include <QtTest>

#include <memory>

// QtTest runs init and cleanup around every test function and every data row, so no row inherits
// settings, files or queued answers from another. The dialog is not made in init: a test first
// creates it through openOnTurntable, or directly as the wizard test does.
class TestRenderDialogVR : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void blankNameIsRefused();
    void turntableNamesTheJob();
    void wideAngleRangesAsk_data();
    void wideAngleRangesAsk();
    void existingExportAsks_data();
    void existingExportAsks();
    void missingFolderAsks_data();
    void missingFolderAsks();
    void wizardOpensTheTurntableOutput();

private:
    // Imitates a user's edit. The checks in this helper and in openOnTurntable only leave the
    // helper when they fail; the calling test runs on with the failure recorded.
    void typeInto(const char *name, const QString &text)
    {
        auto *edit = dialog->findChild<QLineEdit *>(QLatin1String(name));
        QVERIFY(edit);
        edit->setText(text);
        // QLineEdit::setText does not emit textEdited, and editingFinished needs Return or a loss
        // of focus, so both signals are sent by hand for whatever listens to them.
        emit edit->textEdited(text);
        emit edit->editingFinished();
    }
    // The dialog on its turntable output with a usable name and folder.
    void openOnTurntable()
    {
        dialog = std::make_unique<PRenderDialog>();
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
        dialog->findChild<QAbstractButton *>(QStringLiteral("turntableButton"))->click();
        QVERIFY(QDir().mkpath(exports()));
        typeInto("vrFolderEdit", exports());
        typeInto("vrNameEdit", "Spin");
    }
    QString exports() const { return home->filePath("exports"); }
    // A reference into the context, so writes through it change the settings the dialog validates.
    // It is only usable between init and cleanup, while hub exists.
    PVRSettings &vr() const { return hub->renderContext->turntableSettings; }
    orvRT_render_job *job() const { return hub->renderContext->renderJob; }

    std::unique_ptr<QTemporaryDir> home;
    PContext *hub = nullptr;
    std::unique_ptr<PRenderDialog> dialog;
    // The requests in the order they were made. Its size matters as much as its content: it shows
    // that validation asked nothing further.
    QList<PModalDialogs::Request> asked;
    // Taken from the front, one for each request. Once the list is empty, a request gets its own
    // default button.
    QList<QMessageBox::StandardButton> answers;
};

void TestRenderDialogVR::init()
{
    home = std::make_unique<QTemporaryDir>();
    // The user folders are redirected before the context is obtained, and the paths set below all
    // lie in the temporary folder too, so the test leaves the user's files alone.
    isolateUserFolders(*home);
    hub = PContext::instance();
    hub->configuration->screenshot = home->filePath("renderings");
    hub->configuration->scene = home->filePath("scenes");
    hub->configuration->animation = home->filePath("animations");
    hub->configuration->screenshot_number = 2;
    hub->fileName = home->filePath("scenes/bottle.bip");
    hub->renderContext->width = 1600;
    hub->renderContext->height = 900;
    asked.clear();
    answers.clear();
    // The lambda captures this, which is why cleanup has to replace it with an empty script.
    PModalDialogs::setScript([this](const PModalDialogs::Request &request) {
        asked << request;
        PModalDialogs::Answer answer;
        answer.button = answers.isEmpty() ? request.defaultButton : answers.takeFirst();
        return answer;
    });
}

void TestRenderDialogVR::cleanup()
{
    // The dialog goes first, while the context and the script it may use still exist. The
    // temporary folder goes last, after its users.
    dialog.reset();
    PModalDialogs::setScript({});
    delete hub;
    hub = nullptr;
    home.reset();
}

void TestRenderDialogVR::blankNameIsRefused()
{
    openOnTurntable();
    // Spaces and a tab are not an empty string, so this checks that a name of nothing but white
    // space counts as blank. The folder is valid, which leaves the name as the only complaint.
    typeInto("vrNameEdit", "  \t ");
    QVERIFY(!dialog->validateJob());
    QCOMPARE(asked.size(), 1);
    QCOMPARE(asked[0].title, QStringLiteral("Render"));
    QCOMPARE(asked[0].text, QStringLiteral("Please specify a name for PrismelVR."));
    // Nothing was rendered, so the name stays.
    QVERIFY(!dialog->renderNow());
    QCOMPARE(hub->configuration->screenshot_number, 3);
}

void TestRenderDialogVR::turntableNamesTheJob()
{
    openOnTurntable();
    // Both flags are switched on beforehand, so that the checks further down prove validateJob
    // clears them and did not merely find them off.
    job()->animation = true;
    job()->region_enabled = true;
    auto *regionCheck = dialog->regionTab->findChild<QCheckBox *>();
    QVERIFY(regionCheck);
    // The region tab's box is ticked as well: validation has to clear the job's flag and the box
    // together, or the page would show a region the job does not use.
    regionCheck->setChecked(true);
    QVERIFY(dialog->validateJob());
    QVERIFY(asked.isEmpty());
    // The typed name "Spin" becomes the job's output file with .jpg appended.
    QCOMPARE(QString::fromStdString(job()->output_file), QStringLiteral("Spin.jpg"));
    QVERIFY(!job()->animation);
    QVERIFY(!job()->region_enabled);
    QVERIFY(!regionCheck->isChecked());
}

void TestRenderDialogVR::wideAngleRangesAsk_data()
{
    QTest::addColumn<float>("uBegin");
    QTest::addColumn<float>("uEnd");
    QTest::addColumn<float>("vBegin");
    QTest::addColumn<float>("vEnd");
    QTest::addColumn<QString>("question");
    // The limit itself is allowed: 180 - (-180) is exactly 360, and 90 - (-90) is 180. An empty
    // question marks a row in which nothing may be asked.
    QTest::newRow("one turn") << -180.0f << 180.0f << -90.0f << 90.0f << QString();
    // 181 - (-180) is 361, one degree past the limit, while the vertical range stays at 180.
    QTest::newRow("horizontal past a turn")
        << -180.0f << 181.0f << -90.0f << 90.0f
        << "The delta between the horizontal angles is larger than 360.0 degrees.\nDo you wish to continue?";
    // 271 - (-90) is 361, with the horizontal range at exactly 360, so only the vertical question
    // may appear.
    QTest::newRow("vertical past a turn")
        << -180.0f << 180.0f << -90.0f << 271.0f
        << "The delta between the vertical angles is larger than 360.0 degrees.\nDo you wish to continue?";
}

void TestRenderDialogVR::wideAngleRangesAsk()
{
    QFETCH(float, uBegin);
    QFETCH(float, uEnd);
    QFETCH(float, vBegin);
    QFETCH(float, vEnd);
    QFETCH(QString, question);
    openOnTurntable();
    // Set directly in the settings after the dialog is open, without going through its fields;
    // validateJob has to work from these values.
    vr().uAngleBegin = uBegin;
    vr().uAngleEnd = uEnd;
    vr().vAngleBegin = vBegin;
    vr().vAngleEnd = vEnd;
    // No is the default answer.
    QCOMPARE(dialog->validateJob(), question.isEmpty());
    if (question.isEmpty()) {
        QVERIFY(asked.isEmpty());
        return;
    }
    QCOMPARE(asked.size(), 1);
    QCOMPARE(asked[0].title, QStringLiteral("Prismel 4"));
    QCOMPARE(asked[0].text, question);
    QCOMPARE(asked[0].defaultButton, QMessageBox::No);
    // The same ranges pass on the second call, so the question is a warning the user can override,
    // not a refusal.
    answers << QMessageBox::Yes;
    QVERIFY(dialog->validateJob());
}

void TestRenderDialogVR::existingExportAsks_data()
{
    // The button travels through the table as an int and is cast back to a StandardButton in the
    // test.
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("valid");
    QTest::newRow("kept") << int(QMessageBox::No) << false;
    QTest::newRow("replaced") << int(QMessageBox::Yes) << true;
}

void TestRenderDialogVR::existingExportAsks()
{
    QFETCH(int, answer);
    QFETCH(bool, valid);
    openOnTurntable();
    const QString page = exports() + "/Spin/Spin.html";
    const QString frame = exports() + "/Spin/Spin/files/PrismelVR.js";
    // Creating the folder of the deeper file also creates exports/Spin, where the page goes, so
    // both files can be opened in the loop.
    QVERIFY(QDir().mkpath(QFileInfo(frame).path()));
    for (const QString &path : {page, frame}) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("earlier export");
    }
    answers << QMessageBox::StandardButton(answer);
    QCOMPARE(dialog->validateJob(), valid);
    QCOMPARE(asked.size(), 1);
    QCOMPARE(asked[0].title, QStringLiteral("Prismel 4"));
    QCOMPARE(asked[0].text, QStringLiteral("Overwrite"));
    QVERIFY(asked[0].choices.contains(QStringLiteral("Overwrite")));
    // Validation itself removes the earlier export: after Yes both the page and the nested file
    // are gone before any rendering, and after No both are still there.
    QCOMPARE(QFileInfo::exists(page), !valid);
    QCOMPARE(QFileInfo::exists(frame), !valid);
}

void TestRenderDialogVR::missingFolderAsks_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("blocked");
    QTest::addColumn<bool>("valid");
    QTest::newRow("no") << int(QMessageBox::No) << false << false;
    QTest::newRow("yes") << int(QMessageBox::Yes) << false << true;
    // Agreeing is not enough here: the folder cannot be made, so validation still has to fail.
    QTest::newRow("yes, but a file is in the way") << int(QMessageBox::Yes) << true << false;
}

void TestRenderDialogVR::missingFolderAsks()
{
    QFETCH(int, answer);
    QFETCH(bool, blocked);
    QFETCH(bool, valid);
    openOnTurntable();
    // Neither "new" nor "exports" exists, so after Yes the missing parent has to be created too.
    QString folder = home->filePath("new/exports");
    if (blocked) {
        QFile file(home->filePath("file"));
        // Opening for writing creates a plain file named "file". No folder can be created beneath
        // it, which makes the creation fail.
        QVERIFY(file.open(QIODevice::WriteOnly));
        folder = home->filePath("file/exports");
    }
    typeInto("vrFolderEdit", folder);
    answers << QMessageBox::StandardButton(answer);
    QCOMPARE(dialog->validateJob(), valid);
    QCOMPARE(asked[0].title, QStringLiteral("Prismel 4"));
    QCOMPARE(asked[0].text, QStringLiteral("The output folder does not exist.\nDo you wish to create the output "
                                           "folder at \"%1?\"")
                                .arg(folder));
    QCOMPARE(asked[0].defaultButton, QMessageBox::Yes);
    QCOMPARE(QFileInfo(folder).isDir(), valid);
    // A blocked folder leads to a second request, the error message. Only one answer was queued,
    // so that message gets its default button.
    QCOMPARE(asked.size(), blocked ? 2 : 1);
    if (blocked)
        QCOMPARE(asked[1].text, QStringLiteral("Unable to create the output folder."));
}

void TestRenderDialogVR::wizardOpensTheTurntableOutput()
{
    dialog = std::make_unique<PRenderDialog>();
    job()->region_enabled = true;
    // Changed after the dialog was built, so the name can only reach the edit if showVROutput
    // reloads the settings. The later rename tests refreshVROutput in the same way.
    vr().name = QStringLiteral("FromWizard");
    PVRRenderTarget *target = dialog.get();
    // The dialog was never shown here, and is driven through the PVRRenderTarget interface. This
    // one call has to show it, select the turntable output, enable it in the settings and clear
    // the job's region.
    target->showVROutput();
    QVERIFY(dialog->isVisible());
    QVERIFY(vr().vr_enabled);
    QVERIFY(!job()->region_enabled);
    QVERIFY(dialog->findChild<QAbstractButton *>(QStringLiteral("turntableButton"))->isChecked());
    QVERIFY(!dialog->findChild<QAbstractButton *>(QStringLiteral("stillButton"))->isChecked());
    QCOMPARE(dialog->findChild<QLineEdit *>(QStringLiteral("vrNameEdit"))->text(), QStringLiteral("FromWizard"));
    vr().name = QStringLiteral("Renamed");
    target->refreshVROutput();
    QCOMPARE(dialog->findChild<QLineEdit *>(QStringLiteral("vrNameEdit"))->text(), QStringLiteral("Renamed"));
    // Without an engine nothing renders, and the wizard hears so.
    QVERIFY(!target->renderVRNow());
    QVERIFY(!dialog->isVisible());
}

QTEST_MAIN(TestRenderDialogVR)
#include "test_render_dialog_vr.moc"
