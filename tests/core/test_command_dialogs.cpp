// The hot-key list and the stereoscopic settings on an X server with a low screen: where the
// list sits and how it scrolls, the key texts it composes, and how the stereo dialog previews,
// stores and takes back its three settings. Leaves a picture of each dialog.
#include "PConfigurationContext.h"
#include "PContext.h"
#include "PHotkeyDialog.h"
#include "PModalDialogs.h"
#include "PRenderContext.h"
#include "PStereoscopicDialog.h"
#include "widgets/PDoubleEdit.h"
#include "widgets/PDoubleSliderEdit.h"

#include "../common/screenshot.h"
#include "user_folders.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QtTest>

#include <memory>

// Runs the hot-key list and the stereoscopic dialog against one shared PContext and checks what
// each of them shows, previews and stores. A script installed in initTestCase answers message
// dialogs with Ok and records them in asked. The stereo tests write three settings into the shared
// configuration, build a dialog from them and then look in two places: renderContext holds the
// preview, configuration holds the stored values. Because both outlive a single test, cleanup
// empties the recorded questions and switches stereo off again.
class TestCommandDialogs : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    void hotkeysFillScreenHeightAtTopRight();
    void hotkeyKeyTexts_data();
    void hotkeyKeyTexts();
    void hotkeyScreenshot();

    void checkingModeOnlyAsksForRestart();
    void uncheckingModeStopsStereoAtOnce();
    void renderingPreviewedWithEyeDistance();
    void closingStoresOrKeeps_data();
    void closingStoresOrKeeps();
    void stereoScreenshot();

private:
    QTemporaryDir home;
    // Made in initTestCase and deleted in cleanupTestCase; the tests in between change its
    // configuration and render context without restoring the configuration.
    PContext *hub = nullptr;
    // One "title|text" entry for each message dialog the script answered since the last cleanup.
    QStringList asked;
    // Parent of the dialogs under test. They are destroyed first, at the end of each test, so the
    // parent does not delete them a second time.
    QWidget holder;

    std::unique_ptr<PStereoscopicDialog> stereoDialog(bool mode, bool rendering, float eye);
    static void typeEyeDistance(PStereoscopicDialog &dialog, const QString &text);
};

void TestCommandDialogs::initTestCase()
{
    QVERIFY(home.isValid());
    // Comes before the context is made, because the context brings its configuration with it and
    // that must belong to the temporary home.
    isolateUserFolders(home);
    hub = PContext::instance();
    QVERIFY(hub && hub->configuration && hub->renderContext);
    PModalDialogs::setScript([this](const PModalDialogs::Request &request) {
        // Title and text are joined so that one string comparison checks both.
        asked << request.title + QLatin1Char('|') + request.text;
        PModalDialogs::Answer reply;
        reply.button = QMessageBox::Ok;
        return reply;
    });
    // The test's X server is low on purpose: the list must not fit.
    QVERIFY(QGuiApplication::primaryScreen());
    QVERIFY2(QGuiApplication::primaryScreen()->availableGeometry().height() <= 600,
             "the test runs on a 1024 x 600 screen");
}

void TestCommandDialogs::cleanupTestCase()
{
    // The script captures this test object, so it is taken out before the object and the context
    // go away.
    PModalDialogs::setScript({});
    delete hub;
}

void TestCommandDialogs::cleanup()
{
    asked.clear();
    // closingStoresOrKeeps ends with stereo still on, and the next test may begin by checking that
    // it is off.
    hub->renderContext->setStereo(false, 0.0f);
}

void TestCommandDialogs::hotkeysFillScreenHeightAtTopRight()
{
    PHotkeyDialog dialog(&holder);
    // No show() is called here: the constructor itself must bring the list up.
    QVERIFY(dialog.isVisible());
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Prismel Hotkeys"));
    QVERIFY(dialog.windowFlags() & Qt::Tool);

    // QRect::right() is left + width - 1. On an area 1024 wide that starts at 0 it gives 1023, so
    // the frame, decoration included, has to end at 1022.
    const QRect available = dialog.screen()->availableGeometry();
    const QRect frame = dialog.frameGeometry();
    // The frame's right edge one pixel inside the area's, its top at the area's top.
    QCOMPARE(frame.right(), available.right() - 1);
    QCOMPARE(frame.top(), available.top());
    // This is the height without the window's frame, unlike the two checks on the frame's
    // position.
    QCOMPARE(dialog.height(), available.height());

    QScrollArea *scroll = dialog.scrollArea();
    QWidget *contents = scroll->widget();
    QVERIFY(contents->height() > scroll->viewport()->height());
    // The scroll bar appears only after the layout has been worked out in the event loop, hence
    // the waiting form.
    QTRY_VERIFY(scroll->verticalScrollBar()->isVisible());
    QVERIFY(scroll->verticalScrollBar()->maximum() > 0);
    // Every row fits across: nothing hides to the right of the view.
    QVERIFY(!scroll->horizontalScrollBar()->isVisible());
    // A hidden bar alone proves little, since a scroll area can have its bar switched off;
    // comparing the widths shows that the rows really fit.
    QVERIFY2(contents->width() <= scroll->viewport()->width(),
             qPrintable(QStringLiteral("%1 > %2").arg(contents->width()).arg(scroll->viewport()->width())));
}

void TestCommandDialogs::hotkeyKeyTexts_data()
{
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("key");
    // The composed prefix "Ctrl+ " already ends in a space, so the row's own text here is just
    // "N". "Alt + " in the next rows belongs to the row's text, which is why its spacing differs.
    QTest::newRow("Ctrl and literal") << "New Project" << "Ctrl+ N";
    QTest::newRow("Ctrl before Alt literal") << "Save Project As" << "Ctrl+ Alt + S";
    QTest::newRow("prefix, then Ctrl") << "Pick Pivot Point" << "Alt + Ctrl+ RMB";
    QTest::newRow("Shift, then Ctrl") << "Apply Copy of Material" << "Shift+ Ctrl+ RMB";
    QTest::newRow("Shift") << "Toggle Presentation Mode" << "Shift+ F";
    QTest::newRow("plain") << "Toggle Hotkey List" << "K";
    QTest::newRow("last row") << "Toggle Timeline" << "A";
}

// Walks the grids inside the scroll area, looks up the row by its description and compares the key
// text beside it. Along the way it checks that the rows are pairs of labels with the description
// aligned right.
void TestCommandDialogs::hotkeyKeyTexts()
{
    QFETCH(QString, description);
    QFETCH(QString, key);
    PHotkeyDialog dialog(&holder);
    QCOMPARE(dialog.ctrlText(), QStringLiteral("Ctrl+ "));
    QCOMPARE(dialog.shiftText(), QStringLiteral("Shift+ "));

    // Both columns hold rich text, so the expected strings are wrapped in the same markup before
    // they are compared.
    const QString span = QStringLiteral("<span style=\"font-size: 8pt;\">%1</span>");
    QString found;
    int sections = 0;
    for (QGridLayout *grid : dialog.scrollArea()->widget()->findChildren<QGridLayout *>()) {
        ++sections;
        // Row 0 is passed over; the description and key pairs start at row 1.
        for (int row = 1; row < grid->rowCount(); ++row) {
            // The cast gives null for a widget that is not a QLabel, and the check below turns
            // that into a failure.
            auto *left = qobject_cast<QLabel *>(grid->itemAtPosition(row, 0)->widget());
            auto *right = qobject_cast<QLabel *>(grid->itemAtPosition(row, 1)->widget());
            QVERIFY(left && right);
            QVERIFY(grid->itemAtPosition(row, 0)->alignment() & Qt::AlignRight);
            if (left->text() == span.arg(description))
                found = right->text();
        }
    }
    // Fails when a section is added or removed, so the number has to be changed together with the
    // list.
    QCOMPARE(sections, 8);
    QCOMPARE(found, span.arg(key));
}

void TestCommandDialogs::hotkeyScreenshot()
{
    PHotkeyDialog dialog(&holder);
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QVERIFY(!saveScreenshot(&dialog, QStringLiteral("hotkey_dialog")).isEmpty());
}

// Stores the three settings before the dialog is constructed, because the dialog takes its initial
// state from the configuration. The caller owns the dialog, which is not shown yet.
std::unique_ptr<PStereoscopicDialog> TestCommandDialogs::stereoDialog(bool mode, bool rendering, float eye)
{
    hub->configuration->stereo_mode_enable = mode;
    hub->configuration->stereo_rendering = rendering;
    hub->configuration->stereo_eye_distance = eye;
    return std::make_unique<PStereoscopicDialog>(&holder);
}

// Replaces the whole text with real key events and commits it with Return, so the edit's own
// parsing and signals run as they do for a user.
void TestCommandDialogs::typeEyeDistance(PStereoscopicDialog &dialog, const QString &text)
{
    PDoubleEdit *edit = dialog.eyeDistanceEdit()->edit();
    edit->selectAll();
    QTest::keyClicks(edit, text);
    QTest::keyClick(edit, Qt::Key_Return);
}

void TestCommandDialogs::checkingModeOnlyAsksForRestart()
{
    auto dialog = stereoDialog(false, false, 0.1f);
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Prismel Stereoscopic Settings"));
    QVERIFY(!dialog->modeBox()->isChecked());
    // setChecked() changes the box without emitting clicked(), so the signal is sent by hand on
    // the next line.
    dialog->modeBox()->setChecked(true);
    emit dialog->modeBox()->clicked(true);
    QCOMPARE(asked, QStringList{"Restart Prismel|Please restart Prismel to enable stereoscopic rendering."});
    QVERIFY(!hub->renderContext->stereo);
    QVERIFY(!dialog->renderingBox()->isChecked());

    // Stereo starts only once rendering itself is asked for.
    dialog->renderingBox()->click();
    QVERIFY(hub->renderContext->stereo);
}

void TestCommandDialogs::uncheckingModeStopsStereoAtOnce()
{
    auto dialog = stereoDialog(true, true, 0.2f);
    // The test switches stereo on itself; otherwise the later check that it went off could pass
    // without the dialog doing anything.
    hub->renderContext->setStereo(true, 0.2f);
    QVERIFY(dialog->renderingBox()->isChecked());
    dialog->modeBox()->setChecked(false);
    emit dialog->modeBox()->clicked(false);
    // Switching the mode off needs no restart, so no message may have been shown.
    QVERIFY(asked.isEmpty());
    QVERIFY(!dialog->renderingBox()->isChecked());
    QVERIFY(!hub->renderContext->stereo);
    // Nothing stored before OK.
    QVERIFY(hub->configuration->stereo_mode_enable);
    QVERIFY(hub->configuration->stereo_rendering);
}

void TestCommandDialogs::renderingPreviewedWithEyeDistance()
{
    auto dialog = stereoDialog(true, false, 0.1f);
    QVERIFY(!hub->renderContext->stereo);
    dialog->renderingBox()->click();
    QVERIFY(hub->renderContext->stereo);
    // A new distance typed while the preview runs must not end it.
    typeEyeDistance(*dialog, QStringLiteral("0.35"));
    QVERIFY(hub->renderContext->stereo);
    dialog->renderingBox()->click();
    QVERIFY(!hub->renderContext->stereo);
    // A preview is not a stored setting.
    QCOMPARE(hub->configuration->stereo_eye_distance, 0.1f);
    QVERIFY(!hub->configuration->stereo_rendering);
}

void TestCommandDialogs::closingStoresOrKeeps_data()
{
    QTest::addColumn<bool>("ok");
    QTest::newRow("OK stores all three") << true;
    QTest::newRow("Cancel keeps the stored ones") << false;
}

void TestCommandDialogs::closingStoresOrKeeps()
{
    QFETCH(bool, ok);
    // The starting values are rendering off and 0.1, and the test changes them to on and 0.4, so
    // storing and keeping give different results in both fields.
    auto dialog = stereoDialog(true, false, 0.1f);
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
    typeEyeDistance(*dialog, QStringLiteral("0.4"));
    dialog->renderingBox()->click();
    QVERIFY(hub->renderContext->stereo);

    auto *buttons = dialog->findChild<QDialogButtonBox *>();
    QVERIFY(buttons);
    buttons->button(ok ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel)->click();
    QCOMPARE(dialog->result(), ok ? int(QDialog::Accepted) : int(QDialog::Rejected));
    QVERIFY(dialog->isHidden());
    PConfigurationContext *config = hub->configuration;
    QVERIFY(config->stereo_mode_enable);
    QCOMPARE(config->stereo_rendering, ok);
    // QCOMPARE allows a small tolerance for floats, which covers the way from the typed "0.4" to a
    // float.
    QCOMPARE(config->stereo_eye_distance, ok ? 0.4f : 0.1f);
    // The view keeps what the dialog last applied.
    QVERIFY(hub->renderContext->stereo);
}

// Both boxes are checked in this picture, so the dialog appears with its controls in use.
void TestCommandDialogs::stereoScreenshot()
{
    auto dialog = stereoDialog(true, true, 0.25f);
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
    QVERIFY(!saveScreenshot(dialog.get(), QStringLiteral("stereoscopic_dialog")).isEmpty());
}

QTEST_MAIN(TestCommandDialogs)
#include "test_command_dialogs.moc"
