// The preferences dialog on the X server: run from the main window, where confirming it
// sets the view's background and restarts the program once when two pages asked for it,
// and pictures of its six pages in the build's screenshots folder.
#include "../common/screenshot.h"
#include "../core/main_window_run.h"
#include "preferences_fixture.h"

#include "preferences/PDarkListWidget.h"
#include "preferences/PFolderPage.h"
#include "preferences/PInterfacePage.h"
#include "preferences/PPluginPage.h"
#include "preferences/PPreferencesDialog.h"
#include "realtime/PCentralWidget.h"

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QStandardPaths>
#include <QRadioButton>
#include <QtTest>

// The first two tests drive the dialog through the main window and answer it from a callback; the
// last one shows the dialog alone and steps through its pages.
class TestPreferencesWindow : public QObject
{
    Q_OBJECT
private slots:
    void confirmedDialogRestartsOnce();
    void cancelledDialogChangesNothing();
    void pagePictures();
};

void TestPreferencesWindow::confirmedDialogRestartsOnce()
{
    MainWindowRun run;
    QVERIFY(run.prepare());
    PCommandLineOptions options;
    options.file = run.startupScene();
    options.noFile = false;
    PMainWindow *window = run.start(options);
    QVERIFY(run.waitUntilShown());
    PContext *hub = PContext::existingInstance();
    const QString renderings = run.home.filePath("elsewhere/Renderings");

    QStringList questions;
    // What the configuration file said when the new process was started.
    QByteArray savedAtRestart;
    // Takes the place of starting a new process. It reads the configuration file at the moment of
    // the restart, because a look after preferenceDialog() returns could not tell whether the
    // changes were saved before or after it. The captured locals must outlive the call.
    PMainWindow::setRestartHandler([&](const QString &argument) {
        run.restarts << argument;
        QFile file(hub->configuration->configuration_file);
        if (file.open(QIODevice::ReadOnly))
            savedAtRestart = file.readAll();
        return true;
    });
    // Plays the user for modal dialogs, which would otherwise block the test. The preferences
    // dialog is recognised by its class and operated here; the questions that follow it are told
    // apart by title or text.
    run.answer = [&](const PModalDialogs::Request &request) {
        PModalDialogs::Answer answer;
        if (auto *dialog = qobject_cast<PPreferencesDialog *>(request.dialog)) {
            buttonWithText(dialog->findChild<PInterfacePage *>(), "Experimental features")->click();
            auto *folders = dialog->findChild<PFolderPage *>();
            buttonWithText(folders, "Customize each folder")->click();
            // The field is picked by position: the sixth line edit of the page is the one saved as
            // "screenshot", checked below. Adding or moving a line edit on that page shifts this
            // index.
            folders->findChildren<QLineEdit *>().at(5)->setText(renderings);
            // The boxes are searched by content, so this one is found wherever it stands on the
            // page.
            for (QComboBox *box : dialog->findChild<PInterfacePage *>()->findChildren<QComboBox *>())
                if (box->findText("Darkest") >= 0)
                    box->setCurrentIndex(box->findText("Darkest"));
            // accept() sets the dialog's result, which is handed back as the number, the way
            // running the dialog would return it.
            dialog->accept();
            answer.number = dialog->result();
            return answer;
        }
        if (request.title == "Restart" || request.title == "Folder changes") {
            questions << request.title;
            answer.button = QMessageBox::Yes;
            return answer;
        }
        // The view's size can reach the render thread late and mark the scene changed: the
        // restart then offers to save it first.
        if (request.text == "Save changes") {
            // Discarding lets the restart go on without saving the scene, and the question is not
            // recorded, so the expected list stays the same whether or not it comes up.
            answer.button = QMessageBox::Discard;
            return answer;
        }
        answer.button = request.defaultButton != QMessageBox::NoButton ? request.defaultButton : QMessageBox::Ok;
        return answer;
    };
    // With the old file gone, whatever the restart handler reads must have been written by
    // confirming the dialog.
    QVERIFY(QFile::remove(hub->configuration->configuration_file));
    // The callback above runs inside this call, so the results can be checked as soon as it
    // returns.
    window->preferenceDialog();

    QCOMPARE(questions, QStringList({"Restart", "Folder changes"}));
    // Two pages asked and both were answered Yes, yet a single entry is expected: the requests are
    // merged into one restart.
    QCOMPARE(run.restarts, QStringList{"-first"});
    QCOMPARE(run.exits, QStringList{"0"});
    // Both pages' changes were saved before the new process was started.
    QVERIFY(savedAtRestart.contains("<experimental_features>true</experimental_features>"));
    QVERIFY(savedAtRestart.contains("<screenshot>" + renderings.toUtf8() + "</screenshot>"));
    QVERIFY(hub->quitting);
    QCOMPARE(window->centralView()->palette().color(QPalette::Window),
             QPalette().color(QPalette::Window).darker(PCentralWidget::backgroundFactor(3)));
}

void TestPreferencesWindow::cancelledDialogChangesNothing()
{
    MainWindowRun run;
    QVERIFY(run.prepare());
    PCommandLineOptions options;
    options.file = run.startupScene();
    options.noFile = false;
    PMainWindow *window = run.start(options);
    QVERIFY(run.waitUntilShown());
    PContext *hub = PContext::existingInstance();
    const QColor before = window->centralView()->palette().color(QPalette::Window);
    run.answer = [&](const PModalDialogs::Request &request) {
        PModalDialogs::Answer answer;
        if (auto *dialog = qobject_cast<PPreferencesDialog *>(request.dialog)) {
            // Makes the same change that leads to a restart in the test above, so the checks below
            // show that rejecting drops a real change and not just an untouched dialog.
            buttonWithText(dialog->findChild<PInterfacePage *>(), "Experimental features")->click();
            dialog->reject();
            answer.number = dialog->result();
        }
        return answer;
    };
    window->preferenceDialog();
    QVERIFY(run.restarts.isEmpty());
    QVERIFY(run.exits.isEmpty());
    QVERIFY(!hub->configuration->experimental_features);
    QVERIFY(!hub->quitting);
    QCOMPARE(window->centralView()->palette().color(QPalette::Window), before);
}

void TestPreferencesWindow::pagePictures()
{
    // Declared before the dialog, so the dialog is destroyed first, while this home still exists.
    PreferencesHome home;
    QVERIFY(home.start());
    // One plug-in, so that the Plugins page shows its details.
    const QString plugins = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/plugins/64";
    QVERIFY(QDir().mkpath(plugins));
    // QFile::copy() does not overwrite, so this also needs a plug-in folder without an earlier
    // copy. The file is in place before the dialog is made.
    QVERIFY(QFile::copy(QStringLiteral(PRISMEL_PREFERENCE_PLUGINS "/preference_settings.so"),
                        plugins + "/preference_settings.so"));
    PPreferencesDialog dialog;
    dialog.resize(640, 720);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto *list = dialog.findChild<PDarkListWidget *>();
    // Needs one name for each row of the list, in the same order, since the row number is the
    // index; a new page needs its name here.
    const QStringList names = {"general", "interface", "folders", "plugins", "color_management", "advanced"};
    for (int row = 0; row < list->count(); ++row) {
        list->setCurrentRow(row);
        if (names[row] == "plugins") {
            auto *plugins = dialog.findChild<PPluginPage *>()->findChild<QListWidget *>();
            QCOMPARE(plugins->count(), 1);
            plugins->setCurrentRow(0);
        }
        // Lets the page change and the selection be laid out and painted before the picture is
        // taken.
        QCoreApplication::processEvents();
        const QString path = saveScreenshot(&dialog, "preferences_" + names[row]);
        QVERIFY(!path.isEmpty());
        QVERIFY(!QImage(path).isNull());
    }
    // The dark theme, picked on the Interface page, restyles the dialog at once.
    list->setCurrentRow(1);
    // findText() matches whole texts by default, so the background box with its "Darkest" does not
    // count as having "Dark". Asking for "Light" as well leaves the box that selects the theme.
    for (QComboBox *box : dialog.findChild<PInterfacePage *>()->findChildren<QComboBox *>())
        if (box->findText("Dark") >= 0 && box->findText("Light") >= 0)
            activateItem(box, box->findText("Dark"));
    QVERIFY(!qApp->styleSheet().isEmpty());
    QCoreApplication::processEvents();
    const QImage dark(saveScreenshot(&dialog, "preferences_interface_dark"));
    QVERIFY(!dark.isNull());
    // The page's background is the theme's grey, not the light window colour.
    QCOMPARE(dark.pixelColor(dark.width() - 20, dark.height() / 2), QColor("#3a3a3a"));
    // The style sheet belongs to the application and would outlast the dialog, so it is cleared to
    // leave the default look.
    qApp->setStyleSheet(QString());
}

QTEST_MAIN(TestPreferencesWindow)
#include "test_preferences_window.moc"
