// The preferences dialog and its General, Interface, Color Management and Advanced pages,
// offscreen, from a configuration file the test writes: what each page shows of the stored
// values, what it writes back (read again from the saved file), its questions, and what it
// sends to the render engine.
#include "preferences_fixture.h"

#include "../import/live_link_peer.h"
#include "PLogContext.h"
#include "import/PLiveLinkListenerThread.h"
#include "import/orvImport_manager.h"
#include "preferences/PAdvancedPage.h"
#include "preferences/PColorManagementPage.h"
#include "preferences/PDarkListWidget.h"
#include "preferences/PFolderPage.h"
#include "preferences/PGeneralPage.h"
#include "preferences/PInterfacePage.h"
#include "preferences/PPluginPage.h"
#include "preferences/PPreferencesDialog.h"
#include "realtime/PColorManagement.h"
#include "realtime/space_navigator_device.h"

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QSettings>
#include <QSlider>
#include <QStackedWidget>
#include <QTextEdit>
#include <QtTest>

#include <lcms2.h>

namespace {
// Finds a combo box by the label in front of it: the first QComboBox that follows the label in the
// same layout, even if other widgets lie between. The text must match exactly, so "Pause Realtime
// Render after:" needs its colon and "Number of cores to use" has none. Items that hold a spacer
// or a nested layout have no widget and are passed over. Returns null when nothing fits.
QComboBox *comboBeside(QWidget *page, const QString &label)
{
    for (QLayout *layout : page->findChildren<QLayout *>())
        for (int i = 0; i < layout->count(); ++i) {
            auto *candidate = qobject_cast<QLabel *>(layout->itemAt(i)->widget());
            if (!candidate || candidate->text() != label)
                continue;
            for (int j = i + 1; j < layout->count(); ++j)
                if (auto *box = qobject_cast<QComboBox *>(layout->itemAt(j)->widget()))
                    return box;
        }
    return nullptr;
}

QStringList itemTexts(const QComboBox *box)
{
    QStringList texts;
    for (int i = 0; i < box->count(); ++i)
        texts << box->itemText(i);
    return texts;
}

// The dialog creates its pages while it is constructed, so they can be looked up by type at once.
// The result is null if it has no such page.
template <class Page>
Page *pageOf(PPreferencesDialog &dialog)
{
    return dialog.findChild<Page *>();
}
} // namespace

// Unlike a fixture that starts in init(), each test calls start() itself, so it can put its own
// sections into the configuration file. Values set on the configuration in memory have to be set
// before a page or dialog is built, because the widgets are filled in the constructor. After that
// a test either calls a page's apply() and looks at the configuration, or accepts the dialog and
// reads the saved file through run->stored().
class TestPreferencesDialog : public QObject
{
    Q_OBJECT
private slots:
    // Passwords go to an in-memory store for the whole run. cleanupTestCase() takes the backend
    // out again before the store, a member of this object, is destroyed.
    void initTestCase() { PCredentialStore::setBackend(&store); }
    void cleanupTestCase() { PCredentialStore::setBackend(nullptr); }
    void init();
    void cleanup();

    // The dialog.
    void pagesInOrderFirstSelected();
    void narrowTitlesKeepTheListAt80();
    void geometryIsRestored();
    void cancelAppliesNothingAndWritesNothing();
    void saveWithoutChangesAppliesEveryPageAndRewritesTheFile();
    void restartQuestionsOfTwoPagesGiveOneRequest();
    void themeSurvivesCancel();
    void checkBoxesAreWrittenBack_data();
    void checkBoxesAreWrittenBack();

    // General.
    void pauseFallsOnItsRange_data();
    void pauseFallsOnItsRange();
    void coresList_data();
    void coresList();
    void coresAreSentOnlyWhenChanged();
    void qualityFollowsTheFormat();
    void typedQualityOnPng_data();
    void typedQualityOnPng();
    void pauseReachesTheEngine();
    void pauseIsStoredBeforeTheEngineStarts();
    void environmentBrowse();

    // Interface.
    void languageSelection_data();
    void languageSelection();
    void languageMessageEvenForTheSameLanguage();
    void experimentalFeaturesAskToRestart_data();
    void experimentalFeaturesAskToRestart();
    void themes();
    void brightness_data();
    void brightness();
    void mouseGroupWithoutDevice();

    // Color Management.
    void cancelledBrowseEmptiesPathAndRemovesCorrection();
    void typedPathIsReportedOnlyAfterBrowse();

    // Advanced.
    void proxyTypeSetsPortAndEnablesFields();
    void freshConfigurationShowsAutomaticDetection();
    void renderOptionsAreSentOnlyWhenChanged();
    void newLiveLinkPortMovesARunningLink_data();
    void newLiveLinkPortMovesARunningLink();
    void logGroup();
    void ports_data();
    void ports();
    void proxyPasswordNeverInTheFile();

private:
    bool start(const QByteArray &sections = {});
    std::unique_ptr<PPreferencesDialog> openDialog();
    PModalDialogs::Answer reply(QMessageBox::StandardButton button) const;

    // Declared before run, so it is destroyed after it: the program's objects never see a store
    // that is already gone.
    MemoryCredentialStore store;
    std::unique_ptr<PreferencesHome> run;
};

// Builds a new home and hub, replacing any earlier one. The argument is the XML placed in the
// configuration file before the program reads it; left empty, the test runs with default values.
bool TestPreferencesDialog::start(const QByteArray &sections)
{
    run = std::make_unique<PreferencesHome>();
    return run->start(sections);
}

void TestPreferencesDialog::init()
{
    // Fixes the number of cores the General page believes in, so the core list is the same on each
    // machine. coresList() overrides it before it builds its page.
    PGeneralPage::setIdealThreadCount(8);
    store.entries.clear();
}

// Undoes what a test may have changed outside its own home. The style sheet belongs to the whole
// application and would carry a theme into later tests. The live-link port is kept in QSettings
// and not in the configuration file: a leftover 4000 would break ports(), which expects to find
// 3141.
void TestPreferencesDialog::cleanup()
{
    run.reset();
    PGeneralPage::setIdealThreadCount(0);
    qApp->setStyleSheet(QString());
    QSettings(QStringLiteral("Orvane"), QStringLiteral("Prismel 4")).remove(QStringLiteral("LiveLinkPort"));
}

std::unique_ptr<PPreferencesDialog> TestPreferencesDialog::openDialog()
{
    return std::make_unique<PPreferencesDialog>();
}

// Only the button is filled in; a question box needs nothing else from the answer.
PModalDialogs::Answer TestPreferencesDialog::reply(QMessageBox::StandardButton button) const
{
    PModalDialogs::Answer answer;
    answer.button = button;
    return answer;
}

// ---- the dialog ---------------------------------------------------------------------------

void TestPreferencesDialog::pagesInOrderFirstSelected()
{
    QVERIFY(start());
    // The first round leaves row 4 selected when its dialog goes away. The second round shows that
    // a new dialog starts on the first page again.
    for (int round = 0; round < 2; ++round) {
        auto dialog = openDialog();
        auto *list = dialog->findChild<PDarkListWidget *>();
        auto *stack = dialog->findChild<QStackedWidget *>();
        QVERIFY(list && stack);
        QStringList titles;
        int widest = 0;
        for (int i = 0; i < list->count(); ++i) {
            titles << list->item(i)->text();
            // Repeats the dialog's own measurement: the list is as wide as its widest title plus
            // 30 pixels, but at least 80. A widest title of 110 pixels gives 140.
            widest = qMax(widest, QFontMetrics(list->font()).boundingRect(list->item(i)->text()).width());
            // List row and stack index have to agree, since selecting row i shows stack page i.
            // The table has one class name for each of the six pages, so a new page needs an entry
            // here as well as in the titles below.
            QCOMPARE(stack->widget(i)->metaObject()->className(),
                     QList<const char *>({"PGeneralPage", "PInterfacePage", "PFolderPage", "PPluginPage",
                                          "PColorManagementPage", "PAdvancedPage"})[i]);
        }
        QCOMPARE(titles, QStringList({"General", "Interface", "Folders", "Plugins", "Color Management", "Advanced"}));
        QCOMPARE(list->currentRow(), 0);
        QCOMPARE(stack->currentIndex(), 0);
        // "Color Management" is wider than 50 pixels in any usual font: the list grows for it.
        QVERIFY(widest + 30 > 80);
        QCOMPARE(list->width(), widest + 30);
        list->setCurrentRow(4);
        QCOMPARE(stack->currentIndex(), 4);
    }
}

void TestPreferencesDialog::narrowTitlesKeepTheListAt80()
{
    QVERIFY(start());
    const QFont previous = QApplication::font();
    QFont tiny = previous;
    tiny.setPixelSize(2);
    QApplication::setFont(tiny);
    auto dialog = openDialog();
    // Put back before the first check, because a failing check leaves the function at once and
    // would pass the tiny font on to the tests that follow.
    QApplication::setFont(previous);
    auto *list = dialog->findChild<PDarkListWidget *>();
    // Makes sure the case is the intended one: with 2-pixel letters the longest title plus 30
    // stays below 80, so only the lower limit can explain the width checked next.
    QVERIFY(QFontMetrics(list->font()).boundingRect("Color Management").width() + 30 < 80);
    QCOMPARE(list->width(), 80);
}

void TestPreferencesDialog::geometryIsRestored()
{
    QVERIFY(start());
    {
        // The block ends the dialog's life without Save or Cancel. The geometry has to be in the
        // settings by then, whichever way the dialog was left.
        auto dialog = openDialog();
        dialog->show();
        dialog->resize(900, 760);
        // The window system may apply a resize later, so the comparison is retried while events
        // are processed.
        QTRY_COMPARE(dialog->size(), QSize(900, 760));
    }
    QVERIFY(QSettings().contains("PPreferencesDialog.geometry"));
    auto again = openDialog();
    // The second dialog is never shown, so the size must already be restored in its constructor.
    QCOMPARE(again->size(), QSize(900, 760));
}

void TestPreferencesDialog::cancelAppliesNothingAndWritesNothing()
{
    // 20 is chosen because it is not one of the page's items: applying the General page would
    // change it to 15, even if nobody touched the box.
    QVERIFY(start("<misc><pause_after_seconds>20</pause_after_seconds></misc>"));
    // Opening rescans the plug-in folders; a rescan that finds nothing new must not save the
    // configuration, with this change of the program's that is not yet stored.
    const QByteArray before = run->fileBytes();
    QVERIFY(!before.isEmpty());
    // Exists only in memory. If anything saved the configuration from here on, the file would
    // contain it and differ from the bytes kept above.
    run->hub->configuration->max_revisions = 7;
    auto dialog = openDialog();
    buttonWithText(dialog.get(), "Auto update")->click();
    auto *brightness = comboBeside(pageOf<PInterfacePage>(*dialog), "Background brightness");
    QVERIFY(brightness);
    // Set without applying, so that the Interface page also holds an edit for Cancel to discard;
    // the configuration must still say 0.
    brightness->setCurrentIndex(6);
    buttonWithText<QPushButton>(dialog.get(), "Cancel")->click();
    QCOMPARE(dialog->result(), 0);
    QCOMPARE(run->fileBytes(), before);
    // An applied General page would have moved 20 onto its list item, 15.
    QCOMPARE(run->hub->configuration->pause_after_seconds, 20);
    QVERIFY(run->hub->configuration->enable_auto_update);
    QCOMPARE(run->hub->configuration->background_brightness, 0);
}

void TestPreferencesDialog::saveWithoutChangesAppliesEveryPageAndRewritesTheFile()
{
    QVERIFY(start("<misc><pause_after_seconds>20</pause_after_seconds></misc>"));
    // With the file gone, finding it again after Save proves that it was written although the user
    // changed nothing.
    QVERIFY(QFile::remove(run->configurationPath()));
    run->hub->configuration->max_revisions = 7;
    // Stored before the dialog opens, so the Advanced page shows 4000 and should write the same
    // number back.
    QSettings(QStringLiteral("Orvane"), QStringLiteral("Prismel 4")).setValue("LiveLinkPort", 4000);
    auto dialog = openDialog();
    buttonWithText<QPushButton>(dialog.get(), "Save changes")->click();
    QCOMPARE(dialog->result(), 1);
    QVERIFY(!dialog->restartRequested);
    QVERIFY(QFileInfo::exists(run->configurationPath()));
    // Evidence of each page's apply: General moves the pause onto its item, Interface
    // stores the language it shows, Advanced writes the live-link port.
    QCOMPARE(run->stored("pause_after_seconds"), QString("15"));
    QCOMPARE(run->stored("language"), QString("english"));
    QCOMPARE(run->hub->configuration->max_revisions, 7);
    QCOMPARE(QSettings(QStringLiteral("Orvane"), QStringLiteral("Prismel 4")).value("LiveLinkPort").toInt(), 4000);
    // Applying unchanged pages must not raise their questions.
    QCOMPARE(run->askedCount("Restart"), 0);
    QCOMPARE(run->askedCount("Folder changes"), 0);
}

void TestPreferencesDialog::restartQuestionsOfTwoPagesGiveOneRequest()
{
    QVERIFY(start());
    // Answers Yes to each question, so both the Interface page and the Folders page ask for a
    // restart. The dialog merges them into the single flag restartRequested.
    run->answer = [this](const PModalDialogs::Request &) { return reply(QMessageBox::Yes); };
    auto dialog = openDialog();
    buttonWithText(pageOf<PInterfacePage>(*dialog), "Experimental features")->click();
    auto *folders = pageOf<PFolderPage>(*dialog);
    buttonWithText(folders, "Customize each folder")->click();
    // Picked by position: the sixth line edit of the Folders page, whose text is saved in the
    // element "screenshot". Adding or moving an edit on that page shifts this index.
    auto *renderings = folders->findChildren<QLineEdit *>().at(5);
    // The test does not create this folder; accepting the dialog has to do it, which the last
    // check confirms.
    const QString elsewhere = run->home.filePath("elsewhere/Renderings");
    renderings->setText(elsewhere);
    dialog->accept();
    QVERIFY(dialog->restartRequested);
    QCOMPARE(run->askedCount("Restart|"), 1);
    QCOMPARE(run->askedCount("Folder changes|"), 1);
    // Both pages' changes are in the saved file, and the new folder exists.
    QCOMPARE(run->stored("experimental_features"), QString("true"));
    QCOMPARE(run->stored("screenshot"), elsewhere);
    QVERIFY(QFileInfo(elsewhere).isDir());
}

void TestPreferencesDialog::themeSurvivesCancel()
{
    QVERIFY(start());
    auto dialog = openDialog();
    auto *themes = comboBeside(pageOf<PInterfacePage>(*dialog), "Theme");
    QVERIFY(themes);
    // A theme is applied when it is picked, not on Save, so rejecting the dialog leaves both the
    // stored path and the application's style sheet changed.
    activateItem(themes, themes->findText("Dark"));
    dialog->reject();
    QCOMPARE(run->hub->configuration->stylesheet, QString(":/res/prismel_dark.style"));
    QVERIFY(qApp->styleSheet().contains("background-color"));
}

void TestPreferencesDialog::checkBoxesAreWrittenBack_data()
{
    // Each row pairs the text of a check box, exactly as the dialog shows it, with the element
    // that holds its value in the saved file. A reworded check box needs its row changed too,
    // because the box is found by that text.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("element");
    QTest::newRow("aspect") << "Adjust aspect ratio to backplate" << "adjust_aspect_ratio_to_backplate";
    QTest::newRow("update") << "Auto update" << "enable_auto_update";
    QTest::newRow("prompt") << "Ask where to save each screenshot" << "screenshot_prompt_filename";
    QTest::newRow("camera") << "Save a camera with each screenshot" << "screenshot_save_camera";
    QTest::newRow("backups") << "Backup versions by enabling serialized saves. Every time you save, you make a new "
                                "revision."
                             << "enable_backup_versions";
    QTest::newRow("highlight") << "Object highlight" << "show_opengl_preview";
    QTest::newRow("cpu outlines") << "Use CPU for selection outlines" << "use_slow_object_highlight";
    QTest::newRow("paste") << "Prismel 2 style material paste/link" << "old_style_material_paste";
    QTest::newRow("undo camera") << "Include camera movements in the undo stack" << "undo_camera_movements";
    QTest::newRow("scrolling") << "Reverse camera distance scrolling" << "reverse_scrolling_camera_distance";
    QTest::newRow("submenus") << "Enable sub menus in the realtime view" << "enable_realtime_submenus";
    QTest::newRow("project materials") << "Show project materials view in material edit tab"
                                       << "show_project_material_view_in_material_edit_tab";
    QTest::newRow("experimental") << "Experimental features" << "experimental_features";
    QTest::newRow("dialog gamma") << "Gamma correct color dialog selection" << "color_gamma_correction";
    QTest::newRow("library gamma") << "Gamma correct color library" << "color_library_gamma_correction";
    QTest::newRow("effects") << "Graphics effects" << "enable_gpu";
    QTest::newRow("gloss") << "Use gloss instead of roughness for materials." << "use_gloss_instead_of_roughness";
    QTest::newRow("duplicates") << "Link materials of duplicate parts" << "link_duplicate_materials";
}

// The expected value is the opposite of what the box showed, so the test does not depend on the
// default: a box that starts checked must be stored as "false". Searching the whole dialog spares
// the rows from naming a page. The "experimental" row also raises the restart question; no answer
// is set for it here, as the value is stored whichever way it is answered.
void TestPreferencesDialog::checkBoxesAreWrittenBack()
{
    QFETCH(QString, text);
    QFETCH(QString, element);
    QVERIFY(start());
    auto dialog = openDialog();
    auto *box = buttonWithText<QCheckBox>(dialog.get(), text);
    QVERIFY2(box, qPrintable(text));
    const bool before = box->isChecked();
    box->click();
    dialog->accept();
    QCOMPARE(run->stored(element), before ? QString("false") : QString("true"));
}

// ---- General ------------------------------------------------------------------------------

void TestPreferencesDialog::pauseFallsOnItsRange_data()
{
    // A stored time falls on the largest item that does not exceed it. 299 seconds is one short of
    // the 5 minute item, so it becomes 1 minute, or 60; 1799 stops at 15 minutes, or 900. Negative
    // values end at "Never", and times above the last item at one hour.
    QTest::addColumn<int>("stored");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("applied");
    QTest::newRow("negative") << -5 << "Never" << 0;
    QTest::newRow("never") << 0 << "Never" << 0;
    QTest::newRow("20 s") << 20 << "15 seconds" << 15;
    QTest::newRow("44 s") << 44 << "30 seconds" << 30;
    QTest::newRow("59 s") << 59 << "45 seconds" << 45;
    QTest::newRow("299 s") << 299 << "1 minute" << 60;
    QTest::newRow("1799 s") << 1799 << "15 minute" << 900;
    QTest::newRow("two hours") << 7200 << "1 hour" << 3600;
}

void TestPreferencesDialog::pauseFallsOnItsRange()
{
    QFETCH(int, stored);
    QFETCH(QString, shown);
    QFETCH(int, applied);
    QVERIFY(start(QStringLiteral("<misc><pause_after_seconds>%1</pause_after_seconds></misc>").arg(stored).toUtf8()));
    PGeneralPage page;
    auto *pause = comboBeside(&page, "Pause Realtime Render after:");
    QVERIFY(pause);
    QCOMPARE(pause->currentText(), shown);
    // Applying stores the item's time and not the original number, so 44 in the file becomes 30
    // although the user changed nothing.
    page.apply();
    QCOMPARE(run->hub->configuration->pause_after_seconds, applied);
}

// The list starts at 4 and ends with the machine's full number, shown as "All cores". With exactly
// four cores a single entry remains, shown as plain "4", and the box is disabled as there is
// nothing to choose.
void TestPreferencesDialog::coresList_data()
{
    QTest::addColumn<int>("threads");
    QTest::addColumn<int>("configured");
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<QString>("selected");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("8 cores") << 8 << 6 << QStringList{"4", "5", "6", "7", "All cores"} << "6" << true;
    QTest::newRow("8 cores, all") << 8 << 8 << QStringList{"4", "5", "6", "7", "All cores"} << "All cores" << true;
    QTest::newRow("4 cores") << 4 << 4 << QStringList{"4"} << "4" << false;
}

void TestPreferencesDialog::coresList()
{
    QFETCH(int, threads);
    QFETCH(int, configured);
    QFETCH(QStringList, items);
    QFETCH(QString, selected);
    QFETCH(bool, enabled);
    QVERIFY(start());
    // Has to be set before the page is built, because the constructor fills the list from it.
    PGeneralPage::setIdealThreadCount(threads);
    run->hub->configuration->cores_to_use = configured;
    PGeneralPage page;
    auto *cores = comboBeside(&page, "Number of cores to use");
    QVERIFY(cores);
    QCOMPARE(itemTexts(cores), items);
    QCOMPARE(cores->currentText(), selected);
    QCOMPARE(cores->isEnabled(), enabled);
    // The last item carries the real number of cores as its data, whether its text is "All cores"
    // or "4".
    QCOMPARE(cores->itemData(cores->count() - 1).toInt(), threads);
    // The recording engine is connected after the page was filled. Applying an unchanged choice
    // must send it nothing.
    run->useRecordingApi();
    page.apply();
    QCOMPARE(run->hub->configuration->cores_to_use, configured);
    QVERIFY(run->api.sent.isEmpty());
}

void TestPreferencesDialog::coresAreSentOnlyWhenChanged()
{
    QVERIFY(start());
    run->hub->configuration->cores_to_use = 8;
    run->useRecordingApi();
    PGeneralPage page;
    auto *cores = comboBeside(&page, "Number of cores to use");
    cores->setCurrentIndex(cores->findText("5"));
    page.apply();
    // Exactly one message: the number of threads is sent as a single item, and only because 5
    // differs from the configured 8.
    QCOMPARE(run->api.sent.size(), 1);
    QCOMPARE(run->api.sent[0].mask, int(ORV_RT_SET_ITEM));
    QCOMPARE(run->api.sent[0].item, int(ORV_RT_ITEM_ACTIVE_THREADS));
    QCOMPARE(run->api.sent[0].settings.item_value.i, 5);
    QCOMPARE(run->hub->configuration->cores_to_use, 5);
}

void TestPreferencesDialog::qualityFollowsTheFormat()
{
    // Format 0 uses a quality from 0 to 100 and format 1 a slider from 0 to 10, one step for ten
    // points. Starting at 95, switching to format 1 gives step 9, shown as 90. Switching back
    // gives 90 and not 95, so the trip through the coarser scale costs the last digit.
    QVERIFY(start("<misc><screenshot_format>0</screenshot_format>"
                  "<screenshot_compression>95</screenshot_compression></misc>"));
    PGeneralPage page;
    auto *format = comboBeside(&page, "Format");
    auto *slider = page.findChild<QSlider *>();
    auto *edit = page.findChildren<QLineEdit *>().at(0);
    QVERIFY(format && slider && edit);
    QCOMPARE(slider->maximum(), 100);
    QCOMPARE(slider->value(), 95);
    activateItem(format, 1);
    QCOMPARE(edit->text(), QString("90"));
    QCOMPARE(slider->value(), 9);
    QCOMPARE(slider->maximum(), 10);
    activateItem(format, 0);
    QCOMPARE(edit->text(), QString("90"));
    QCOMPARE(slider->value(), 90);
    page.apply();
    QCOMPARE(run->hub->configuration->screenshot_format, 0);
    QCOMPARE(run->hub->configuration->screenshot_compression, 90);
}

// Both rows type 95, which belongs to step 9 of the slider. From a stored 90 the slider is already
// there, does not move, and the typed text stays. From a stored 50 it moves from 5 to 9, and the
// text is rewritten to 90.
void TestPreferencesDialog::typedQualityOnPng_data()
{
    QTest::addColumn<int>("storedQuality");
    QTest::addColumn<QString>("edit");
    QTest::addColumn<int>("slider");
    QTest::newRow("slider already at 9") << 90 << "95" << 9;
    QTest::newRow("slider at 5") << 50 << "90" << 9;
}

void TestPreferencesDialog::typedQualityOnPng()
{
    QFETCH(int, storedQuality);
    QFETCH(QString, edit);
    QFETCH(int, slider);
    QVERIFY(start(QStringLiteral("<misc><screenshot_format>1</screenshot_format>"
                                 "<screenshot_compression>%1</screenshot_compression></misc>")
                      .arg(storedQuality)
                      .toUtf8()));
    PGeneralPage page;
    auto *qualitySlider = page.findChild<QSlider *>();
    // The first line edit of the page is the quality; the second, used by environmentBrowse(), is
    // the environment image.
    auto *qualityEdit = page.findChildren<QLineEdit *>().at(0);
    QCOMPARE(qualitySlider->value(), storedQuality / 10);
    qualityEdit->setText("95");
    // setText() does not emit editingFinished, which the page waits for before it moves the
    // slider, so the signal is sent by hand.
    emit qualityEdit->editingFinished();
    QCOMPARE(qualityEdit->text(), edit);
    QCOMPARE(qualitySlider->value(), slider);
    // What is stored is the number in the edit and not the slider's step times ten, so the first
    // row keeps 95.
    page.apply();
    QCOMPARE(run->hub->configuration->screenshot_compression, edit.toInt());
}

void TestPreferencesDialog::pauseReachesTheEngine()
{
    QVERIFY(start("<misc><pause_after_seconds>0</pause_after_seconds></misc>"));
    run->useRecordingApi();
    PGeneralPage page;
    auto *pause = comboBeside(&page, "Pause Realtime Render after:");
    pause->setCurrentIndex(pause->findText("5 minute"));
    page.apply();
    // The time goes straight into the running engine's preference record, an atomic value, as well
    // as into the configuration.
    QCOMPARE(run->api.preferences.pauseafterseconds.load(), 300);
    QCOMPARE(run->hub->configuration->pause_after_seconds, 300);
}

void TestPreferencesDialog::pauseIsStoredBeforeTheEngineStarts()
{
    QVERIFY(start());
    // The starting condition for the first half: there is no engine object at all, only the
    // configuration and the record prepared for the engine.
    QVERIFY(!run->hub->renderContext->generalApi);
    {
        PGeneralPage page;
        auto *pause = comboBeside(&page, "Pause Realtime Render after:");
        pause->setCurrentIndex(pause->findText("1 minute"));
        page.apply();
        QCOMPARE(run->hub->configuration->pause_after_seconds, 60);
        // The record the engine will be started with carries it too.
        QCOMPARE(run->hub->configuration->enginePreferences()->pauseafterseconds.load(), 60);
    }
    // An API object that exists but has not started has no record to write into.
    run->useRecordingApi();
    // Now the object exists but reports that it is not running. Applying must still store the time
    // in the configuration, here 30 minutes or 1800 seconds.
    run->api.started = false;
    PGeneralPage page;
    auto *pause = comboBeside(&page, "Pause Realtime Render after:");
    pause->setCurrentIndex(pause->findText("30 minute"));
    page.apply();
    QCOMPARE(run->hub->configuration->pause_after_seconds, 1800);
}

void TestPreferencesDialog::environmentBrowse()
{
    QVERIFY(start());
    run->hub->configuration->material_hdr_image = "Materials 2k.hdr";
    PGeneralPage page;
    auto *path = page.findChildren<QLineEdit *>().at(1);
    QCOMPARE(path->text(), QString("Materials 2k.hdr"));
    PModalDialogs::Request asked;
    QString chosen;
    // One handler serves both calls of the browse function. While chosen is empty it acts as a
    // cancelled file dialog; once it holds a path, as an accepted one. It also keeps the request,
    // so title, start folder and filter can be checked.
    run->answer = [&](const PModalDialogs::Request &request) {
        asked = request;
        PModalDialogs::Answer answer;
        answer.accepted = !chosen.isEmpty();
        answer.text = chosen;
        return answer;
    };
    // A cancelled choice keeps the present image. The Color Management page behaves differently:
    // there, cancelling empties the path.
    page.fileBrowseClicked();
    QCOMPARE(asked.title, QString("Material Environment Image"));
    QCOMPARE(asked.value, run->hub->configuration->defaultEnvironmentFolder());
    QCOMPARE(asked.choices, QStringList{"Environment Image (*.hdz *.hdr *.exr *.dds)"});
    QCOMPARE(path->text(), QString("Materials 2k.hdr"));
    chosen = run->home.filePath("studio.hdr");
    page.fileBrowseClicked();
    QCOMPARE(path->text(), chosen);
    // The tool tip follows the path, so a long one can still be read in full.
    QCOMPARE(path->toolTip(), chosen);
    page.apply();
    QCOMPARE(run->hub->configuration->material_hdr_image, chosen);
}

// ---- Interface ----------------------------------------------------------------------------

void TestPreferencesDialog::languageSelection_data()
{
    // An empty or unknown language is shown as English, and applying then writes "english" in
    // place of the stored text.
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("applied");
    QTest::newRow("empty") << "" << "English" << "english";
    QTest::newRow("unknown") << "klingon" << "English" << "english";
    QTest::newRow("german") << "german" << "German" << "german";
}

void TestPreferencesDialog::languageSelection()
{
    QFETCH(QString, stored);
    QFETCH(QString, shown);
    QFETCH(QString, applied);
    QVERIFY(start());
    run->hub->configuration->language = stored;
    PInterfacePage page;
    auto *languages = comboBeside(&page, "Language");
    QVERIFY(languages);
    QCOMPARE(languages->count(), run->hub->languages.size());
    QCOMPARE(languages->currentText(), shown);
    // Choosing the entry while the page is built must not raise the message about restarting; that
    // belongs to a choice made by the user.
    QVERIFY(run->asked.isEmpty());
    page.apply();
    QCOMPARE(run->hub->configuration->language, applied);
}

void TestPreferencesDialog::languageMessageEvenForTheSameLanguage()
{
    QVERIFY(start());
    PInterfacePage page;
    auto *languages = comboBeside(&page, "Language");
    // Picks the entry that is already current. The message is tied to the picking, not to a change
    // of language, so it appears here as well.
    activateItem(languages, languages->currentIndex());
    QCOMPARE(run->asked, QStringList{"Language change|Please restart Prismel to change to language."});
    activateItem(languages, languages->findText("French"));
    QCOMPARE(run->asked.size(), 2);
    page.apply();
    QCOMPARE(run->hub->configuration->language, QString("french"));
    // The language message only informs. It does not ask for a restart, so the page must not
    // request one.
    QVERIFY(!page.restartRequired);
}

// Two clicks bring the check box back to its first state, so no question is asked, even though the
// prepared answer would be Yes.
void TestPreferencesDialog::experimentalFeaturesAskToRestart_data()
{
    QTest::addColumn<int>("clicks");
    QTest::addColumn<int>("answer");
    QTest::addColumn<int>("questions");
    QTest::addColumn<bool>("restart");
    QTest::newRow("no") << 1 << int(QMessageBox::No) << 1 << false;
    QTest::newRow("yes") << 1 << int(QMessageBox::Yes) << 1 << true;
    QTest::newRow("toggled twice") << 2 << int(QMessageBox::Yes) << 0 << false;
}

void TestPreferencesDialog::experimentalFeaturesAskToRestart()
{
    QFETCH(int, clicks);
    QFETCH(int, answer);
    QFETCH(int, questions);
    QFETCH(bool, restart);
    QVERIFY(start());
    PModalDialogs::Request question;
    run->answer = [&](const PModalDialogs::Request &request) {
        question = request;
        // The button travels through the test data as an int and is turned back into its enum
        // here.
        return reply(QMessageBox::StandardButton(answer));
    };
    PInterfacePage page;
    for (int i = 0; i < clicks; ++i)
        buttonWithText(&page, "Experimental features")->click();
    // The question is asked while applying and not on the click, which is why a double toggle can
    // cancel itself out.
    page.apply();
    QCOMPARE(run->asked.size(), questions);
    QCOMPARE(page.restartRequired, restart);
    // The new value is stored whether the user answers Yes or No; the answer decides only about
    // the restart.
    QCOMPARE(run->hub->configuration->experimental_features, clicks == 1);
    if (questions) {
        QCOMPARE(question.title, QString("Restart"));
        QCOMPARE(question.text, QString("Changes to preferences are not updated until Prismel is restarted.\n"
                                        "Would you like to restart now?"));
        // No is the default button, so pressing Enter does not restart the program.
        QCOMPARE(question.defaultButton, QMessageBox::No);
    }
}

void TestPreferencesDialog::themes()
{
    QVERIFY(start());
    // A style file outside the program's resources. A stored path that belongs to neither built-in
    // theme makes the box show "Custom".
    const QString own = run->home.filePath("mine.style");
    QFile file(own);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("QWidget { color: #123456; }");
    file.close();
    run->hub->configuration->stylesheet = own;
    PInterfacePage page;
    auto *themes = comboBeside(&page, "Theme");
    QCOMPARE(itemTexts(themes), QStringList({"Light", "Dark", "Custom"}));
    QCOMPARE(themes->currentText(), QString("Custom"));

    // Takes effect at once, without apply(): the path is stored in the configuration and the style
    // sheet is set on the whole application.
    activateItem(themes, 1);
    QCOMPARE(run->hub->configuration->stylesheet, QString(":/res/prismel_dark.style"));
    QVERIFY(qApp->styleSheet().contains("background-color"));
    activateItem(themes, 2);
    QCOMPARE(run->hub->configuration->stylesheet, QString());
    QCOMPARE(qApp->styleSheet(), QString());

    // A theme file that cannot be read keeps its path and leaves the light look.
    themes->setItemData(2, run->home.filePath("gone.style"));
    activateItem(themes, 2);
    QCOMPARE(run->hub->configuration->stylesheet, run->home.filePath("gone.style"));
    QCOMPARE(qApp->styleSheet(), QString());
}

// Positive numbers are darker and negative ones brighter. Both 7 and -4 match no item and end on
// "Brightest", so the value applied is -3 for either of them, not the nearest end of the scale.
void TestPreferencesDialog::brightness_data()
{
    QTest::addColumn<int>("stored");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("applied");
    QTest::newRow("too dark") << 7 << "Brightest" << -3;
    QTest::newRow("too bright") << -4 << "Brightest" << -3;
    QTest::newRow("darker") << 2 << "Darker" << 2;
    QTest::newRow("normal") << 0 << "Normal" << 0;
}

void TestPreferencesDialog::brightness()
{
    QFETCH(int, stored);
    QFETCH(QString, shown);
    QFETCH(int, applied);
    QVERIFY(start(QStringLiteral("<userinterface><background_brightness>%1</background_brightness></userinterface>")
                      .arg(stored)
                      .toUtf8()));
    PInterfacePage page;
    auto *box = comboBeside(&page, "Background brightness");
    QCOMPARE(box->currentText(), shown);
    page.apply();
    QCOMPARE(run->hub->configuration->background_brightness, applied);
}

// Without a 3D mouse the group is disabled, yet it must show the stored values and write them back
// unchanged. Otherwise, saving the dialog while the mouse is unplugged would lose its settings.
void TestPreferencesDialog::mouseGroupWithoutDevice()
{
    QVERIFY(start("<userinterface><space_navigator_major_axis>false</space_navigator_major_axis>"
                  "<space_navigator_model_mode>true</space_navigator_model_mode>"
                  "<space_navigator_sensitivity>0.25</space_navigator_sensitivity></userinterface>"));
    // The test holds only on a machine without such a device, so this is checked before anything
    // else.
    QVERIFY(!space_navigator_device::isDeviceConnected());
    auto dialog = openDialog();
    QGroupBox *group = nullptr;
    for (QGroupBox *candidate : dialog->findChildren<QGroupBox *>())
        if (candidate->title() == "3D Mouse Settings")
            group = candidate;
    QVERIFY(group);
    QVERIFY(!group->isEnabled());
    // The stored values differ from each other, false for the axis switch and true for the other,
    // so swapping the two check boxes would be noticed.
    QVERIFY(!buttonWithText(group, "Restrict to dominant axis")->isChecked());
    QVERIFY(buttonWithText(group, "Invert Axis")->isChecked());
    dialog->accept();
    QCOMPARE(run->stored("space_navigator_major_axis"), QString("false"));
    QCOMPARE(run->stored("space_navigator_model_mode"), QString("true"));
    QCOMPARE(run->hub->configuration->space_navigator_sensitivity, 0.25f);
}

// ---- Color Management ---------------------------------------------------------------------

namespace {
// Creates a valid ICC file with Little CMS, so the tests need no profile from the system. The
// profile handle is closed whether or not saving worked, and an empty string tells the caller
// about a failure. The file lies in the test's temporary folder and goes away with it.
QString writeSrgbProfile(const QTemporaryDir &home)
{
    const QString path = home.filePath("display.icc");
    cmsHPROFILE profile = cmsCreate_sRGBProfile();
    // The library takes the file name as bytes, so encodeName() converts the path to the form the
    // file system expects.
    const bool saved = cmsSaveProfileToFile(profile, QFile::encodeName(path).constData());
    cmsCloseProfile(profile);
    return saved ? path : QString();
}
} // namespace

void TestPreferencesDialog::cancelledBrowseEmptiesPathAndRemovesCorrection()
{
    QVERIFY(start());
    const QString profile = writeSrgbProfile(run->home);
    QVERIFY(!profile.isEmpty());
    run->hub->configuration->enable_color_management = true;
    run->hub->configuration->icc_color_profile = profile;
    // Loads the profile as the program would have done earlier, so there is an active correction
    // for apply() to remove.
    QVERIFY(run->hub->colorManagement->loadProfile(profile.toUtf8().constData()));
    QVERIFY(run->hub->colorManagement->active());

    PColorManagementPage page;
    auto *path = page.findChild<QLineEdit *>();
    auto *report = page.findChild<QTextEdit *>();
    QCOMPARE(path->text(), profile);
    // A profile that is already configured is reported as soon as the page opens, without
    // browsing.
    QVERIFY(report->toPlainText().contains("Successfully loaded"));

    PModalDialogs::Request asked;
    run->answer = [&](const PModalDialogs::Request &request) {
        asked = request;
        PModalDialogs::Answer answer;
        // Cancelling the file dialog is the way to remove a profile here: path and report are
        // emptied at once, while the correction itself is dropped by apply().
        answer.accepted = false;
        return answer;
    };
    page.fileBrowseClicked();
    QCOMPARE(asked.title, QString("ICC profile"));
    QCOMPARE(asked.choices, QStringList{"ICC profile (*.icc *icm)"});
    QCOMPARE(path->text(), QString());
    QCOMPARE(report->toPlainText(), QString());
    page.apply();
    QCOMPARE(run->hub->configuration->icc_color_profile, QString());
    // Only the profile is gone. The switch stays on, so active() being false comes from the
    // missing profile and not from the setting.
    QVERIFY(run->hub->configuration->enable_color_management);
    QVERIFY(!run->hub->colorManagement->active());
}

void TestPreferencesDialog::typedPathIsReportedOnlyAfterBrowse()
{
    QVERIFY(start());
    const QString profile = writeSrgbProfile(run->home);
    PColorManagementPage page;
    auto *path = page.findChild<QLineEdit *>();
    auto *report = page.findChild<QTextEdit *>();
    QCOMPARE(report->toPlainText(), QString());
    // Typing a path must not read the file: the report stays empty until the browse function has
    // run.
    path->setText(profile);
    QCOMPARE(report->toPlainText(), QString());
    run->answer = [&](const PModalDialogs::Request &) {
        PModalDialogs::Answer answer;
        answer.text = profile;
        return answer;
    };
    page.fileBrowseClicked();
    // The report shown is the text that the color management itself produces for this file, so the
    // page adds nothing of its own.
    QCOMPARE(report->toPlainText(), run->hub->colorManagement->profileReport(profile.toUtf8().constData()));
    QVERIFY(!report->toPlainText().isEmpty());
    // Off: the profile is kept and loaded, but nothing is corrected.
    for (QGroupBox *group : page.findChildren<QGroupBox *>())
        if (group->isCheckable())
            group->setChecked(false);
    page.apply();
    QCOMPARE(run->hub->configuration->icc_color_profile, profile);
    QVERIFY(!run->hub->configuration->enable_color_management);
    QVERIFY(!run->hub->colorManagement->active());
}

// ---- Advanced -----------------------------------------------------------------------------

void TestPreferencesDialog::proxyTypeSetsPortAndEnablesFields()
{
    // Proxy type 0 with a port of its own shows that opening the page keeps the stored 3128; only
    // picking a type replaces it.
    QVERIFY(start("<network><proxy_type>0</proxy_type><proxy_port>3128</proxy_port></network>"));
    PAdvancedPage page;
    QComboBox *type = nullptr;
    // The page has several combo boxes, so the right one is recognised by an item that only the
    // proxy types contain.
    for (QComboBox *box : page.findChildren<QComboBox *>())
        if (box->findText("SOCKS v5") >= 0)
            type = box;
    QVERIFY(type);
    QCOMPARE(itemTexts(type), QStringList({"No proxy", "Automatic proxy detection", "HTTP", "SOCKS v5"}));
    // The page's line edits are taken by position, here and in the tests below: live-link port,
    // proxy host, proxy port, user name, password. A new edit on the page moves these indexes.
    const QList<QLineEdit *> edits = page.findChildren<QLineEdit *>();
    QLineEdit *host = edits.at(1);
    QLineEdit *port = edits.at(2);
    QCOMPARE(port->text(), QString("3128"));
    QVERIFY(!host->isEnabled() && !port->isEnabled());
    // An item's index is also its stored number. HTTP, 2, brings port 8080 and SOCKS v5, 3, brings
    // 1080; both enable host and port, while 0 and 1 disable them.
    activateItem(type, 2);
    QCOMPARE(port->text(), QString("8080"));
    QVERIFY(host->isEnabled() && port->isEnabled());
    // A port typed by hand does not survive a change of type: after the next pick 9999 is replaced
    // by 1080.
    port->setText("9999");
    activateItem(type, 3);
    QCOMPARE(port->text(), QString("1080"));
    activateItem(type, 1);
    QVERIFY(!host->isEnabled() && !port->isEnabled());
    activateItem(type, 3);
    page.apply();
    QCOMPARE(run->hub->configuration->proxy_type, 3);
    QCOMPARE(run->hub->configuration->proxy_port, 1080);
}

void TestPreferencesDialog::freshConfigurationShowsAutomaticDetection()
{
    QVERIFY(start());
    QCOMPARE(run->hub->configuration->proxy_type, -1);
    PAdvancedPage page;
    // Building the page is enough to turn the unset type, -1, into automatic detection, 1, in the
    // configuration. No apply() is involved.
    QCOMPARE(run->hub->configuration->proxy_type, 1);
    QComboBox *type = nullptr;
    for (QComboBox *box : page.findChildren<QComboBox *>())
        if (box->findText("SOCKS v5") >= 0)
            type = box;
    QCOMPARE(type->currentText(), QString("Automatic proxy detection"));
    QLineEdit *port = page.findChildren<QLineEdit *>().at(2);
    // The port is still unset and shown as -1, but its field is disabled while automatic detection
    // is chosen.
    QCOMPARE(port->text(), QString("-1"));
    QVERIFY(!port->isEnabled());
    // User name and password follow the authentication switch.
    QLineEdit *user = page.findChildren<QLineEdit *>().at(3);
    QVERIFY(!user->isEnabled());
    // The switch for the user fields is independent of the proxy type: they become usable while
    // automatic detection is still selected.
    buttonWithText(&page, "Enable proxy authentication")->click();
    QVERIFY(user->isEnabled());
}

void TestPreferencesDialog::newLiveLinkPortMovesARunningLink_data()
{
    QTest::addColumn<bool>("on");
    QTest::newRow("link on") << true;
    QTest::newRow("link off") << false;
}

// A running link moves to the port applied on the page at once; a link that is off stays off.
void TestPreferencesDialog::newLiveLinkPortMovesARunningLink()
{
    QFETCH(bool, on);
    QVERIFY(start());
    // Gives the daemon's port setting a free port too, so the test does not rely on a fixed number
    // that another process may hold.
    QSettings(QStringLiteral("Orvane"), QStringLiteral("Prismel Daemon"))
        .setValue(QStringLiteral("daemon port"), livelink::freeLoopbackPort());
    const int first = livelink::freeLoopbackPort();
    int second = livelink::freeLoopbackPort();
    // The helper may return the same free port twice, and a move from a port to itself would prove
    // nothing.
    while (second == first)
        second = livelink::freeLoopbackPort();
    // Both the link and the page take their port from this setting, so it is written before either
    // of them starts.
    QSettings(QStringLiteral("Orvane"), QStringLiteral("Prismel 4")).setValue(QStringLiteral("LiveLinkPort"), first);
    orvImport_manager *manager = run->hub->importManager;
    manager->setLiveLinkEnabled(on, -1);
    // Thirty seconds, stretched by the factor the build sets for slower runs.
    const int wait = int(30000 * PRISMEL_TEST_TIME_SCALE);
    const std::vector<std::string> loopback{"127.0.0.1"};
    if (on)
        QTRY_VERIFY_WITH_TIMEOUT(livelink::listeningAddresses(first) == loopback, wait);
    {
        PAdvancedPage page;
        QLineEdit *port = nullptr;
        // Found by the number it shows, so this test does not depend on the order of the edits.
        for (QLineEdit *edit : page.findChildren<QLineEdit *>())
            if (edit->text() == QString::number(first))
                port = edit;
        QVERIFY(port);
        port->setText(QString::number(second));
        page.apply();
    }
    // The new port is stored in both cases; whether the link runs decides only if a listener
    // moves.
    QCOMPARE(QSettings(QStringLiteral("Orvane"), QStringLiteral("Prismel 4")).value(QStringLiteral("LiveLinkPort")).toInt(),
             second);
    QCOMPARE(manager->liveLinkEnabled(), on);
    if (on) {
        QVERIFY(manager->liveLinkListener());
        QCOMPARE(manager->liveLinkListener()->port(), second);
        QTRY_VERIFY_WITH_TIMEOUT(livelink::listeningAddresses(second) == loopback, wait);
        // Checked without waiting: once the second port listens, the first one must already be
        // closed, so two listeners never remain side by side.
        QVERIFY(livelink::listeningAddresses(first).empty());
    } else {
        QVERIFY(!manager->liveLinkListener());
    }
    // Ends the listener so that its thread and port do not stay in use after the test.
    manager->setLiveLinkEnabled(false, -1);
}

// The page reads both switches from the engine when it is built and compares with them on apply().
// The three parts share one recording engine: no change sends nothing, two changes send two
// messages, and without an engine nothing is sent.
void TestPreferencesDialog::renderOptionsAreSentOnlyWhenChanged()
{
    QVERIFY(start());
    run->useRecordingApi();
    // The engine's present state, which the two check boxes have to show: one on, one off.
    run->api.fastUpdates = 1;
    run->api.respectOrdering = 0;
    {
        PAdvancedPage page;
        QVERIFY(buttonWithText(&page, "Fast realtime updates")->isChecked());
        QVERIFY(!buttonWithText(&page, "Respect animation ordering")->isChecked());
        page.apply();
        QVERIFY(run->api.sent.isEmpty());
    }
    {
        PAdvancedPage page;
        buttonWithText(&page, "Fast realtime updates")->click();
        buttonWithText(&page, "Respect animation ordering")->click();
        page.apply();
        QCOMPARE(run->api.sent.size(), 2);
        // The order is fixed: fast updates first, with a mask of their own, then the animation
        // ordering, which travels as a single item with a boolean value.
        QCOMPARE(run->api.sent[0].mask, int(ORV_RT_SET_FAST_UPDATES));
        QCOMPARE(int(run->api.sent[0].settings.fast_updates), 0);
        QCOMPARE(run->api.sent[1].mask, int(ORV_RT_SET_ITEM));
        QCOMPARE(run->api.sent[1].item, int(ORV_RT_ITEM_ENGINE_DISPLAY));
        QCOMPARE(int(run->api.sent[1].settings.item_value.b), 1);
    }
    // Without a started engine the switches show the record's zeros and send nothing.
    run->hub->renderContext->generalApi = nullptr;
    // Forgets the two messages above, so the last check speaks only for the page built without an
    // engine.
    run->api.sent.clear();
    PAdvancedPage page;
    QVERIFY(!buttonWithText(&page, "Fast realtime updates")->isChecked());
    buttonWithText(&page, "Fast realtime updates")->click();
    page.apply();
    QVERIFY(run->api.sent.isEmpty());
}

void TestPreferencesDialog::logGroup()
{
    QVERIFY(start());
    PLogContext *log = run->hub->logContext;
    // Levels count from 1 and rows from 0, so level 3 must select row 2, and picking row 0 later
    // must give level 1.
    log->setThreshold(3);
    log->setShowCritical(false);
    log->setHistoryThreshold(500);
    PAdvancedPage page;
    QComboBox *threshold = nullptr;
    // No label is used to find this box; its tool tip tells it apart from the page's other combo
    // boxes.
    for (QComboBox *box : page.findChildren<QComboBox *>())
        if (box->toolTip() == "The information level to display and onwards.")
            threshold = box;
    QVERIFY(threshold);
    QCOMPARE(itemTexts(threshold), QStringList({PLogContext::levelName(1), PLogContext::levelName(2),
                                                PLogContext::levelName(3), PLogContext::levelName(4)}));
    QCOMPARE(threshold->itemText(0), QString("Information"));
    QCOMPARE(threshold->currentIndex(), 2);
    auto *history = page.findChild<QSpinBox *>();
    QCOMPARE(history->value(), 500);
    QCOMPARE(history->minimum(), 10);
    QCOMPARE(history->maximum(), 10000);
    threshold->setCurrentIndex(0);
    // Lies within the spin box's range of 10 to 10000; a value outside it would be cut to the
    // nearest end before the page could apply it.
    history->setValue(1200);
    buttonWithText(&page, "Display log window on critical errors")->click();
    page.apply();
    QCOMPARE(log->threshold(), 1);
    // QCOMPARE needs the same type on both sides, and the log counts its history in quint64.
    QCOMPARE(log->historyThreshold(), quint64(1200));
    QVERIFY(log->showCritical());
}

// Text that is no usable port leaves the old number in place: empty, 0, or above 65535 like 70000.
// The live-link port falls back to 3141, which is shown when nothing is stored, and the proxy port
// to the 3128 from the configuration file.
void TestPreferencesDialog::ports_data()
{
    QTest::addColumn<QString>("liveLinkText");
    QTest::addColumn<int>("liveLinkStored");
    QTest::addColumn<QString>("proxyText");
    QTest::addColumn<int>("proxyStored");
    QTest::newRow("numbers") << "5000" << 5000 << "8888" << 8888;
    QTest::newRow("empty keeps") << "" << 3141 << "" << 3128;
    QTest::newRow("zero keeps") << "0" << 3141 << "0" << 3128;
    QTest::newRow("too large keeps") << "70000" << 3141 << "99999" << 3128;
}

void TestPreferencesDialog::ports()
{
    QFETCH(QString, liveLinkText);
    QFETCH(int, liveLinkStored);
    QFETCH(QString, proxyText);
    QFETCH(int, proxyStored);
    QVERIFY(start("<network><proxy_type>2</proxy_type><proxy_port>3128</proxy_port></network>"));
    PAdvancedPage page;
    const QList<QLineEdit *> edits = page.findChildren<QLineEdit *>();
    QLineEdit *liveLink = edits.at(0);
    QCOMPARE(liveLink->text(), QString("3141"));
    liveLink->setText(liveLinkText);
    edits.at(2)->setText(proxyText);
    page.apply();
    // The setting was absent at the start and would read as 0, so finding 3141 in the "keeps" rows
    // shows that apply() writes the port it kept.
    QCOMPARE(QSettings(QStringLiteral("Orvane"), QStringLiteral("Prismel 4")).value("LiveLinkPort").toInt(),
             liveLinkStored);
    QCOMPARE(run->hub->configuration->proxy_port, proxyStored);
}

// The user name goes into the configuration file, the password only to the credential store. The
// test goes through the whole dialog because the file is written when the dialog is accepted.
void TestPreferencesDialog::proxyPasswordNeverInTheFile()
{
    QVERIFY(start());
    auto dialog = openDialog();
    auto *page = pageOf<PAdvancedPage>(*dialog);
    // User name and password are disabled until this switch is on.
    buttonWithText(page, "Enable proxy authentication")->click();
    const QList<QLineEdit *> edits = page->findChildren<QLineEdit *>();
    QLineEdit *password = edits.at(4);
    QCOMPARE(password->echoMode(), QLineEdit::Password);
    edits.at(3)->setText("alice");
    password->setText("pr0xy-s3cret");
    dialog->accept();
    // Storing the password is not finished when accept() returns, so the test waits until the
    // configuration reports nothing pending.
    QTRY_VERIFY_WITH_TIMEOUT(!run->hub->configuration->passwordsPending(), 10000 * PRISMEL_TEST_TIME_SCALE);
    QCOMPARE(run->hub->configuration->proxy_password, QString("pr0xy-s3cret"));
    QCOMPARE(run->stored("proxy_username"), QString("alice"));
    // An empty or unreadable file would pass the next check without proving anything.
    QVERIFY(!run->fileBytes().isEmpty());
    // Searches for a part of the password only, so a copy that is cut or joined to other text
    // would be found too.
    QVERIFY(!run->fileBytes().contains("s3cret"));
    QVERIFY(store.entries.values().contains("pr0xy-s3cret"));
}

QTEST_MAIN(TestPreferencesDialog)
#include "test_preferences_dialog.moc"
