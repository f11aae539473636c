// The plug-in host against real plug-in libraries: scanning the program's and the user's
// folders, the interface version check and its box, the enabled switch and the settings
// bytes kept in the configuration across runs, start on first use, and the texts.
#include "../core/user_folders.h"
#include "PConfigurationContext.h"
#include "PContext.h"
#include "plugins/PPlugin.h"
#include "plugins/PPluginContext.h"

#include <QStandardPaths>
#include <QtTest>

#include <memory>

namespace {
const QString fixtures = QStringLiteral(PRISMEL_PLUGIN_FIXTURES);

struct ShownBox
{
    QMessageBox::Icon icon;
    QString title;
    QString text;
};
} // namespace

class TestPlugins : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void listsEveryLibraryAndRejectsOtherVersions();
    void enabledFlagIsStoredAndHonoured();
    void settingsSurviveSaveAndLoad();
    void instanceStartsOnce();
    void startupOnlyPluginStartsAtCreation();
    void capabilityText_data();
    void capabilityText();
    void typeText();
    void missingFileIsRejected();

private:
    // The plug-in context of one run of the program, its boxes recorded.
    std::unique_ptr<PPluginContext> newContext();
    void install(const QString &fixture, const QString &folder);
    QString programFolder64() const { return home->path() + "/program/plugins/64"; }
    QString userFolder64() const
    {
        return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/plugins/64";
    }

    std::unique_ptr<QTemporaryDir> home;
    PContext *hub = nullptr;
    QList<ShownBox> boxes;
};

void TestPlugins::init()
{
    home = std::make_unique<QTemporaryDir>();
    isolateUserFolders(*home);
    hub = PContext::instance();
    hub->configuration->plugin_folder = home->path() + "/program/plugins";
    boxes.clear();
}

void TestPlugins::cleanup()
{
    delete hub;
    hub = nullptr;
    home.reset();
}

std::unique_ptr<PPluginContext> TestPlugins::newContext()
{
    auto context = std::make_unique<PPluginContext>(hub);
    context->setMessageBoxFunction([this](QMessageBox::Icon icon, const QString &title, const QString &text) {
        boxes.append({icon, title, text});
    });
    return context;
}

void TestPlugins::install(const QString &fixture, const QString &folder)
{
    QDir().mkpath(folder);
    QVERIFY(QFile::copy(fixtures + "/" + fixture, folder + "/" + fixture));
}

void TestPlugins::listsEveryLibraryAndRejectsOtherVersions()
{
    auto context = newContext();
    // The program's folder and the user's data folder both hold plug-ins.
    install("fixture_v11.so", programFolder64());
    install("fixture_v10.so", userFolder64());
    install("fixture_nocreate.so", userFolder64());
    install("fixture_bare.so", userFolder64());
    QVERIFY(QDir(programFolder64()).exists());

    context->loadPlugins();
    QCOMPARE(context->pluginsOfType(15, false).size(), 4);

    PPlugin *eleven = context->findPlugin("fixture.eleven", PPluginContext::ById);
    QVERIFY(eleven);
    QVERIFY(eleven->hasObject());
    QVERIFY(eleven->isEnabled());
    QCOMPARE(eleven->pluginType(), int(PPluginTypeEnvironment));
    QCOMPARE(context->findPlugin(QDir(programFolder64()).absoluteFilePath("fixture_v11.so"),
                                 PPluginContext::ByPath),
             eleven);

    PPlugin *ten = context->findPlugin("fixture.ten", PPluginContext::ById);
    QVERIFY(ten);
    QCOMPARE(ten->version(), 10);
    QVERIFY(!ten->isEnabled());
    QVERIFY(!ten->hasObject());

    PPlugin *noCreate = context->findPlugin("fixture.nocreate", PPluginContext::ById);
    QVERIFY(noCreate);
    QCOMPARE(noCreate->name(), QStringLiteral("Fixture Without Object"));
    QCOMPARE(PPlugin::typeText(noCreate->pluginType()), QStringLiteral("Data Integration Plugin"));
    QCOMPARE(PPlugin::capabilityText(noCreate->pluginCapabilities()), QStringLiteral("Import model through URI"));
    QVERIFY(!noCreate->hasObject());
    QVERIFY(!noCreate->isActive());
    QVERIFY(!noCreate->instance());

    // Without "info" the plug-in is known by its file alone.
    const QString barePath = QDir(userFolder64()).absoluteFilePath("fixture_bare.so");
    PPlugin *bare = context->findPlugin(barePath, PPluginContext::ByPath);
    QVERIFY(bare);
    QCOMPARE(bare->name(), barePath);
    QCOMPARE(bare->id(), bare->fileId());
    QCOMPARE(PPlugin::typeText(bare->pluginType()), QStringLiteral("Generic Plugin"));
    QCOMPARE(PPlugin::capabilityText(bare->pluginCapabilities()), QStringLiteral("None specified"));

    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes[0].icon, QMessageBox::Warning);
    QCOMPARE(boxes[0].title, QStringLiteral("Prismel"));
    QCOMPARE(boxes[0].text, QStringLiteral("Version mismatch. Cannot load plugin fixture_v10.so."));

    // Scanning again adds nothing and asks nothing.
    context->loadPlugins();
    QCOMPARE(context->pluginsOfType(15, false).size(), 4);
    QCOMPARE(boxes.size(), 1);

    const QList<PPlugin *> environment = context->pluginsOfType(PPluginTypeEnvironment, true);
    QCOMPARE(environment, QList<PPlugin *>{eleven});
    QCOMPARE(context->pluginsWithCapability(AddHighlight, true), QList<PPlugin *>{eleven});
    QVERIFY(!context->findPlugin("fixture.eleven", 2));
}

void TestPlugins::enabledFlagIsStoredAndHonoured()
{
    install("fixture_v11.so", programFolder64());
    install("fixture_v10.so", programFolder64());
    {
        auto context = newContext();
        context->loadPlugins();
        QCOMPARE(hub->configuration->plugin_enabled.value("fixture.eleven"), true);
        QCOMPARE(hub->configuration->plugin_enabled.value("fixture.ten"), false);

        PPlugin *eleven = context->findPlugin("fixture.eleven", PPluginContext::ById);
        QVERIFY(eleven);
        QVERIFY(eleven->instance());
        context->disableAutoload(eleven);
        QVERIFY(!eleven->hasObject());
        QVERIFY(!eleven->isEnabled());
        context->storePluginSettings();
        QCOMPARE(hub->configuration->plugin_enabled.value("fixture.eleven"), false);
    }

    // The next run finds the switched-off plug-in but makes no object for it.
    auto context = newContext();
    context->loadPlugins();
    PPlugin *eleven = context->findPlugin("fixture.eleven", PPluginContext::ById);
    QVERIFY(eleven);
    QVERIFY(!eleven->hasObject());
    QVERIFY(context->pluginsOfType(15, true).isEmpty());

    // Switching it on again creates it; switching on a plug-in of another version is refused.
    context->enableAutoload(eleven);
    QVERIFY(eleven->hasObject());
    QVERIFY(eleven->isEnabled());
    const int boxesBefore = boxes.size();
    PPlugin *ten = context->findPlugin("fixture.ten", PPluginContext::ById);
    context->enableAutoload(ten);
    QVERIFY(!ten->isEnabled());
    QCOMPARE(boxes.size(), boxesBefore + 1);
    QCOMPARE(boxes.last().text, QStringLiteral("Version mismatch. Cannot load plugin Fixture Ten."));
}

void TestPlugins::settingsSurviveSaveAndLoad()
{
    install("fixture_v11.so", programFolder64());
    install("fixture_v10.so", programFolder64());
    QByteArray bytes;
    for (int value = 0; value < 256; ++value)
        bytes.append(char(value));
    {
        auto context = newContext();
        context->loadPlugins();
        PPluginInterface *object = context->findPlugin("fixture.eleven", PPluginContext::ById)->instance();
        QVERIFY(object);
        QVERIFY(!object->property("receivedSettings").isValid());
        object->setProperty("settingsToStore", bytes);
    } // the context stores the settings as it goes
    QCOMPARE(hub->configuration->plugin_config.value("fixture.eleven"), bytes);
    QVERIFY(hub->configuration->save());

    // The next run reads the configuration file afresh.
    delete hub;
    hub = PContext::instance();
    hub->configuration->plugin_folder = home->path() + "/program/plugins";
    QCOMPARE(hub->configuration->plugin_enabled.value("fixture.ten", true), false);
    QCOMPARE(hub->configuration->plugin_config.value("fixture.eleven"), bytes);

    auto context = newContext();
    context->loadPlugins();
    PPluginInterface *object = context->findPlugin("fixture.eleven", PPluginContext::ById)->instance();
    QVERIFY(object);
    QCOMPARE(object->property("receivedSettings").toByteArray(), bytes);
}

void TestPlugins::instanceStartsOnce()
{
    install("fixture_v11.so", programFolder64());
    hub->configuration->language = QStringLiteral("german");
    auto context = newContext();
    context->loadPlugins();
    PPlugin *eleven = context->findPlugin("fixture.eleven", PPluginContext::ById);
    QVERIFY(eleven);
    QVERIFY(eleven->hasObject());
    QVERIFY(!eleven->isActive()); // created at the scan, started on first use

    PPluginInterface *first = eleven->instance();
    PPluginInterface *second = eleven->instance();
    QVERIFY(first);
    QCOMPARE(second, first);
    QVERIFY(eleven->isActive());
    QCOMPARE(first->property("activations").toInt(), 1);
    QCOMPARE(first->property("language").toString(), QStringLiteral("german"));

    // A reload makes a new object and starts it.
    eleven->reload();
    QVERIFY(eleven->isActive());
    QCOMPARE(eleven->instance()->property("activations").toInt(), 1);
}

void TestPlugins::startupOnlyPluginStartsAtCreation()
{
    install("fixture_startup.so", programFolder64());
    auto context = newContext();
    context->loadPlugins();
    PPlugin *startup = context->findPlugin("fixture.startup", PPluginContext::ById);
    QVERIFY(startup);
    QVERIFY(startup->isActive());
    PPluginInterface *object = startup->instance();
    QVERIFY(object);
    startup->instance();
    QCOMPARE(object->property("activations").toInt(), 1);

    // Its window closing is seen by the host.
    startup->showWindow();
    QVERIFY(startup->isWindowOpen());
    emit object->windowClosed();
    QVERIFY(!startup->isWindowOpen());

    // Switching it off takes effect at the next start: the object stays and is told.
    context->disableAutoload(startup);
    QVERIFY(startup->hasObject());
    QVERIFY(!startup->isEnabled());
    QVERIFY(object->property("autoloadDisabled").toBool());
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes[0].icon, QMessageBox::Information);
    QCOMPARE(boxes[0].text, QStringLiteral("Fixture Startup will be disabled upon next start of Prismel."));

    context->enableAutoload(startup);
    QVERIFY(startup->isEnabled());
    QCOMPARE(startup->instance(), object);
    QVERIFY(object->property("autoloadEnabled").toBool());
    QCOMPARE(boxes.last().text, QStringLiteral("Fixture Startup will be enabled upon next start of Prismel."));
}

void TestPlugins::capabilityText_data()
{
    QTest::addColumn<int>("capabilities");
    QTest::addColumn<QString>("text");
    QTest::newRow("1, 4, 128") << (1 | 4 | 128)
                               << "Provides settings dialog, Add highlight, Performs action on post scene save";
    QTest::newRow("one bit") << 256 << "Performs action on post package save";
    QTest::newRow("none") << 0 << "None specified";
    QTest::newRow("only unknown bits") << 512 << "None specified";
}

void TestPlugins::capabilityText()
{
    QFETCH(int, capabilities);
    QFETCH(QString, text);
    QCOMPARE(PPlugin::capabilityText(capabilities), text);
}

void TestPlugins::typeText()
{
    QCOMPARE(PPlugin::typeText(1), QStringLiteral("Generic Plugin"));
    QCOMPARE(PPlugin::typeText(2), QStringLiteral("Environment Plugin"));
    QCOMPARE(PPlugin::typeText(8), QStringLiteral("Camera Input Device Plugin"));
    QCOMPARE(PPlugin::typeText(3), QString());
    QCOMPARE(PPlugin::capabilityName(3), QString());
}

void TestPlugins::missingFileIsRejected()
{
    // A file that is no library is listed, known by its file, and refused as another version.
    QDir().mkpath(programFolder64());
    QFile broken(programFolder64() + "/broken.so");
    QVERIFY(broken.open(QIODevice::WriteOnly));
    broken.write("not a library");
    broken.close();

    auto context = newContext();
    context->loadPlugins();
    const QList<PPlugin *> all = context->pluginsOfType(15, false);
    QCOMPARE(all.size(), 1);
    QCOMPARE(all[0]->version(), -1);
    QCOMPARE(all[0]->id(),
             QString::fromLatin1(QCryptographicHash::hash("broken.so", QCryptographicHash::Sha1).toHex()));
    QVERIFY(!all[0]->isEnabled());
    QCOMPARE(boxes.size(), 1);

    PPlugin missing(programFolder64() + "/gone.so");
    QCOMPARE(missing.version(), -1);
    QCOMPARE(missing.name(), programFolder64() + "/gone.so");
    QVERIFY(!missing.instance());
}

QTEST_MAIN(TestPlugins)
#include "test_plugins.moc"
