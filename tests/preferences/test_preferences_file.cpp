// The flat "prismel.xml" of the render layer: what the scanner reads (and where it stops),
// what the writer writes and refuses, where the file is looked for and written back to.
#include "engine/orvRT_preferences.h"

#include <orv/message.h>

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

namespace {

// Collects the engine's warnings and information messages.
struct RecordedMessages : orvMessages {
    QStringList warnings, infos;
    void vnote(const char*) override {}
    void note(const char*) override {}
    void important(const char*) override {}
    void info(const char* t) override { infos << QString::fromUtf8(t); }
    void warning(const char* t) override { warnings << QString::fromUtf8(t); }
    // Errors go into the same list as warnings, so a test that compares the whole list of warnings
    // also fails on an error it did not expect.
    void error(const char* t) override { warnings << QString::fromUtf8(t); }
    void critical(const char*) override {}
    void fatal(const char*) override {}
    void debug(const char*) override {}
    void progress(const char*) override {}
};

// A file that cannot be opened gives an empty array, just as an empty file does. read() uses this
// to check that no damaged copy exists; where the difference matters, tests ask QFile::exists().
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Opening for writing truncates what was there. The byte count is compared so that a short write
// fails the test here; empty content passes as 0 == 0.
bool writeAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

QString text(const char* s)
{
    return s ? QString::fromUtf8(s) : QStringLiteral("<none>");
}

// A field's value as text, for the tables.
QString probe(const orvRT_preferences& p, const QString& name)
{
    if (name == "screenshotsfolder") return text(p.screenshotsfolder);
    if (name == "texturesfolder") return text(p.texturesfolder);
    if (name == "startuphdr") return text(p.startuphdr);
    if (name == "screenshotnumber") return QString::number(p.screenshotnumber);
    if (name == "renderthreads") return QString::number(p.renderthreads);
    if (name == "width") return QString::number(p.width);
    if (name == "height") return QString::number(p.height);
    if (name == "pauseafterseconds") return QString::number(p.pauseafterseconds);
    if (name == "experimental") return QString::number(p.experimental);
    // A table row naming a field without a branch above gets this text, which matches no expected
    // value, so the row fails and its message names the field.
    return "no probe for " + name;
}

}  // namespace

// Qt Test calls initTestCase() once, then init() and cleanup() around each test function and,
// where a _data function supplies a table, around each row. No row can therefore rely on files or
// messages left by another.
class TestPreferencesFile : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void defaults();
    void read_data();
    void read();
    void missingFile();
    void fileWithoutPreferences_data();
    void fileWithoutPreferences();
    void firstLineOnlyIsKeptAside();
    void write_data();
    void write();
    void writeRefusesWhatTheFormatCannotCarry();
    void writeBeforeReadOrWithoutFolder();
    void roundTrip();
    void lookupOrderAndWriteBack();
    void failedWriteKeepsOldFile();

private:
    QTemporaryDir dir;
    // Has to outlive the preferences objects made from it, since they borrow its characters
    // instead of copying them. init() reassigns it only between tests, when the objects local to a
    // test are gone.
    QByteArray folder;
    // Registered with the engine by address, so it must stay alive for as long as messages can
    // arrive; hence a member and not a local of initTestCase().
    RecordedMessages messages;
};

void TestPreferencesFile::initTestCase()
{
    // Moves the user scope of QSettings into the temporary directory, so that
    // lookupOrderAndWriteBack() neither reads nor changes the real user's settings. It is set
    // before the first QSettings object is made here.
    qputenv("XDG_CONFIG_HOME", (dir.path() + "/config").toUtf8());
    // The variable takes precedence over the constructor's folder, so a value inherited from the
    // shell would send the tests to some other preferences file.
    qunsetenv("PRISMEL");
    orv_register_messages_class(&messages);
}

void TestPreferencesFile::init()
{
    // The folder is emptied before each row, because a prismel.xml or a ".damaged" copy from an
    // earlier row would change what the next one reads and reports.
    QDir(dir.path() + "/home").removeRecursively();
    QDir().mkpath(dir.path() + "/home");
    folder = (dir.path() + "/home").toUtf8();
    messages.warnings.clear();
    messages.infos.clear();
}

void TestPreferencesFile::cleanup()
{
    // A failed check returns from the test function at once and skips its own qunsetenv().
    // Clearing the variable here keeps one failure from spreading to later tests.
    qunsetenv("PRISMEL");
}

void TestPreferencesFile::defaults()
{
    // Only the constructor runs here. The values checked below are what the other tests expect for
    // a setting its file does not hold, such as width 800 and height 450.
    orvRT_preferences p(folder.constData());
    QCOMPARE(QByteArray(p.screenshotsfolder), QByteArray("."));
    QCOMPARE(QByteArray(p.materiallibrariesfolder), QByteArray("."));
    QVERIFY(!p.startuphdr && !p.networkmaster && !p.realtimeservers && !p.program_file && !p.loaded_path);
    QCOMPARE(p.screenshotnumber, 1);
    QCOMPARE(p.aggressivescheduler, 64);
    QCOMPARE(p.width, 800);
    QCOMPARE(p.height, 450);
    QCOMPARE(p.xml_path, folder.constData());  // borrowed
    QCOMPARE(p.fallback_path, folder.constData());
    // The flag turns true in read(), and write() refuses to work before that; see
    // writeBeforeReadOrWithoutFolder().
    QVERIFY(!p.loaded);
}

// Each row gives a file's bytes, one field to look at and its expected text. The warning column
// holds only the scanner's own message; the one about a damaged file is put together in read()
// from the kept flag.
void TestPreferencesFile::read_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("warning");  // empty: none
    // A written file cut short (it begins as the program writes it, but holds none of the
    // settings every written file holds) or one with a broken element is damaged: read as far
    // as it goes, and kept aside. A hand-written file of a few settings is read as it is.
    QTest::addColumn<bool>("kept");

    const QByteArray two = "<screenshotnumber>12</screenshotnumber>\n<width>1024</width>\n";
    QTest::newRow("two lines") << two << "screenshotnumber" << "12" << "" << false;
    QTest::newRow("two lines, other fields default") << two << "height" << "450" << "" << false;
    // The file starts with the element a written file starts with and holds nothing more, so its
    // value is read whole, yet it counts as cut short: no scanner warning, but kept is true.
    QTest::newRow("blanks kept") << QByteArray("<screenshotsfolder>  /a b  </screenshotsfolder>") << "screenshotsfolder"
                                 << "  /a b  " << "" << true;
    QTest::newRow("text between elements ignored")
        << QByteArray("junk <width>5</width> more junk\n<height>6</height>") << "height" << "6" << "" << false;
    // The scanner has no notion of a declaration. It takes everything between the angle brackets
    // as a tag name, finds no matching closing tag and stops, so the width after it is not read
    // and stays 800.
    QTest::newRow("declaration at the start")
        << QByteArray("<?xml version=\"1.0\"?>\n<width>1024</width>\n") << "width" << "800"
        << "Incorrect use of XML token \"?xml version=\"1.0\"?\"\n" << true;
    // A value ends at the next "<", and what follows must be the closing tag of the same name.
    // Here "<height>" stands where "</width>" is needed, so reading stops and height keeps its
    // default of 450.
    QTest::newRow("nested element") << QByteArray("<width><height>5</height></width><screenshotnumber>3</screenshotnumber>")
                                    << "height" << "450" << "Incorrect use of XML token \"width\"\n" << true;
    // Elements take effect one at a time: width is already stored as 640 when "</hieght>" fails to
    // match "height". Only the broken element and what follows it are lost.
    QTest::newRow("values before a broken element stay")
        << QByteArray("<width>640</width><height>480</hieght><screenshotnumber>3</screenshotnumber>") << "width"
        << "640" << "Incorrect use of XML token \"height\"\n" << true;
    // In this row and the next two the digits 640 are present but width stays 800: a value is
    // stored only once its full closing tag has been matched.
    QTest::newRow("empty closing tag") << QByteArray("<width>640</>") << "width" << "800"
                                       << "Incorrect use of XML token \"width\"\n" << true;
    QTest::newRow("end inside a value") << QByteArray("<width>640") << "width" << "800"
                                        << "Incorrect use of XML token \"width\"\n" << true;
    QTest::newRow("end inside the closing tag") << QByteArray("<width>640</wid") << "width" << "800"
                                                << "Incorrect use of XML token \"width\"\n" << true;
    // A negative count becomes 0, whereas screenshotnumber keeps its sign, as roundTrip() shows
    // with -5.
    QTest::newRow("negative renderthreads") << QByteArray("<renderthreads>-4</renderthreads>") << "renderthreads"
                                            << "0" << "" << false;
    // The same element may occur twice. The second holds no number and leaves the 6 of the first
    // in place, unlike width, where text without digits gives 0.
    QTest::newRow("renderthreads without a number keeps the value")
        << QByteArray("<renderthreads>6</renderthreads><renderthreads>many</renderthreads>") << "renderthreads" << "6"
        << "" << false;
    // Leading blanks and a plus sign are accepted and the number ends at the first character that
    // is not a digit, so "  +30s" gives 30.
    QTest::newRow("integer with sign and blanks") << QByteArray("<pauseafterseconds>  +30s</pauseafterseconds>")
                                                  << "pauseafterseconds" << "30" << "" << false;
    // The result is 0 and not the default 800: an element that is present always sets width, even
    // when there is no number in it.
    QTest::newRow("integer without digits") << QByteArray("<width>wide</width>") << "width" << "0" << "" << false;
    // An unknown name in a well-formed element is only reported. It does not stop the scan, and
    // the file does not count as damaged.
    QTest::newRow("unknown token, reading goes on")
        << QByteArray("<colour>red</colour><height>9</height>") << "height" << "9"
        << "Unknown token \"colour\" in prismel.xml\n" << false;
    QTest::newRow("case matters") << QByteArray("<Width>9</Width>") << "width" << "800"
                                  << "Unknown token \"Width\" in prismel.xml\n" << false;
    // Of 3000 characters the first 2040 are kept, without a warning, and the file is not taken as
    // damaged. The next row pins the boundary: exactly 2040 pass unchanged.
    QTest::newRow("long value cut to 2040") << "<startuphdr>" + QByteArray(3000, 'v') + "</startuphdr>" << "startuphdr"
                                            << QString(2040, 'v') << "" << false;
    QTest::newRow("value of exactly 2040") << "<startuphdr>" + QByteArray(2040, 'w') + "</startuphdr>"
                                           << "startuphdr" << QString(2040, 'w') << "" << false;
    // The name is cut to 1000 characters in the message, but all 1200 are consumed in both tags.
    // Otherwise the rest of the name would upset the scan and the width after it would not be read
    // as 7.
    QTest::newRow("long tag cut to 1000")
        << "<" + QByteArray(1200, 't') + ">x</" + QByteArray(1200, 't') + "><width>7</width>" << "width" << "7"
        << "Unknown token \"" + QString(1000, 't') + "\" in prismel.xml\n" << false;
    QTest::newRow("experimental number") << QByteArray("<experimental>47</experimental>") << "experimental" << "47" << "" << false;
}

void TestPreferencesFile::read()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, field);
    QFETCH(QString, expected);
    QFETCH(QString, warning);
    QFETCH(bool, kept);
    QVERIFY(writeAll(folder + "/prismel.xml", file));
    orvRT_preferences p(folder.constData());
    // read() returns true for every row, the damaged files included. False is for a file that
    // could not be opened, as in missingFile().
    QVERIFY(p.read());
    QVERIFY(p.loaded);
    QCOMPARE(probe(p, field), expected);
    QStringList expectedWarnings = warning.isEmpty() ? QStringList() : QStringList{warning};
    // The scanner's warning comes first and the damage warning second. Its reason follows from the
    // row: "nested element" has an "Incorrect use" warning and gives "an element is broken", while
    // "blanks kept" has none and gives "it ends before its settings".
    if (kept)
        expectedWarnings << "Preferences file \"" + folder + "/prismel.xml\" is damaged ("
                                + (warning.startsWith("Incorrect use") ? "an element is broken" : "it ends before its settings")
                                + "); it is kept as \"" + folder
                                + "/prismel.xml.damaged\", and what it holds is used with the defaults for the rest\n";
    QCOMPARE(messages.warnings, expectedWarnings);
    // The copy must hold the original bytes exactly. For a row that keeps nothing, the empty array
    // stands for a copy that does not exist.
    QCOMPARE(readAll(folder + "/prismel.xml.damaged"), kept ? file : QByteArray());
    QFile::remove(folder + "/prismel.xml.damaged");
    QCOMPARE(messages.infos, QStringList{"Ok. Read preferences from \"prismel.xml\"\n"});
    QCOMPARE(QByteArray(p.loaded_path), folder + "/prismel.xml");
}

void TestPreferencesFile::missingFile()
{
    orvRT_preferences p(folder.constData());
    QVERIFY(!p.read());
    // loaded is set although read() failed. That is what lets the write below create the first
    // file from the defaults.
    QVERIFY(p.loaded);
    QCOMPARE(messages.warnings, QStringList{"Cannot open preferences file \"prismel.xml\"\n"});
    // A later write creates the file in the folder.
    QVERIFY(p.write());
    QVERIFY(QFile::exists(folder + "/prismel.xml"));

    // A folder far longer than any fixed buffer: refused by the system, not overrun.
    const QByteArray deep = folder + "/" + QByteArray(5000, 'd');
    // A name of 5000 characters is beyond what Linux accepts for a path or for one of its
    // components, so opening fails in the system call, for reading and for writing.
    orvRT_preferences q(deep.constData());
    QVERIFY(!q.read());
    QVERIFY(!q.write());
}

void TestPreferencesFile::fileWithoutPreferences_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("zeroed") << QByteArray(4096, '\0');
    QTest::newRow("garbage") << QByteArray("\x89PNG\r\n\x1a\n not preferences at all \xff\xfe");
}

// A file without a single element is read, keeps the defaults and says so, naming it.
void TestPreferencesFile::fileWithoutPreferences()
{
    QFETCH(QByteArray, content);
    QVERIFY(writeAll(folder + "/prismel.xml", content));
    orvRT_preferences p(folder.constData());
    const int defaultWidth = p.width;
    QVERIFY(p.read());
    QCOMPARE(p.width, defaultWidth);
    // Only this message is counted, so other warnings about the same content do not matter; it has
    // to appear exactly once and give the full path.
    const QStringList said = messages.warnings.filter("holds no preferences");
    QCOMPARE(said.size(), 1);
    QVERIFY2(said.first().contains(folder + "/prismel.xml\""), qPrintable(said.first()));
}

// The file cut after its first line (all it holds is read, every setting but one is
// gone): kept aside with one warning, and told once only, however often it is read; the
// next write puts a whole file in its place and the copy stays.
void TestPreferencesFile::firstLineOnlyIsKeptAside()
{
    const QByteArray whole = "<screenshotsfolder>/shots</screenshotsfolder>\n<screenshotnumber>7</screenshotnumber>\n"
                             "<pauseafterseconds>0</pauseafterseconds>\n<aggressivescheduler>64</aggressivescheduler>\n"
                             "<width>1024</width>\n<height>576</height>\n";
    // The + 1 keeps the line break, so this is the complete first element and its newline. Nothing
    // in it is malformed; only the missing settings give the cut away.
    const QByteArray firstLine = whole.left(whole.indexOf('\n') + 1);
    const QString path = folder + "/prismel.xml";
    QVERIFY(writeAll(path, firstLine));
    // Each round uses a new object, as two program starts would. The messages are not cleared in
    // between, so a count of 1 after the second round proves that the second read stayed silent.
    for (int start = 0; start < 2; ++start) {
        orvRT_preferences p(folder.constData());
        QVERIFY(p.read());
        QCOMPARE(QByteArray(p.screenshotsfolder), QByteArray("/shots"));
        QCOMPARE(p.width, 800);
        const QStringList told = messages.warnings.filter("is damaged (it ends before its settings)");
        QCOMPARE(told.size(), 1);
        QVERIFY2(told.first().contains("kept as \"" + path + ".damaged\""), qPrintable(told.first()));
    }
    QCOMPARE(readAll(path + ".damaged"), firstLine);
    // Reading the same cut file again must not pile up numbered copies.
    QVERIFY(!QFile::exists(path + ".damaged.2"));

    orvRT_preferences p(folder.constData());
    QVERIFY(p.read());
    // The width of 1024 was lost with the cut, so the file now written holds the default 800. It
    // is complete again, which is why the last read below gives no warning at all.
    QVERIFY(p.write());
    QVERIFY(readAll(path).contains("<width>800</width>"));
    QCOMPARE(readAll(path + ".damaged"), firstLine);
    messages.warnings.clear();
    orvRT_preferences again(folder.constData());
    QVERIFY(again.read());
    QCOMPARE(messages.warnings, QStringList());
}

// The expected bytes are the whole file, so the order of the elements and the line break after
// each are fixed here too. Settings that are unset, such as a null startuphdr or 0 renderthreads,
// leave no element behind.
void TestPreferencesFile::write_data()
{
    QTest::addColumn<int>("renderthreads");
    QTest::addColumn<bool>("withTexts");
    QTest::addColumn<QByteArray>("expected");
    const QByteArray folders =
        "<screenshotsfolder>.</screenshotsfolder>\n<backplatesfolder>.</backplatesfolder>\n"
        "<texturesfolder>.</texturesfolder>\n<environmentimagesfolder>.</environmentimagesfolder>\n"
        "<bipfilesfolder>.</bipfilesfolder>\n<materiallibrariesfolder>.</materiallibrariesfolder>\n";
    const QByteArray numbers = "<screenshotnumber>1</screenshotnumber>\n<pauseafterseconds>0</pauseafterseconds>\n"
                               "<aggressivescheduler>64</aggressivescheduler>\n";
    const QByteArray size = "<width>800</width>\n<height>450</height>\n";
    QTest::newRow("defaults") << 0 << false << folders + numbers + size;
    QTest::newRow("negative threads not written") << -2 << false << folders + numbers + size;
    // The optional elements have fixed places among the others: realtimeservers after the folders,
    // renderthreads between the scheduler and the size, the rest at the end. The 3000 characters
    // are written whole although the reader would keep only 2040 of them.
    QTest::newRow("every element")
        << 8 << true
        << folders + "<realtimeservers>rt1 rt2</realtimeservers>\n" + numbers + "<renderthreads>8</renderthreads>\n" +
               size + "<startuphdr>" + QByteArray(3000, 's') + "</startuphdr>\n<experimental>47</experimental>\n"
                   "<networkmaster>master &amp; co</networkmaster>\n";
}

void TestPreferencesFile::write()
{
    QFETCH(int, renderthreads);
    QFETCH(bool, withTexts);
    QFETCH(QByteArray, expected);
    orvRT_preferences p(folder.constData());
    // There is no file yet and the call returns false, but it has to come first: write() refuses
    // an object that was never read.
    p.read();
    p.renderthreads = renderthreads;
    if (withTexts) {
        p.set_value("realtimeservers", "rt1 rt2");
        p.startuphdr = strdup(QByteArray(3000, 's').constData());  // long values go out whole
        p.set_value("networkmaster", "master &amp; co");           // no escaping either way
        p.experimental = orvRT_experimental_unlock_number();
    }
    QVERIFY(p.write());
    QCOMPARE(readAll(folder + "/prismel.xml"), expected);
}

void TestPreferencesFile::writeRefusesWhatTheFormatCannotCarry()
{
    orvRT_preferences p(folder.constData());
    p.read();
    // Drops the warning about the missing file, so that the count of 3 below covers just the three
    // refused values.
    messages.warnings.clear();
    // The reader ends a value at "<", so "/a</b" would come back as a broken element and cost the
    // settings after it as well.
    p.set_value("texturesfolder", "/a</b");
    p.set_value("startuphdr", "two\nlines");
    p.set_value("networkmaster", "carriage\rreturn");
    p.experimental = 12;  // not the unlock number: not written
    // A refused value does not fail the write. Its element is left out and the others are still
    // written, as the check for backplatesfolder shows.
    QVERIFY(p.write());
    const QByteArray written = readAll(folder + "/prismel.xml");
    QVERIFY(!written.contains("texturesfolder"));
    QVERIFY(!written.contains("startuphdr"));
    QVERIFY(!written.contains("networkmaster"));
    QVERIFY(!written.contains("experimental"));
    QVERIFY(written.contains("<backplatesfolder>.</backplatesfolder>\n"));
    QCOMPARE(messages.warnings.size(), 3);
    QVERIFY(messages.warnings[0].contains("\"texturesfolder\""));
}

void TestPreferencesFile::writeBeforeReadOrWithoutFolder()
{
    orvRT_preferences p(folder.constData());
    // Without this refusal, an object holding only defaults could replace a user's settings that
    // were never loaded.
    QVERIFY(!p.write());
    QCOMPARE(messages.warnings, QStringList{"Preferences has not been loaded\n"});
    QVERIFY(!QFile::exists(folder + "/prismel.xml"));

    messages.warnings.clear();
    // With no variable, no stored setting and a null argument there is no folder to use, so both
    // calls fail instead of falling back to the current directory.
    orvRT_preferences none(nullptr);
    QVERIFY(!none.read());
    QVERIFY(!none.write());
    QCOMPARE(messages.warnings.last(), QString("Missing xml_path!\n"));
}

void TestPreferencesFile::roundTrip()
{
    orvRT_preferences a(folder.constData());
    a.read();
    // The trailing blank and the accented letter below must survive unchanged: texts are neither
    // trimmed nor converted on their way through the file.
    a.set_value("screenshotsfolder", "/shots with blanks ");
    a.set_value("bipfilesfolder", "/scènes");
    a.set_value("screenshotnumber", "-5");
    a.set_value("renderthreads", "12");
    a.set_value("pauseafterseconds", "300");
    a.set_value("startuphdr", "studio.hdr");
    QVERIFY(a.write());
    const QByteArray first = readAll(folder + "/prismel.xml");

    orvRT_preferences b(folder.constData());
    QVERIFY(b.read());
    QCOMPARE(QByteArray(b.screenshotsfolder), QByteArray("/shots with blanks "));
    QCOMPARE(QByteArray(b.bipfilesfolder), QByteArray("/scènes"));
    QCOMPARE(b.screenshotnumber, -5);
    QCOMPARE(b.renderthreads, 12);
    // Read with load() because QCOMPARE needs both sides to be of the same type, and the field is
    // not a plain int.
    QCOMPARE(b.pauseafterseconds.load(), 300);
    QVERIFY(b.write());
    // Writing what was read gives the same bytes, so repeated loading and saving cannot make the
    // settings drift.
    QCOMPARE(readAll(folder + "/prismel.xml"), first);
}

void TestPreferencesFile::lookupOrderAndWriteBack()
{
    const QByteArray env = folder + "/env", fallback = folder + "/program";
    QDir().mkpath(env);
    QDir().mkpath(fallback);
    QVERIFY(writeAll(env + "/prismel.xml", "<width>1</width>"));
    QVERIFY(writeAll(fallback + "/prismel.xml", "<width>2</width>"));

    // From here both folders hold a file with a different width, so the width read tells which one
    // was used: 1 for the variable's folder, 2 for the constructor's.
    qputenv("PRISMEL", env);
    {
        orvRT_preferences p(fallback.constData());
        QCOMPARE(QByteArray(p.xml_path), env);
        QVERIFY(p.read());
        QCOMPARE(p.width, 1);
    }
    QFile::remove(env + "/prismel.xml");
    {
        // Not in the variable's folder: the constructor's folder, and written back there.
        orvRT_preferences p(fallback.constData());
        QVERIFY(p.read());
        QCOMPARE(p.width, 2);
        p.width = 3;
        QVERIFY(p.write());
        QCOMPARE(readAll(fallback + "/prismel.xml").contains("<width>3</width>"), true);
        // The variable still names the first folder, yet nothing appears there: the file goes back
        // to where it was read from, so no second copy arises to hide the old one.
        QVERIFY(!QFile::exists(env + "/prismel.xml"));
    }
    qunsetenv("PRISMEL");
    {
        // The settings stand in for the registry: their folder plus "Prismel".
        QSettings settings(QSettings::UserScope, "Orvane", "Prismel");
        // The settings object is destroyed at the end of this block, which flushes the value
        // before the next preferences object looks it up.
        settings.setValue("Resources", QString::fromUtf8(folder));
    }
    {
        orvRT_preferences p(fallback.constData());
        QCOMPARE(QByteArray(p.xml_path), folder + "/Prismel");
        p.set_xml_path(env.constData());  // the render API's preferences folder wins
        QCOMPARE(QByteArray(p.xml_path), env);
        // Compares addresses, where QCOMPARE on two C strings would compare their text. The path
        // given to set_xml_path() must be held as the object's own copy, unlike the constructor's
        // borrowed one.
        QVERIFY(p.xml_path == p.xml_path_copy);
    }
    // cleanup() resets only the variable, so the stored folder has to be removed here or later
    // tests would look there first.
    QSettings(QSettings::UserScope, "Orvane", "Prismel").remove("Resources");
    orvRT_preferences p(fallback.constData());
    QCOMPARE(p.xml_path, fallback.constData());
}

void TestPreferencesFile::failedWriteKeepsOldFile()
{
    // A folder stands where the file should go: the rename cannot replace it, so it stays
    // as it was and the temporary file is removed.
    const QByteArray target = folder + "/blocked";
    // Creates prismel.xml itself as a directory, with another one inside so that it is not empty.
    QDir().mkpath(target + "/prismel.xml/inside");
    orvRT_preferences p(target.constData());
    p.read();
    messages.warnings.clear();
    QVERIFY(!p.write());
    QVERIFY(QFileInfo(target + "/prismel.xml").isDir());
    // Hidden entries are listed too, so a temporary file whose name starts with a dot would also
    // be noticed.
    QCOMPARE(QDir(target).entryList(QDir::Files | QDir::Hidden), QStringList());  // no temporary left
    // Once with the reason, once as the preferences' own words.
    QCOMPARE(messages.warnings.size(), 2);
    QVERIFY2(messages.warnings.filter("Is a directory").size() == 1, qPrintable(messages.warnings.join("|")));
    QVERIFY(messages.warnings.filter("Cannot open \"" + target + "/prismel.xml\"").size() == 1);
}

QTEST_GUILESS_MAIN(TestPreferencesFile)
#include "test_preferences_file.moc"
