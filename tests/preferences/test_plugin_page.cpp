// The Plugins preferences page against real plug-in libraries: the list and its switches,
// the details of the selected plug-in with long texts cut, a plug-in of another interface
// version that cannot be switched on, unloading one at once, and its settings dialog.
#include "preferences_fixture.h"

#include "plugins/PPlugin.h"
#include "plugins/PPluginContext.h"
#include "preferences/PPluginPage.h"
#include "preferences/PPreferencesDialog.h"

#include <QApplication>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStandardPaths>
#include <QtTest>

namespace {
// The macro is not defined in this source, so the build has to supply it; install() copies the
// plug-in libraries from that folder.
const QString fixtures = QStringLiteral(PRISMEL_PREFERENCE_PLUGINS);
// Has to equal the identifier reported by preference_settings.so, since itemOf() and findPlugin()
// look it up as a whole. Its length matters too: listAndDetails() needs it wider than the details
// column.
const QString longId = QStringLiteral("fixture.settings.with.an.identifier.far.too.long.for.the.details.of.the."
                                      "plugins.page.end");
} // namespace

// Each test gets a fresh PreferencesHome from init(), installs the libraries it needs, and only
// then lets the host scan for them. Some tests open the whole dialog, which fills the plug-in list
// itself; the others build a bare PPluginPage and have to call fillPluginList() first.
class TestPluginPage : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void noPluginsHideTheDetails();
    void listAndDetails();
    void otherInterfaceVersionStaysUnchecked();
    void uncheckingUnloadsAtOnceAndSurvivesCancel();
    void startupOnlyPluginWaitsForTheNextStart();
    void settingsRunsThePluginsDialog();

private:
    // Installed below the user's data folder, where the host looks for plug-ins.
    void install(const QString &fixture, const QString &name = {});
    // Worked out on each call, so it follows the data location in force at that moment.
    QString pluginFolder() const
    {
        return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/plugins/64";
    }
    QListWidgetItem *itemOf(QListWidget *list, const QString &id) const;
    // Scans the plug-in folders and starts the plug-in, as its first use in the program does.
    void startPlugin(const QString &id);
    QLabel *valueOf(QWidget *page, const QString &label) const;

    std::unique_ptr<PreferencesHome> run;
    // Messages the plug-in host would have shown in a box, each kept as "title|text".
    QStringList hostMessages;
};

void TestPluginPage::init()
{
    run = std::make_unique<PreferencesHome>();
    // The hub is used right below, so a failed start has to end init() here; Qt Test then skips
    // the test function.
    QVERIFY(run->start());
    hostMessages.clear();
    // Replaces the host's message box, which would otherwise wait for a click. The lambda writes
    // to hostMessages through this, so the hub must not outlive the test object; cleanup() drops
    // it after each test.
    run->hub->pluginContext->setMessageBoxFunction(
        [this](QMessageBox::Icon, const QString &title, const QString &text) { hostMessages << title + "|" + text; });
}

void TestPluginPage::cleanup()
{
    run.reset();
}

void TestPluginPage::install(const QString &fixture, const QString &name)
{
    // mkpath() also succeeds when the folder exists, so a test may install several libraries.
    // QFile::copy() does not overwrite: installing the same target name twice in one test fails.
    QVERIFY(QDir().mkpath(pluginFolder()));
    QVERIFY(QFile::copy(fixtures + "/" + fixture, pluginFolder() + "/" + (name.isEmpty() ? fixture : name)));
}

// The page keeps each plug-in's identifier in the item's Qt::UserRole, while the item's text is
// the display name. Returns null when no item carries the identifier, and the first one if several
// do.
QListWidgetItem *TestPluginPage::itemOf(QListWidget *list, const QString &id) const
{
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->data(Qt::UserRole).toString() == id)
            return list->item(i);
    return nullptr;
}

// The value beside a label of the details form.
QLabel *TestPluginPage::valueOf(QWidget *page, const QString &label) const
{
    for (QFormLayout *form : page->findChildren<QFormLayout *>())
        for (int row = 0; row < form->rowCount(); ++row) {
            // Expects a label item in each row it visits, because itemAt() returns null for a row
            // without one. The label text must match in full, colon included, as in "Status:". A
            // field that is not a QLabel gives null.
            auto *name = qobject_cast<QLabel *>(form->itemAt(row, QFormLayout::LabelRole)->widget());
            if (name && name->text() == label)
                return qobject_cast<QLabel *>(form->itemAt(row, QFormLayout::FieldRole)->widget());
        }
    return nullptr;
}

void TestPluginPage::startPlugin(const QString &id)
{
    // The scan has to come first, as findPlugin() can only find what the host already knows.
    // Asking for instance() is what starts the plug-in, so isActive() is checked after it.
    run->hub->pluginContext->loadPlugins();
    PPlugin *plugin = run->hub->pluginContext->findPlugin(id, PPluginContext::ById);
    QVERIFY(plugin && plugin->instance());
    QVERIFY(plugin->isActive());
}

void TestPluginPage::noPluginsHideTheDetails()
{
    PPreferencesDialog dialog;
    auto *page = dialog.findChild<PPluginPage *>();
    dialog.show();
    auto *list = page->findChild<QListWidget *>();
    QCOMPARE(list->count(), 0);
    QCOMPARE(list->height(), 150);
    // The details group is the one without a title. isVisibleTo(page) tells whether it would show
    // if the page did, which matters because the dialog opens on its first page and not on this
    // one.
    for (QGroupBox *group : page->findChildren<QGroupBox *>())
        if (group->title().isEmpty())
            QVERIFY(!group->isVisibleTo(page));
}

void TestPluginPage::listAndDetails()
{
    // A file name long enough to be cut at its start in the details.
    const QString fileName = "preference_settings_in_a_file_whose_name_is_far_too_long_for_the_page.so";
    // Both libraries are in place before the host scans, but only the settings plug-in is started.
    // That gives one checked and one unchecked item in the same list.
    install("preference_settings.so", fileName);
    install("preference_old.so");
    startPlugin(longId);
    PPreferencesDialog dialog;
    dialog.show();
    auto *page = dialog.findChild<PPluginPage *>();
    auto *list = page->findChild<QListWidget *>();
    QCOMPARE(list->count(), 2);
    QListWidgetItem *settings = itemOf(list, longId);
    QListWidgetItem *old = itemOf(list, "fixture.old");
    QVERIFY(settings && old);
    QCOMPARE(settings->text(), QString("Fixture Settings"));
    QCOMPARE(settings->checkState(), Qt::Checked);
    QCOMPARE(old->checkState(), Qt::Unchecked);

    list->setCurrentItem(settings);
    // These two labels are fetched once and read again after the selection changes: the page is
    // expected to change their texts, not to build new labels.
    QLabel *id = valueOf(page, "ID:");
    QLabel *file = valueOf(page, "File:");
    QVERIFY(id && file);
    QVERIFY(id->isVisibleTo(page));
    const QString path = QDir(pluginFolder()).absoluteFilePath(fileName);
    // The tool tip carries the full text, so nothing is lost by cutting the label.
    QCOMPARE(id->toolTip(), longId);
    QCOMPARE(file->toolTip(), path);
    // The identifier loses its end, the path its start, each to fit 380 pixels.
    QVERIFY(id->text() != longId && id->text().startsWith("fixture.settings"));
    QVERIFY(file->text() != path && file->text().endsWith("far_too_long_for_the_page.so"));
    // Within a pixel or two of 380: the toolkit measures the ellipsis in fractions.
    QVERIFY(QFontMetrics(id->font()).horizontalAdvance(id->text()) <= 382);
    QCOMPARE(valueOf(page, "Type:")->text(), PPlugin::typeText(PPluginTypeEnvironment));
    QCOMPARE(valueOf(page, "Status:")->text(), QString("Loaded"));
    QVERIFY(valueOf(page, "Status:")->font().bold());
    QCOMPARE(valueOf(page, "Capabilities:")->text(), PPlugin::capabilityText(1));
    QVERIFY(buttonWithText(page, "Settings")->isEnabled());

    // Selecting the other plug-in must replace the details completely, including the state of the
    // Settings button.
    list->setCurrentItem(old);
    QCOMPARE(valueOf(page, "Status:")->text(), QString("Unloaded"));
    QCOMPARE(id->text(), QString("fixture.old"));
    QVERIFY(!buttonWithText(page, "Settings")->isEnabled());
}

void TestPluginPage::otherInterfaceVersionStaysUnchecked()
{
    install("preference_old.so");
    PPluginPage page;
    page.fillPluginList();
    auto *list = page.findChild<QListWidget *>();
    QListWidgetItem *old = itemOf(list, "fixture.old");
    // Drops whatever the scan may have reported, so the single message counted below comes from
    // the click.
    hostMessages.clear();
    // Setting the check state from code does not emit itemClicked, so the page's handler is called
    // by hand. It must take the check mark back, report once and leave the plug-in disabled.
    old->setCheckState(Qt::Checked);
    page.onPluginClicked(old);
    QCOMPARE(old->checkState(), Qt::Unchecked);
    QCOMPARE(hostMessages.size(), 1);
    QVERIFY(!run->hub->pluginContext->findPlugin("fixture.old", PPluginContext::ById)->isEnabled());
}

void TestPluginPage::uncheckingUnloadsAtOnceAndSurvivesCancel()
{
    install("preference_settings.so");
    startPlugin(longId);
    PPreferencesDialog dialog;
    auto *page = dialog.findChild<PPluginPage *>();
    auto *list = page->findChild<QListWidget *>();
    QListWidgetItem *item = itemOf(list, longId);
    list->setCurrentItem(item);
    QCOMPARE(valueOf(page, "Status:")->text(), QString("Loaded"));
    item->setCheckState(Qt::Unchecked);
    page->onPluginClicked(item);
    QCOMPARE(valueOf(page, "Status:")->text(), QString("Unloaded"));
    QVERIFY(!buttonWithText(page, "Settings")->isEnabled());
    // The PPlugin record outlives the unloading: only its object is gone, so the pointer can still
    // be asked after the dialog is rejected.
    PPlugin *plugin = run->hub->pluginContext->findPlugin(longId, PPluginContext::ById);
    QVERIFY(!plugin->isEnabled() && !plugin->hasObject());
    // The default passed to value() is true, so false can only come from an entry that was really
    // stored.
    QCOMPARE(run->hub->configuration->plugin_enabled.value(longId, true), false);
    // Switching a plug-in takes effect on the click and not on saving, so Cancel must not bring it
    // back.
    dialog.reject();
    QVERIFY(!plugin->isEnabled());
    QCOMPARE(run->hub->configuration->plugin_enabled.value(longId, true), false);
}

void TestPluginPage::startupOnlyPluginWaitsForTheNextStart()
{
    install("preference_startup.so");
    PPluginPage page;
    // No startPlugin() here: filling the list is enough for this plug-in to count as loaded,
    // unlike the settings plug-in in the next test.
    page.fillPluginList();
    auto *list = page.findChild<QListWidget *>();
    QListWidgetItem *item = itemOf(list, "fixture.startup");
    QVERIFY(item);
    list->setCurrentItem(item);
    item->setCheckState(Qt::Unchecked);
    page.onPluginClicked(item);
    QCOMPARE(hostMessages.size(), 1);
    QVERIFY(hostMessages[0].contains("will be disabled upon next start"));
    // Still loaded for this run; a start-up plug-in keeps its settings reachable.
    QCOMPARE(valueOf(&page, "Status:")->text(), QString("Loaded"));
    QVERIFY(buttonWithText(&page, "Settings")->isEnabled());
}

void TestPluginPage::settingsRunsThePluginsDialog()
{
    install("preference_settings.so");
    PPluginPage page;
    page.fillPluginList();
    auto *list = page.findChild<QListWidget *>();
    list->setCurrentItem(itemOf(list, longId));
    // Found but not yet started: nothing to ask for settings.
    QCOMPARE(valueOf(&page, "Status:")->text(), QString("Unloaded"));
    QVERIFY(!buttonWithText(&page, "Settings")->isEnabled());
    startPlugin(longId);
    // Selecting the item that is already current emits no change, so the selection goes through
    // null to make the page read the plug-in's state again.
    list->setCurrentItem(nullptr);
    list->setCurrentItem(itemOf(list, longId));
    QVERIFY(buttonWithText(&page, "Settings")->isEnabled());
    QStringList shown;
    // Answers in place of the user when the page runs a modal dialog, and notes the dialog's
    // object name while it still exists. The lambda refers to local variables, so no request may
    // arrive after this function returns.
    run->answer = [&](const PModalDialogs::Request &request) {
        if (request.dialog)
            shown << request.dialog->objectName();
        PModalDialogs::Answer answer;
        answer.number = QDialog::Accepted;
        return answer;
    };
    // click() runs the page's handler before it returns, so by the next line the dialog has been
    // requested and answered.
    buttonWithText(&page, "Settings")->click();
    QCOMPARE(shown, QStringList{"fixtureSettings"});
    // The page deletes the plug-in's dialog once it has run.
    for (QWidget *widget : QApplication::topLevelWidgets())
        QVERIFY(widget->objectName() != "fixtureSettings");
}

// The test class is declared in this source file, so its moc output has to be included here, after
// the class.
QTEST_MAIN(TestPluginPage)
#include "test_plugin_page.moc"
