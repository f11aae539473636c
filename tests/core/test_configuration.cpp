// The configuration record and prismel4.xml: every field through a save and a load, the
// lenient reader, folder defaults and helpers, the core bounds, where the file is taken
// from, failed saves, passwords kept out of the file, and the render layer's record.
#include "PConfigurationContext.h"
#include "PCredentialStore.h"
#include "engine/orvRT_preferences.h"
#include "widgets/PColorDialog.h"
#include "user_folders.h"

#include <QSettings>
#include <QtTest>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// Drives PConfigurationContext with real files inside an isolated home folder. The resources
// folder is emptied before each test and each data row; a test then saves a record and examines
// the bytes, or puts text in place with readText and examines the fields the constructor loaded.
// Except in the two tests about writing on destruction, records get setFlag(false), so that ending
// them does not overwrite the file under examination. The field lists below let setting and
// comparing cover the same names, and TestStore takes the place of the credential store.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    // A missing file and an empty one look the same to the caller; the "neither" row of chooseFile
    // compares with this empty result.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Creates or replaces the file. A write that takes fewer bytes than given counts as a failure.
bool writeAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// A folder that no one, root included, can create files in; false when this system can't.
bool makeUnwritable(const QString &folder)
{
    // Permission bits are enough for an ordinary user, and access() confirms that they took
    // effect. Root passes over them, so for root the folder gets the immutable attribute instead.
    if (geteuid() != 0)
        return QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner) &&
               access(folder.toLocal8Bit().constData(), W_OK) != 0;
    const int fd = open(folder.toLocal8Bit().constData(), O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        return false;
    int flags = 0;
    // The present attributes are read first, so that the immutable bit is added to them and the
    // others are kept.
    bool ok = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags |= FS_IMMUTABLE_FL;
    ok = ok && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    close(fd);
    // False when the file system has no such attributes or the process may not set them, as can
    // happen in a container.
    return ok;
}

// Undoes either way of locking, without knowing which was used. Changing the mode fails on an
// immutable folder, but that does no harm, as the root branch left the mode alone. It has to run
// before the temporary home is removed, or the folder's contents could not be deleted.
void makeWritable(const QString &folder)
{
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const int fd = open(folder.toLocal8Bit().constData(), O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        return;
    int flags = 0;
    // Attributes are written only when the immutable bit is really set, so an ordinary folder is
    // left as it is.
    if (ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_IMMUTABLE_FL)) {
        flags &= ~FS_IMMUTABLE_FL;
        ioctl(fd, FS_IOC_SETFLAGS, &flags);
    }
    close(fd);
}

// Fields kept in the file, by kind (passwords have their own test).
#define BOOL_FIELDS(X)                                                                                                \
    X(show_advanced_materials) X(show_toolbar) X(show_opengl_preview) X(disable_object_moving)                      \
    X(space_navigator_major_axis) X(space_navigator_model_mode) X(stretch_toolbar) X(auto_toolbar)                  \
    X(show_welcome_window) X(toolbar_show_text) X(undo_camera_movements) X(ignore_material_library_incompatibility) \
    X(reverse_scrolling_camera_distance) X(enable_window_docking) X(enable_slider_compression)                      \
    X(enable_headsup_display) X(enable_coordinate_legend) X(default_keep_aspect_ratio) X(default_lock_resolution)  \
    X(use_slow_object_highlight) X(warning_change_scene_hierarchy) X(enable_realtime_submenus)                     \
    X(show_project_material_view_in_material_edit_tab) X(adjust_aspect_ratio_to_backplate)                         \
    X(screenshot_save_camera) X(screenshot_prompt_filename) X(enable_auto_update) X(experimental)                  \
    X(experimental_features) X(enable_gpu) X(old_style_material_paste) X(color_gamma_correction)                   \
    X(color_library_gamma_correction) X(show_light_sources) X(enable_live_linking)                                 \
    X(use_gloss_instead_of_roughness) X(enable_color_management) X(stereo_mode_enable) X(stereo_rendering)         \
    X(enable_backup_versions) X(link_duplicate_materials) X(ftpConfirm) X(ftpGenTag)                               \
    X(enable_proxy_authentication) X(step_use_old_importer) X(iges_use_old_importer)                               \
    X(alias_accurate_tessellation) X(datakit_accurate_tessellation) X(center_model) X(snap_to_ground)              \
    X(sld_use_new_importer) X(solidedge_use_new_importer) X(keep_separate_parts) X(show_import_settings)           \
    X(adjust_camera) X(retain_materials) X(alias_separate_materials) X(obj_compute_normals)

// Each list applies the macro X to its names: with SAME as X, X(up_vector) becomes
// QCOMPARE(b.up_vector, a.up_vector);. A new field of the record is tested only once its name
// stands in one of these lists.
#define INT_FIELDS(X)                                                                                                 \
    X(default_width) X(default_height) X(material_icon_size) X(environment_icon_size) X(backplate_icon_size)       \
    X(texture_icon_size) X(screenshot_icon_size) X(inproject_icon_size) X(toolbar_size) X(toolbar_placement)       \
    X(color_icon_size) X(background_brightness) X(filter_state) X(screenshot_number) X(pause_after_seconds)       \
    X(aggressive_scheduler) X(render_threads) X(next_update_check) X(beta_updates) X(render_dpi)                   \
    X(screenshot_format) X(screenshot_compression) X(max_preview_frames) X(max_preview_mode) X(proxy_port)        \
    X(proxy_type) X(up_vector) X(step_up_vector) X(iges_up_vector) X(proe_up_vector) X(fbx_up_vector)             \
    X(dwg_up_vector) X(sketchup_up_vector) X(rhino_up_vector) X(alias_up_vector) X(alias_group_by)                 \
    X(geometry_scale) X(geometry_unit) X(obj_group_by) X(import_action)

#define FLOAT_FIELDS(X)                                                                                               \
    X(space_navigator_sensitivity) X(max_preview_time) X(stereo_eye_distance) X(tessellation_quality)              \
    X(step_tessellation_quality) X(iges_tessellation_quality) X(proe_tessellation_quality)                        \
    X(alias_tessellation_quality) X(maya_tessellation_quality)

// Used by two tests: roundTripOfEveryField gives these fields markup characters, and
// controlCharactersInTexts gives them control characters.
#define TEXT_FIELDS(X)                                                                                                \
    X(screenshot) X(scene) X(last_open) X(last_import) X(last_environment) X(last_backplate) X(last_texture)       \
    X(animation) X(language) X(title) X(stylesheet) X(startup_hdr) X(network_master) X(material_hdr_image)        \
    X(icc_color_profile) X(ftpHost) X(ftpRemoteRoot) X(ftpUsername) X(proxy_host) X(proxy_username)               \
    X(network_queue_location)

// These fields have no common way to be changed, so the round trip sets them by hand and uses the
// list only for comparing. plugin_config is left out because it does not come back identical; the
// round trip compares it separately.
#define OTHER_FIELDS(X)                                                                                               \
    X(library_position) X(mainwindow_position) X(settings_position) X(preference_position) X(library_size)         \
    X(settings_size) X(material_library_sizes) X(environment_library_sizes) X(backplate_library_sizes)            \
    X(texture_library_sizes) X(screenshot_library_sizes) X(recent_files) X(material_folders)                      \
    X(environment_folders) X(texture_folders) X(backplate_folders) X(color_folders) X(material_template_folders)  \
    X(plugin_enabled) X(ftpPort) X(cores_to_use)

} // namespace

class TestConfiguration : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void firstRunKeepsDefaultsAndWritesAtExit();
    void unreadableFileWarns_data();
    void unreadableFileWarns();
    void previousMajorVersionNeverWrites();
    void resourcesFolderFromSettings();
    void chooseFile_data();
    void chooseFile();
    void roundTripOfEveryField();
    void writeOrderAndOmittedElements();
    void controlCharactersInTexts_data();
    void controlCharactersInTexts();
    void reader_data();
    void reader();
    void truncatedFileKeepsDefaults();
    void damagedFileIsKeptBeside();
    void pluginConfigBytes();
    void coresBounds_data();
    void coresBounds();
    void defaultFolderHelpers();
    void setDefaultFolders();
    void findInFolders();
    void failedSaveKeepsOldFile_data();
    void failedSaveKeepsOldFile();
    void passwordsNeverInFile();
    void plainPasswordStaysUntilAStoreTookIt_data();
    void plainPasswordStaysUntilAStoreTookIt();
    void typedPasswordWithoutStoreIsNotWritten();
    void enginePreferencesFromConfiguration();
    void colourGamma();

private:
    // Where a new record of version 4 keeps its file once the user folders point to home;
    // firstRunKeepsDefaultsAndWritesAtExit checks that the two agree.
    QString resources() const { return home.path() + "/resources"; }
    QString fileInResources() const { return resources() + "/prismel4.xml"; }
    // A record read from the given file text, never saved.
    std::unique_ptr<PConfigurationContext> readText(const QByteArray &text);

    // Lives as long as the test object. Only its resources folder is emptied between tests, so
    // other folders made in it, such as "locked", are still there for the next data row.
    QTemporaryDir home;
};

void TestConfiguration::initTestCase()
{
    QVERIFY(home.isValid());
    // Has to happen before the first record is built, or the tests would read and overwrite the
    // configuration of whoever runs them.
    isolateUserFolders(home);
}

void TestConfiguration::init()
{
    // Also removes what unreadableFileWarns puts in the file's place, a folder or a dangling link,
    // so the next test can write a file there.
    QDir(resources()).removeRecursively();
    QDir().mkpath(resources());
}

// Puts the text where the constructor looks for it and returns the record loaded from it. Null
// means only that the file could not be written; damaged text still gives a record, with the
// values read before the error and defaults for the rest.
std::unique_ptr<PConfigurationContext> TestConfiguration::readText(const QByteArray &text)
{
    if (!writeAll(fileInResources(), text))
        return nullptr;
    auto c = std::make_unique<PConfigurationContext>(4);
    c->setFlag(false);
    return c;
}

void TestConfiguration::firstRunKeepsDefaultsAndWritesAtExit()
{
    // No file yet is what a first start expects: nothing to say about it.
    QTest::failOnWarning(QRegularExpression("for reading"));
    {
        // The braces end the record's life before the last check: inside them the file must not
        // exist yet, and after them the destructor has written it.
        PConfigurationContext c(4);
        QCOMPARE(c.configuration_file, fileInResources());
        QCOMPARE(c.resources_folder, resources());
        QCOMPARE(c.plugin_folder, QDir(QCoreApplication::applicationDirPath()).filePath("plugins"));
        QCOMPARE(c.default_width, 800);
        QCOMPARE(c.toolbar_placement, 3);
        QCOMPARE(c.ftpPort, quint16(21));
        QCOMPARE(c.ftpRemoteRoot, QString("/"));
        QCOMPARE(c.proxy_port, -1);
        QCOMPARE(c.material_library_sizes, (QList<int>{100, 200}));
        QCOMPARE(c.library_size, QSize(-1, -1));
        QCOMPARE(c.cores_to_use, QThread::idealThreadCount());
        QVERIFY(c.animation.isEmpty()); // nothing was loaded
        QVERIFY(c.engine_preferences == nullptr);
        QCOMPARE(c.material_template_folders,
                 (QList<LibraryFolderEntry>{{resources() + "/MaterialTemplates", false, true}}));
        QCOMPARE(c.color_folders, (QList<LibraryFolderEntry>{{resources() + "/Colors", false, true}}));
        // Building the record has to create these two folders on disk, not just list them.
        QVERIFY(QFileInfo(resources() + "/Colors").isDir());
        QVERIFY(QFileInfo(resources() + "/MaterialTemplates").isDir());
        QVERIFY(!QFile::exists(fileInResources()));
    }
    QVERIFY(readAll(fileInResources()).startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<prismel_configuration "
                                                  "version=\"4.3.18\">\n    <folders>\n"));
}

// A file that is there and cannot be read is said, and the defaults are used.
void TestConfiguration::unreadableFileWarns_data()
{
    QTest::addColumn<bool>("danglingLink");
    QTest::newRow("a folder in its place") << false;
    QTest::newRow("a link to nothing") << true;
}

// Both cases must be told apart from a first start without a file, which stays silent. The link is
// the harder one: an existence check follows it to its missing target and reports that nothing is
// there.
void TestConfiguration::unreadableFileWarns()
{
    QFETCH(bool, danglingLink);
    if (danglingLink)
        QVERIFY(QFile::link(home.filePath("gone.xml"), fileInResources()));
    else
        QVERIFY(QDir().mkpath(fileInResources()));
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression("Could not open \".*/resources/prismel4\\.xml\" for reading\\."));
    PConfigurationContext c(4);
    // Here it also keeps the destructor from trying to write to a path that holds a folder or a
    // link.
    c.setFlag(false);
    QCOMPARE(c.default_width, 800);
}

// A version 3 record takes its folder from the PRISMEL3 variable. Its save flag is on, yet ending
// it writes nothing, so the version alone has to prevent the save.
void TestConfiguration::previousMajorVersionNeverWrites()
{
    qputenv("PRISMEL3", resources().toUtf8());
    {
        PConfigurationContext c(3);
        QCOMPARE(c.configuration_file, resources() + "/prismel3.xml");
        QVERIFY(c.save_on_destroy);
    }
    QVERIFY(!QFile::exists(resources() + "/prismel3.xml"));
    // The variable belongs to the whole process and would otherwise still be set for the tests
    // that follow.
    qunsetenv("PRISMEL3");
}

void TestConfiguration::resourcesFolderFromSettings()
{
    const QString folder = home.path() + "/elsewhere";
    {
        // The settings object ends with its block, which writes the value out before the record
        // looks for it.
        QSettings s(QSettings::UserScope, "Orvane", "Prismel 4");
        s.setValue("Resources", folder);
    }
    {
        PConfigurationContext c(4);
        c.setFlag(false);
        // The stored folder is not used directly; a "Prismel 4" folder below it is.
        QCOMPARE(c.resources_folder, folder + "/Prismel 4");
        QCOMPARE(c.configuration_file, folder + "/Prismel 4/prismel4.xml");
    }
    // Without this, the tests that follow would find their files in "elsewhere" and not in
    // resources().
    QSettings s(QSettings::UserScope, "Orvane", "Prismel 4");
    s.remove("Resources");
}

void TestConfiguration::chooseFile_data()
{
    QTest::addColumn<bool>("inResources");
    QTest::addColumn<bool>("inProgram");
    QTest::addColumn<QString>("used"); // "resources" or "program"
    QTest::addColumn<QByteArray>("resourcesText");
    QTest::newRow("both: the user's file") << true << true << "resources" << QByteArray("user");
    // The program's file is copied to the user's place and the copy is chosen, so later saves do
    // not touch the original.
    QTest::newRow("program only: seeds the user's") << false << true << "resources" << QByteArray("program");
    // With no file at all the user's path is still returned, as the place for a later save, and
    // nothing is created there.
    QTest::newRow("neither") << false << false << "resources" << QByteArray();
}

void TestConfiguration::chooseFile()
{
    QFETCH(bool, inResources);
    QFETCH(bool, inProgram);
    QFETCH(QString, used);
    QFETCH(QByteArray, resourcesText);
    QTemporaryDir program;
    const QString user = resources() + "/prismel4.xml", beside = program.filePath("prismel4.xml");
    if (inResources)
        QVERIFY(writeAll(user, "user"));
    if (inProgram)
        QVERIFY(writeAll(beside, "program"));
    QCOMPARE(PConfigurationContext::chooseConfigurationFile(user, beside), used == "resources" ? user : beside);
    QCOMPARE(readAll(user), resourcesText);
    // Seeding copies the program's file; it must neither move nor change it.
    if (inProgram)
        QCOMPARE(readAll(beside), QByteArray("program"));
}

// Moves the fields away from their defaults, saves, loads into a second record and compares. The
// second record is then saved too, and equal bytes show that nothing is altered or dropped on the
// way.
void TestConfiguration::roundTripOfEveryField()
{
    PConfigurationContext a(4);
    a.setFlag(false);
    QTemporaryDir files;
    // The recent files have to exist, because the reader drops entries whose file is missing.
    const QString recent1 = files.filePath("one.bip"), recent2 = files.filePath("two ü.bip");
    QVERIFY(writeAll(recent1, "x") && writeAll(recent2, "y"));

    // Every field away from its default, texts with characters XML must escape.
#define SET_BOOL(f) a.f = !a.f;
// Adds 3 plus an amount from 0 to 49 taken from the field's name, so default_width goes from 800
// to something between 803 and 852. The varying amounts make it likely that two fields swapped in
// the writer or reader are noticed.
#define SET_INT(f) a.f = a.f + 3 + int(qHash(QByteArrayLiteral(#f)) % 50);
// 0.375 is an exact binary fraction, so a default of 0.5 becomes exactly 0.875 and the addition
// brings no rounding of its own.
#define SET_FLOAT(f) a.f = a.f + 0.375f;
// The field's own name is part of the text, so a value that lands in another field cannot match.
#define SET_TEXT(f) a.f = QStringLiteral(#f " <&> \"ü\" 'x'");
    BOOL_FIELDS(SET_BOOL)
    INT_FIELDS(SET_INT)
    FLOAT_FIELDS(SET_FLOAT)
    TEXT_FIELDS(SET_TEXT)
    a.background_brightness = -2;
    // The positions and sizes below all differ from each other, so a value stored under the wrong
    // element shows up.
    a.library_position = {-10, 20};
    a.mainwindow_position = {30, 40};
    a.settings_position = {50, -60};
    a.preference_position = {70, 80};
    a.library_size = {640, 480};
    a.settings_size = {320, 200};
    a.material_library_sizes = {1, 2};
    a.environment_library_sizes = {3, 4};
    a.backplate_library_sizes = {5, 6};
    a.texture_library_sizes = {7, 8};
    a.screenshot_library_sizes = {9, 10};
    a.recent_files = {recent1, recent2};
    // Across these lists the four combinations of read-only and default flags each occur at least
    // once.
    a.material_folders = {{"/m/one", true, false}, {"/m/two", false, true}};
    a.environment_folders = {{"/e", false, true}};
    a.texture_folders = {{"/t", true, true}};
    a.backplate_folders = {{"/b", false, false}, {"/b2", false, true}};
    a.color_folders = {{"/c", false, true}};
    a.material_template_folders = {{"/mt", true, false}};
    a.plugin_enabled = {{"alpha", true}, {"beta", false}, {"gamma ü", true}};
    // The length 19 is given outright: 8 letters, 2 control bytes and 9 more characters. "gamma ü"
    // is left without an entry on purpose.
    a.plugin_config = {{"alpha", QByteArray("settings\x01\x02 and more", 19)}, {"beta", QByteArray("b")}};
    a.ftpPort = 2121;
    // The reader bounds this value, so the one written has to be within bounds already: with 8
    // threads it is 4. An unbounded 1 would come back changed and fail the comparison.
    a.cores_to_use = PConfigurationContext::boundedCores(1, QThread::idealThreadCount());
    QVERIFY(a.save());
    const QByteArray first = readAll(fileInResources());

    PConfigurationContext b(4);
    b.setFlag(false);
#define SAME(f) QCOMPARE(b.f, a.f);
    BOOL_FIELDS(SAME)
    INT_FIELDS(SAME)
    FLOAT_FIELDS(SAME)
    TEXT_FIELDS(SAME)
    OTHER_FIELDS(SAME)
    // A plug-in without configuration is written with an empty one and read back so.
    QMap<QString, QByteArray> configs = b.plugin_config;
    // take() removes the extra empty entry from the copy, so what remains can be compared with the
    // map that was saved.
    QCOMPARE(configs.take("gamma ü"), QByteArray());
    QCOMPARE(configs, a.plugin_config);

    // write → read → write gives the same bytes.
    QVERIFY(b.save());
    QCOMPARE(readAll(fileInResources()), first);
}

// A record at its defaults leaves some elements out and writes the others in a fixed order. A save
// that fails must not touch the file already there.
void TestConfiguration::writeOrderAndOmittedElements()
{
    PConfigurationContext c(4);
    c.setFlag(false);
    QVERIFY(c.save());
    const QString text = QString::fromUtf8(readAll(fileInResources()));
    for (const char *absent : {"<render_threads>", "<beta_updates>", "<startup_hdr>", "<network_master>", "<title>",
                               "<experimental>"})
        QVERIFY2(!text.contains(QLatin1String(absent)), absent);
    // Sections in their fixed order, and a few elements in theirs.
    QStringList order = {"<folders>", "<userinterface>", "<misc>", "<network>", "<import>", "<plugins/>",
                         "</prismel_configuration>"};
    qsizetype at = 0;
    for (const QString &tag : order) {
        const qsizetype next = text.indexOf(tag, at);
        // Each search starts at the previous tag, and the new position must lie beyond it. A
        // missing tag gives -1 and fails here as well.
        QVERIFY2(next > at, qPrintable(tag));
        at = next;
    }
    QVERIFY(text.indexOf("<preference_position") < text.indexOf("<library_position"));
    QVERIFY(text.contains("        <space_navigator_sensitivity>0.5</space_navigator_sensitivity>\n"));
    QVERIFY(text.contains("<retain_materials>1</retain_materials>"));
    QVERIFY(text.contains("<library_size width=\"-1\" height=\"-1\"/>"));
    // Element names are pinned letter by letter: a file written under one name is not found by a
    // reader that looks for another.
    QVERIFY(text.contains("<masterial_template_folder readonly=\"false\" default=\"true\">"));

    // A text XML cannot carry is refused whole rather than written into an unreadable file,
    // and the log says why.
    c.title = QStringLiteral("bad") + QChar(0xFFFF) + QStringLiteral("title");
    // U+FFFF is outside the characters XML 1.0 permits, and the writer refuses it. The control
    // characters of the next test are different: they have to survive a save.
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression("could not be put into XML \\(a text holds a character that XML cannot "
                                            "carry\\); \".*prismel4\\.xml\" is left as it was\\."));
    QVERIFY(!c.save());
    QCOMPARE(QString::fromUtf8(readAll(fileInResources())), text);
}

void TestConfiguration::controlCharactersInTexts_data()
{
    QTest::addColumn<QString>("text");
    // XML 1.0 does not allow U+0001 even as a character reference, so it survives only if the
    // writer encodes it in some other way.
    QTest::newRow("start of heading") << QStringLiteral("odd\x01.bip");
    // An XML parser turns "\r\n" and a lone "\r" into "\n", so line ends written as they are would
    // come back changed.
    QTest::newRow("line ends and tab") << QStringLiteral("a\r\nb\rc\td\n");
    QTest::newRow("nul and unit separator") << (QString(QChar(0)) + QStringLiteral("x\x1f"));
}

void TestConfiguration::controlCharactersInTexts()
{
    QFETCH(QString, text);
    PConfigurationContext a(4);
    a.setFlag(false);
    QTemporaryDir files;
    QString name = text;
    // A file name cannot contain a nul, so it is removed for the recent file, which has to exist.
    // The other control characters are valid in a Linux file name and stay in.
    const QString recent = files.filePath(name.remove(QChar(0)) + ".bip");
    QVERIFY(writeAll(recent, "x"));
#define SET_CONTROL_TEXT(f) a.f = QStringLiteral(#f) + text;
    TEXT_FIELDS(SET_CONTROL_TEXT)
    a.recent_files = {recent};
    a.material_folders = {{"/m/" + text, false, true}};
    a.plugin_enabled = {{"plug-in " + text, true}};
    QVERIFY(a.save());
    const QByteArray first = readAll(fileInResources());

    PConfigurationContext b(4);
    b.setFlag(false);
    TEXT_FIELDS(SAME)
    QCOMPARE(b.recent_files, a.recent_files);
    QCOMPARE(b.material_folders, a.material_folders);
    QCOMPARE(b.plugin_enabled, a.plugin_enabled);
    // Equal bytes after the second save show that text which is already encoded is not encoded
    // once more.
    QVERIFY(b.save());
    QCOMPARE(readAll(fileInResources()), first);
}

void TestConfiguration::reader_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("probe");
    QTest::addColumn<QString>("expected");

    // ui and misc wrap an element in its section, so a row shows only the part it is about.
    auto ui = [](const QByteArray &inner) { return "<prismel_configuration><userinterface>" + inner + "</userinterface></prismel_configuration>"; };
    auto misc = [](const QByteArray &inner) { return "<prismel_configuration><misc>" + inner + "</misc></prismel_configuration>"; };
    QTest::newRow("true") << ui("<show_advanced_materials>true</show_advanced_materials>") << "show_advanced_materials" << "1";
    // Element values are matched by case: "true" switches a field on, while "True" and "TRUE" read
    // as off. The plug-in attribute further down does accept "TRUE".
    QTest::newRow("True") << ui("<show_toolbar>True</show_toolbar>") << "show_toolbar" << "0";
    QTest::newRow("TRUE") << ui("<show_toolbar>TRUE</show_toolbar>") << "show_toolbar" << "0";
    QTest::newRow("empty bool") << ui("<show_toolbar/>") << "show_toolbar" << "0";
    // Text that is not a number replaces the default of 800 with 0; the default does not stay.
    QTest::newRow("width not a number") << ui("<default_width>wide</default_width>") << "default_width" << "0";
    QTest::newRow("negative int") << ui("<background_brightness>-3</background_brightness>") << "background_brightness" << "-3";
    // The port is a 16-bit number and wraps around: 70000 - 65536 = 4464.
    QTest::newRow("ftpPort 70000") << misc("<ftpPort>70000</ftpPort>") << "ftpPort" << "4464";
    QTest::newRow("ftpPort text") << misc("<ftpPort>ftp</ftpPort>") << "ftpPort" << "0";
    QTest::newRow("float") << misc("<max_preview_time>0.125</max_preview_time>") << "max_preview_time" << "0.125";
    QTest::newRow("float not a number") << misc("<max_preview_time>soon</max_preview_time>") << "max_preview_time" << "0";
    // An attribute that is missing keeps the field's default, here -1 for the height.
    QTest::newRow("library_size width only") << ui("<library_size width=\"640\"/>") << "library_size" << "640x-1";
    QTest::newRow("pane size sz2 only") << ui("<texture_library_sizes sz2=\"7\"/>") << "texture_library_sizes" << "100,7";
    // A path of blanks only and an empty element add no entry. The result "/lib/m:1:0" reads as
    // path, read-only flag and default flag.
    QTest::newRow("blank folder dropped")
        << QByteArray("<x><folders><material readonly=\"true\">/lib/m</material><material default=\"true\">  \t </material>"
                      "<texture/></folders></x>")
        << "material_folders" << "/lib/m:1:0";
    // The second entry is a file that certainly exists while the tests run, so only the invented
    // path is dropped.
    QTest::newRow("missing recent file dropped")
        << ui("<recentfile>/no/such/file.bip</recentfile><recentfile>" PRISMEL_SOURCE_DIR "/CMakeLists.txt</recentfile>")
        << "recent_files" << PRISMEL_SOURCE_DIR "/CMakeLists.txt";
    QTest::newRow("unknown elements ignored")
        << misc("<future_thing a=\"1\"><deeper>text</deeper></future_thing><render_dpi>600</render_dpi><later/>")
        << "render_dpi" << "600";
    // An unknown element does not hide what is inside it; nesting depth is not checked.
    QTest::newRow("known element inside an unknown one")
        << misc("<group><render_dpi>72</render_dpi></group>") << "render_dpi" << "72";
    QTest::newRow("section at another depth, other root")
        << QByteArray("<other version=\"9\"><wrap><misc><render_dpi>96</render_dpi></misc></wrap></other>") << "render_dpi" << "96";
    QTest::newRow("last one wins") << misc("<render_dpi>1</render_dpi><render_dpi>2</render_dpi>") << "render_dpi" << "2";
    // 47 switches the field on and 46 does not, so it is not read as an ordinary true or false,
    // where both would give the same answer.
    QTest::newRow("experimental unlock") << misc("<experimental>47</experimental>") << "experimental" << "1";
    QTest::newRow("experimental other number") << misc("<experimental>46</experimental>") << "experimental" << "0";
    // Expected is whatever this machine reports, so the row holds on any number of cores.
    QTest::newRow("cores bounded") << misc("<cores_to_use>100000</cores_to_use>") << "cores_to_use"
                                   << QString::number(QThread::idealThreadCount());
    // Numbers serve as booleans too: 0 is off, and 2 is on and reads back as 1.
    QTest::newRow("retain_materials as number") << QByteArray("<r><import><retain_materials>0</retain_materials><adjust_camera>2</adjust_camera></import></r>")
                                                << "retain_materials/adjust_camera" << "0/1";
    // A plug-in without the attribute counts as enabled; "no" disables it.
    QTest::newRow("plugin TRUE, missing, false")
        << QByteArray("<r><plugins><plugin enabled=\"TRUE\">a</plugin><plugin>b</plugin><plugin enabled=\"no\">c</plugin></plugins></r>")
        << "plugin_enabled" << "a=1,b=1,c=0";
    // The real folder is known only at run time, so reader() replaces the placeholder in the
    // expected text.
    QTest::newRow("animation defaulted after a good load") << misc("") << "animation" << "<resources>/Animations";
}

// Turns the named field into text so that rows about different types can share one column.
// Booleans come out as "1" or "0". An unknown name returns a message that matches no expected
// value, so a mistyped row fails.
static QString probe(const PConfigurationContext &c, const QString &name)
{
    if (name == "show_advanced_materials") return QString::number(c.show_advanced_materials);
    if (name == "show_toolbar") return QString::number(c.show_toolbar);
    if (name == "default_width") return QString::number(c.default_width);
    if (name == "background_brightness") return QString::number(c.background_brightness);
    if (name == "ftpPort") return QString::number(c.ftpPort);
    if (name == "max_preview_time") return QString::number(c.max_preview_time);
    if (name == "library_size") return QStringLiteral("%1x%2").arg(c.library_size.width()).arg(c.library_size.height());
    // value() gives 0 where the list is too short, so a wrong length leads to a failed comparison
    // and not to an assertion.
    if (name == "texture_library_sizes")
        return QStringLiteral("%1,%2").arg(c.texture_library_sizes.value(0)).arg(c.texture_library_sizes.value(1));
    if (name == "material_folders") {
        QStringList out;
        for (const LibraryFolderEntry &e : c.material_folders)
            out << QStringLiteral("%1:%2:%3").arg(e.path).arg(e.readOnly).arg(e.isDefault);
        return out.join(';');
    }
    if (name == "recent_files") return c.recent_files.join(';');
    if (name == "render_dpi") return QString::number(c.render_dpi);
    if (name == "experimental") return QString::number(c.experimental);
    if (name == "cores_to_use") return QString::number(c.cores_to_use);
    if (name == "retain_materials/adjust_camera")
        return QStringLiteral("%1/%2").arg(c.retain_materials).arg(c.adjust_camera);
    if (name == "plugin_enabled") {
        QStringList out;
        // QMap iterates in key order, which makes the joined text predictable.
        for (auto it = c.plugin_enabled.cbegin(); it != c.plugin_enabled.cend(); ++it)
            out << QStringLiteral("%1=%2").arg(it.key()).arg(it.value());
        return out.join(',');
    }
    if (name == "animation") return c.animation;
    return QStringLiteral("no probe for ") + name;
}

void TestConfiguration::reader()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, probe);
    QFETCH(QString, expected);
    expected.replace("<resources>", resources());
    auto c = readText(text);
    QVERIFY(c);
    // The fetched column is a local variable also called probe and hides the function, hence the
    // leading colons.
    QCOMPARE(::probe(*c, probe), expected);
}

void TestConfiguration::truncatedFileKeepsDefaults()
{
    QByteArray whole;
    {
        PConfigurationContext c(4);
        c.setFlag(false);
        // default_width is written before the place of the cut and render_dpi after it, so one
        // value must survive and the other must not.
        c.default_width = 1234;
        c.render_dpi = 777;
        QVERIFY(c.save());
        whole = readAll(fileInResources());
    }
    // Cut inside the misc section: what came before stays, the rest keeps its defaults.
    const qsizetype cut = whole.indexOf("<render_dpi>") + 5;
    // The cut falls 5 characters into the tag, so the file ends in "<rend".
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("\".*prismel4\\.xml\" contains errors\\."));
    auto c = readText(whole.left(cut));
    QVERIFY(c);
    QCOMPARE(c->default_width, 1234);
    // The default, not the 777 that was saved, since that value lies behind the cut.
    QCOMPARE(c->render_dpi, 300);
    QCOMPARE(c->up_vector, 1);
    QVERIFY(c->animation.isEmpty()); // not defaulted after a broken file
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("contains errors\\."));
    // The cut file is still in place, so loading it again must report the failure to the caller
    // too.
    QVERIFY(!c->load());

    // An empty file, bytes that are no XML, and a closing tag that does not match. An empty file
    // counts as damaged, unlike a missing one, and each of the three still yields a record.
    for (const QByteArray &broken : {QByteArray(), QByteArray("\0\xff<<", 4), QByteArray("<a><misc><render_dpi>5</a>")}) {
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("contains errors\\."));
        QVERIFY(readText(broken));
    }
}

// The next save writes only what came before the error; the damaged file is copied aside
// first (numbered when a copy is there already), and the warning says where the error is.
void TestConfiguration::damagedFileIsKeptBeside()
{
    // The attribute without a value on the fifth line is the error the warning has to locate. The
    // width before it is read; the height after it is lost to the reader, which is why the
    // original is worth keeping.
    const QByteArray damaged = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                               "<prismel_configuration version=\"4.3.18\">\n"
                               "    <userinterface>\n"
                               "        <default_width>1234</default_width>\n"
                               "        <language attr=>de</language>\n"
                               "        <default_height>777</default_height>\n"
                               "    </userinterface>\n"
                               "</prismel_configuration>\n";
    const QString copy = fileInResources() + ".damaged";
    // The same damage is played twice. The second round finds ".damaged" taken and has to use
    // ".damaged.2" without overwriting the first copy.
    for (const QString &expected : {copy, copy + ".2"}) {
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression("\".*prismel4\\.xml\" contains errors\\. Line 5, column \\d+: .+"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("is kept as \"" + QRegularExpression::escape(expected) + "\""));
        {
            // Loading gives the first warning; the copy is made when save() is about to replace
            // the file.
            auto c = readText(damaged);
            QVERIFY(c);
            QCOMPARE(c->default_width, 1234);
            QVERIFY(c->save());
        }
        QCOMPARE(readAll(expected), damaged);
        // Shows that the save went through and the damaged text now exists only in the copies.
        QVERIFY(readAll(fileInResources()) != damaged);
    }
}

void TestConfiguration::pluginConfigBytes()
{
    QByteArray all;
    // All 256 byte values, among them nul, quotes, "<" and bytes that are not valid UTF-8, none of
    // which may be lost in the XML.
    for (int b = 0; b < 256; ++b)
        all.append(char(b));
    {
        PConfigurationContext c(4);
        c.setFlag(false);
        c.plugin_enabled["p"] = true;
        c.plugin_config["p"] = all + all;
        QVERIFY(c.save());
    }
    // Feeds the saved bytes back through readText, so writer and reader are tested as a pair.
    auto c = readText(readAll(fileInResources()));
    QCOMPARE(c->plugin_config.value("p"), all + all);

    // The older form: one character per byte, control bytes as character references where
    // the file has them; a plug-in without "config" keeps what it had.
    c = readText("<r><plugins><plugin enabled=\"true\" config=\"a&#233;&#xff;&#9;\">old</plugin></plugins></r>");
    // Each character becomes the byte with its number: "a" stays, 233 gives E9, xff gives FF and 9
    // gives a tab.
    QCOMPARE(c->plugin_config.value("old"), QByteArray("a\xe9\xff\t"));
}

void TestConfiguration::coresBounds_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("machine");
    QTest::addColumn<int>("expected");
    // The lower bound is 4, but the machine's count has the last word: 2 of 8 becomes 4, while 2
    // of 2 stays 2 and -5 of 3 becomes 3.
    QTest::newRow("2 of 8") << 2 << 8 << 4;
    QTest::newRow("2 of 2") << 2 << 2 << 2;
    QTest::newRow("16 of 8") << 16 << 8 << 8;
    QTest::newRow("6 of 8") << 6 << 8 << 6;
    QTest::newRow("4 of 8") << 4 << 8 << 4;
    QTest::newRow("0 of 8") << 0 << 8 << 4;
    QTest::newRow("-5 of 3") << -5 << 3 << 3;
}

void TestConfiguration::coresBounds()
{
    QFETCH(int, value);
    QFETCH(int, machine);
    QFETCH(int, expected);
    // The machine's count is passed in, so these results do not depend on where the test runs.
    QCOMPARE(PConfigurationContext::boundedCores(value, machine), expected);
}

void TestConfiguration::defaultFolderHelpers()
{
    QCOMPARE(defaultFolderOf({}), QString());
    // When several entries are marked as default, the first of them counts.
    QCOMPARE(defaultFolderOf({{"/a", false, false}, {"/b", false, true}, {"/c", false, true}}), QString("/b"));
    // With none marked, the first entry is used.
    QCOMPARE(defaultFolderOf({{"/a", false, false}, {"/b", false, false}}), QString("/a"));
    // A default entry with an empty path is passed over in favour of a usable one.
    QCOMPARE(defaultFolderOf({{"/a", false, false}, {"", false, true}}), QString("/a"));

    QList<LibraryFolderEntry> list = {{"/a", true, true}, {"/b", true, false}};
    // The chosen folder gets the default mark and loses its read-only flag; the former default
    // loses only the mark.
    PConfigurationContext::makeDefaultFolder(list, "/b");
    QCOMPARE(list, (QList<LibraryFolderEntry>{{"/a", true, false}, {"/b", false, true}}));
    // Paths are compared by case, so "/B" is a new folder: it is appended as writable and default,
    // and "/b" gives up the mark.
    PConfigurationContext::makeDefaultFolder(list, "/B");
    QCOMPARE(list, (QList<LibraryFolderEntry>{{"/a", true, false}, {"/b", false, false}, {"/B", false, true}}));
}

// Starts from a mix of unset, missing and usable folders. Unusable ones get a default below
// resources, usable ones stay, and the returned codes tell which defaults are not on disk.
void TestConfiguration::setDefaultFolders()
{
    PConfigurationContext c(4);
    c.setFlag(false);
    QTemporaryDir elsewhere;
    for (const char *name : {"Renderings", "Materials"})
        QVERIFY(QDir(resources()).mkdir(name));
    // "." does not count as a chosen folder and is replaced like an empty path.
    c.scene = ".";
    c.animation = elsewhere.path(); // usable: kept
    c.texture_folders = {{home.path() + "/gone", false, true}};
    c.environment_folders = {{elsewhere.path(), false, false}};

    const QList<int> codes = c.setDefaultFolders();
    // Three defaults were set whose folders do not exist: Scenes, Backplates and Textures.
    // Renderings and Materials were made above, so they are set without a code.
    QCOMPARE(codes, (QList<int>{4, 1, 2}));
    QCOMPARE(c.screenshot, resources() + "/Renderings");
    QCOMPARE(c.scene, resources() + "/Scenes");
    QCOMPARE(c.animation, elsewhere.path());
    QCOMPARE(c.backplate_folders, (QList<LibraryFolderEntry>{{resources() + "/Backplates", false, true}}));
    // The missing folder stays in the list, because it may only be unavailable for now, but it
    // hands the default mark to the new entry.
    QCOMPARE(c.texture_folders, (QList<LibraryFolderEntry>{{home.path() + "/gone", false, false},
                                                           {resources() + "/Textures", false, true}}));
    // The one usable folder is enough even though it is not marked as default.
    QCOMPARE(c.environment_folders.size(), 1);
    QCOMPARE(c.material_folders, (QList<LibraryFolderEntry>{{resources() + "/Materials", false, true}}));
    QVERIFY(!QFileInfo::exists(resources() + "/Scenes")); // nothing is created
    QVERIFY(!QFileInfo::exists(resources() + "/Backplates"));

    QDir(resources()).rmdir("Renderings");
    c.screenshot.clear();
    // With Renderings gone, its code 0 joins the list. The three folders set by the first call are
    // reported again, since they are still missing.
    QCOMPARE(c.setDefaultFolders(), (QList<int>{0, 4, 1, 2}));
}

void TestConfiguration::findInFolders()
{
    PConfigurationContext c(4);
    c.setFlag(false);
    QTemporaryDir a, b;
    QVERIFY(QDir(b.path()).mkpath("x/y/z"));
    QVERIFY(writeAll(b.filePath("x/y/z/Materials 2k.hdr"), "hdr"));
    // A link back up the tree must not make the search run forever.
    QVERIFY(QFile::link(a.path(), a.filePath("loop")));
    // The folder with the loop comes first, so the search has to get out of it before it reaches
    // the file.
    c.environment_folders = {{a.path(), false, false}, {b.path(), false, true}};
    // Only the file name is looked for; the old directory part does not matter. The match lies
    // three levels down.
    QCOMPARE(c.findInFolders("/old/place/Materials 2k.hdr"), b.filePath("x/y/z/Materials 2k.hdr"));
    // A file that is not found comes back as the path given, so the caller keeps its original
    // text.
    QCOMPARE(c.findInFolders("/old/none.hdr"), QString("/old/none.hdr"));

    QString name = "y";
    // The name goes in and the full path comes out through the same variable. Folders match as
    // well as files, since "y" is a folder here.
    QVERIFY(findFileRecursive(name, b.path()));
    QCOMPARE(name, b.filePath("x/y"));
    name = "absent";
    QVERIFY(!findFileRecursive(name, b.path()));
    // A failed search leaves the variable as it was.
    QCOMPARE(name, QString("absent"));
}

void TestConfiguration::failedSaveKeepsOldFile_data()
{
    QTest::addColumn<bool>("folderIsAFile");
    QTest::newRow("folder replaced by a file") << true;
    QTest::newRow("folder nobody may write") << false;
}

void TestConfiguration::failedSaveKeepsOldFile()
{
    QFETCH(bool, folderIsAFile);
    PConfigurationContext c(4);
    c.setFlag(false);
    const QString folder = home.path() + "/locked";
    // The row before may have left either a folder or a file under this name, and each of the two
    // calls removes only one kind.
    QDir(folder).removeRecursively();
    QFile::remove(folder);
    if (folderIsAFile) {
        QVERIFY(writeAll(folder, "a file, not a folder"));
        // A path that leads through a plain file cannot be opened by any user, so this row needs
        // no special rights.
        c.configuration_file = folder + "/prismel4.xml";
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Could not open \".*/locked/prismel4\\.xml\" for writing\\."));
        QVERIFY(!c.save());
        QCOMPARE(readAll(folder), QByteArray("a file, not a folder"));
        return;
    }
    QVERIFY(QDir().mkpath(folder));
    c.configuration_file = folder + "/prismel4.xml";
    QVERIFY(writeAll(c.configuration_file, "old contents"));
    if (!makeUnwritable(folder)) {
        // Locking may have worked in part before it failed, so it is undone before the test is
        // skipped.
        makeWritable(folder);
        QSKIP("this file system offers no folder that cannot be written");
    }
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Could not open \".*prismel4\\.xml\" for writing\\."));
    // The result is only kept here and checked after the folder is unlocked: a failed check
    // returns at once and would leave a folder that the temporary home cannot remove.
    const bool saved = c.save();
    makeWritable(folder);
    QVERIFY(!saved);
    // The folder is locked, not the file in it. A save that opened the old file in place would
    // succeed and destroy its contents, and the test would catch that.
    QCOMPARE(readAll(c.configuration_file), QByteArray("old contents"));
    // A temporary file left beside the configuration would show up in this list.
    QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{"prismel4.xml"});
}

// A credential store played by the test: one that keeps, one that fails, or none at all.
class TestStore : public PCredentialStore::Backend
{
public:
    // Decides how writes are answered. NoStore applies to reads as well, while Failed still lets
    // reads look through entries.
    PCredentialStore::Status writeStatus = PCredentialStore::Ok;
    QMap<QString, QString> entries;
    // Counts refused attempts too, so a test can wait until the store has been asked.
    int writes = 0;

    // Answers before it returns. The tests wait for the record all the same, because the answer
    // may reach it later.
    void read(const QString &, const QString &key, PCredentialStore::ReadDone done) override
    {
        if (writeStatus == PCredentialStore::NoStore)
            done(PCredentialStore::NoStore, {}, QStringLiteral("none"));
        else if (entries.contains(key))
            done(PCredentialStore::Ok, entries.value(key), {});
        else
            done(PCredentialStore::NotFound, {}, {});
    }
    // An empty secret removes the entry; there is no separate call for that. A refused write
    // changes no entry but is still counted.
    void write(const QString &, const QString &key, const QString &secret, PCredentialStore::WriteDone done) override
    {
        ++writes;
        // Both branches are cast to void because remove() and insert() return different types,
        // which the conditional operator would not accept.
        if (writeStatus == PCredentialStore::Ok)
            secret.isEmpty() ? void(entries.remove(key)) : void(entries.insert(key, secret));
        done(writeStatus, writeStatus == PCredentialStore::Ok ? QString() : QStringLiteral("refused"));
    }
};

void TestConfiguration::passwordsNeverInFile()
{
    TestStore store;
    PCredentialStore::setBackend(&store);
    // Runs on every way out, a failed check included, and before the local store is destroyed, so
    // no later test meets a backend that is gone.
    auto restore = qScopeGuard([] { PCredentialStore::setBackend(nullptr); });

    // A typed password goes to the store; the file only says where it is.
    {
        PConfigurationContext c(4);
        c.setFlag(false);
        c.ftpPassword = "typed-s3cret";
        QVERIFY(c.save());
        // The wait stays inside the block, while the record that hands over the password is still
        // alive.
        QTRY_COMPARE_WITH_TIMEOUT(store.entries.size(), 1, 10000);
    }
    const QByteArray saved = readAll(fileInResources());
    QVERIFY(!saved.contains("s3cret"));
    QVERIFY(saved.contains("<ftpPassword stored=\"keychain\"/>"));
    PConfigurationContext again(4);
    again.setFlag(false);
    // The file holds only the marker, so the record has to ask the store and receives the password
    // some time after construction.
    QTRY_VERIFY_WITH_TIMEOUT(!again.passwordsPending(), 10000);
    QCOMPARE(again.ftpPassword, QString("typed-s3cret"));
}

// An older file with both passwords in the clear: read, and written back as they were until a
// store has taken them. With a store that keeps them they leave the file at the next save;
// with a store that fails, or none, nothing is lost, and the window hears it once.
void TestConfiguration::plainPasswordStaysUntilAStoreTookIt_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("taken");
    QTest::newRow("store keeps it") << int(PCredentialStore::Ok) << true;
    QTest::newRow("store fails") << int(PCredentialStore::Failed) << false;
    QTest::newRow("no store") << int(PCredentialStore::NoStore) << false;
}

void TestConfiguration::plainPasswordStaysUntilAStoreTookIt()
{
    QFETCH(int, status);
    QFETCH(bool, taken);
    TestStore store;
    store.writeStatus = PCredentialStore::Status(status);
    PCredentialStore::setBackend(&store);
    auto restore = qScopeGuard([] { PCredentialStore::setBackend(nullptr); });
    // Only a failing store is expected to log a warning. Having no store is a normal state, and
    // expecting a message there would fail the test.
    if (!taken && status == PCredentialStore::Failed)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("credential store failed"));

    auto c = readText("<r><misc><ftpPassword>ftp-s3cret</ftpPassword></misc>"
                      "<network><proxy_password>proxy-s3cret</proxy_password></network></r>");
    QCOMPARE(c->ftpPassword, QString("ftp-s3cret"));
    QCOMPARE(c->proxy_password, QString("proxy-s3cret"));
    // Set up before the first save, so that no signal is missed.
    QSignalSpy cannotKeep(c.get(), &PConfigurationContext::passwordsCannotBeKept);
    // As an older version left it: readable by everyone.
    const QFileDevice::Permissions everyone = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;
    const QFileDevice::Permissions ownerOnly = QFile::ReadOwner | QFile::WriteOwner;
    const auto permissions = [this] {
        // Qt also reports what the current user may do, in separate bits that depend on who runs
        // the test; without them only the owner, group and other bits are compared.
        return QFile::permissions(fileInResources()) & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser);
    };
    QVERIFY(QFile::setPermissions(fileInResources(), everyone));

    // The first save cannot know yet what the store will answer: both stay in the file, which
    // only its owner may read now.
    QVERIFY(c->save());
    QByteArray saved = readAll(fileInResources());
    QVERIFY(saved.contains("<ftpPassword>ftp-s3cret</ftpPassword>"));
    QVERIFY(saved.contains("<proxy_password>proxy-s3cret</proxy_password>"));
    QCOMPARE(permissions(), ownerOnly);
    // Where the store does not take the passwords this is false from the start and the line
    // returns at once, so it does not show that an answer has come.
    QTRY_COMPARE_WITH_TIMEOUT(c->plainPasswordsMoved(), taken, 10000);
    // Waits until both passwords were offered to the store, so that the second save happens after
    // the attempts and not before them.
    if (status != PCredentialStore::NoStore)
        QTRY_VERIFY_WITH_TIMEOUT(store.writes >= 2, 10000);

    QVERIFY(c->save());
    saved = readAll(fileInResources());
    // Now the answer is known: the plain text leaves the file if the store took the passwords, and
    // stays otherwise, so at least one place holds them throughout.
    QCOMPARE(saved.contains("s3cret"), !taken);
    if (taken) {
        QVERIFY(saved.contains("<ftpPassword stored=\"keychain\"/>"));
        QCOMPARE(store.entries.size(), 2);
    } else {
        QVERIFY(saved.contains("<ftpPassword>ftp-s3cret</ftpPassword>"));
    }
    QCOMPARE(permissions(), ownerOnly);
    // One signal in all, although two passwords were refused and the record was saved twice.
    QCOMPARE(cannotKeep.size(), taken ? 0 : 1);

    // The next run has both passwords either way.
    c.reset();
    PConfigurationContext again(4);
    again.setFlag(false);
    QTRY_VERIFY_WITH_TIMEOUT(!again.passwordsPending(), 10000);
    // With a working store they come from there, otherwise from the plain text still in the file.
    QCOMPARE(again.ftpPassword, QString("ftp-s3cret"));
    QCOMPARE(again.proxy_password, QString("proxy-s3cret"));
}

// Without a store a newly typed password is not written in the clear: it lives for this run,
// and the window hears it once however often the configuration is saved.
void TestConfiguration::typedPasswordWithoutStoreIsNotWritten()
{
    TestStore store;
    store.writeStatus = PCredentialStore::NoStore;
    PCredentialStore::setBackend(&store);
    auto restore = qScopeGuard([] { PCredentialStore::setBackend(nullptr); });
    PConfigurationContext c(4);
    c.setFlag(false);
    QSignalSpy cannotKeep(&c, &PConfigurationContext::passwordsCannotBeKept);
    c.ftpPassword = "typed-s3cret";
    QVERIFY(c.save());
    // The second save has to be as silent as the file: it must neither write the password nor
    // raise the signal again.
    QVERIFY(c.save());
    QVERIFY(!readAll(fileInResources()).contains("s3cret"));
    // The refusal must not clear the field, or the password just typed could not be used in this
    // run either.
    QCOMPARE(c.ftpPassword, QString("typed-s3cret"));
    QCOMPARE(cannotKeep.size(), 1);
}

void TestConfiguration::enginePreferencesFromConfiguration()
{
    PConfigurationContext c(4);
    c.setFlag(false);
    c.screenshot = "/shots ü";
    c.scene = "/scenes";
    c.startup_hdr = "studio.hdr";
    c.network_master = "master:1";
    c.screenshot_number = 12;
    c.pause_after_seconds = 30;
    c.aggressive_scheduler = 8;
    c.render_threads = 3;
    c.default_width = 1024;
    c.default_height = 576;
    // No file was loaded, so this first call builds the engine's record from the fields set above.
    orvRT_preferences *p = c.enginePreferences();
    QVERIFY(p);
    QCOMPARE(c.enginePreferences(), p); // built once
    QCOMPARE(QString::fromUtf8(p->screenshotsfolder), QString("/shots ü"));
    QCOMPARE(QByteArray(p->bipfilesfolder), QByteArray("/scenes"));
    QCOMPARE(QByteArray(p->texturesfolder), QByteArray("."));
    // The backplate list of a fresh record is empty, and the engine gets "." rather than a null or
    // empty path.
    QCOMPARE(QByteArray(p->backplatesfolder), QByteArray("."));
    QCOMPARE(QByteArray(p->startuphdr), QByteArray("studio.hdr"));
    QCOMPARE(QByteArray(p->networkmaster), QByteArray("master:1"));
    QVERIFY(p->realtimeservers == nullptr);
    QCOMPARE(p->screenshotnumber, 12);
    QCOMPARE(p->pauseafterseconds.load(), 30);
    QCOMPARE(p->renderthreads, 3);
    QCOMPARE(p->width, 1024);
    QCOMPARE(p->height, 576);
    QCOMPARE(QString::fromUtf8(p->xml_path), c.resources_folder);
    QCOMPARE(QString::fromUtf8(p->fallback_path), c.program_folder);
    QCOMPARE(QByteArray(p->program_file), QFileInfo(QCoreApplication::applicationFilePath()).fileName().toUtf8());
    QVERIFY(!p->loaded);
    // Later changes of the record do not reach it.
    c.render_threads = 9;
    // The engine's record is a copy made at the first call, so 3 stays although the field is now
    // 9. A changed setting reaches the engine only through a newly built record.
    QCOMPARE(c.enginePreferences()->renderthreads, 3);

    // With a file found, the record is built during construction.
    QVERIFY(c.save());
    PConfigurationContext withFile(4);
    withFile.setFlag(false);
    QVERIFY(withFile.engine_preferences != nullptr);
    // The saved file holds 9, so a new record passes on the later value.
    QCOMPARE(withFile.engine_preferences->renderthreads, 9);
}

void TestConfiguration::colourGamma()
{
    // The gamma switch belongs to PColorDialog as a whole, and loading a configuration sets it; no
    // dialog is needed to see the effect.
    auto c = readText("<r><misc><color_gamma_correction>false</color_gamma_correction></misc></r>");
    QVERIFY(!PColorDialog::gammaCorrection());
    c = readText("<r><misc><color_gamma_correction>true</color_gamma_correction></misc></r>");
    // The second record is built before the assignment destroys the first, so this also shows that
    // ending a record does not change the switch.
    QVERIFY(PColorDialog::gammaCorrection());

    PColorDialog dialog;
    dialog.setDisplayGamma(1.8f);
    QCOMPARE(dialog.displayGamma(), 1.8f);
    // The inverse is kept in step with the gamma: for 1.8 it is about 0.556.
    QCOMPARE(dialog.inverseDisplayGamma(), 1.0f / 1.8f);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("not a positive number"));
    // Zero has no inverse. The call is refused with a warning and the earlier 1.8 stays in force.
    dialog.setDisplayGamma(0.0f);
    QCOMPARE(dialog.displayGamma(), 1.8f);
}

QTEST_MAIN(TestConfiguration)
#include "test_configuration.moc"
