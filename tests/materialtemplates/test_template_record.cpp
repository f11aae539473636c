// The rule list and its ".pmt" file: keeping the catch-all last, reading what hand-edited
// or damaged files hold, and writing back the same bytes.
#include "PSceneModel.h"
#include "materialtemplates/PMaterialTemplate.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {
using Rule = PMaterialTemplateRule;

// Gives the path of the file written under dir, or an empty string when it can't be opened. The
// QFile closes as it goes out of scope, so the bytes are flushed before the caller loads the path.
QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return QString();
    f.write(bytes);
    return path;
}

// A file that can't be opened reads as empty, the same as a file with no bytes.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Flattens each rule to "src>dst:flag" in list order, so a single comparison checks order, names
// and flags together: Rule("Body", "Paint", 2) becomes "Body>Paint:2".
QStringList sources(const PMaterialTemplate &t)
{
    QStringList s;
    for (const Rule &r : t.rules)
        s << r.src + QLatin1Char('>') + r.dst + QLatin1Char(':') + QString::number(r.flag);
    return s;
}
} // namespace

// Qt Test runs each private slot as a test, in the order declared; a slot ending in _data fills
// the table for the slot of the same name, which then runs once per row. Each test builds its own
// template, so no state passes between them.
class TestTemplateRecord : public QObject
{
    Q_OBJECT
private slots:
    void nameAndFlagNormalising();
    void addRuleKeepsCatchAllLast();
    void updateRule();
    void removeRule();
    void isEmpty();
    void setDefaultMapping();
    void readerTable_data();
    void readerTable();
    void badFilesLeaveRecordUnchanged_data();
    void badFilesLeaveRecordUnchanged();
    void writeReadWriteSameBytes();
    void emptyTemplateWritesRootOnly();
    void failedSaveKeepsOldFile();
    void wildcards_data();
    void wildcards();
};

void TestTemplateRecord::nameAndFlagNormalising()
{
    PMaterialTemplate t;
    t.path = QStringLiteral("/r/Car.blue/Car.blue.pmt");
    // The name ends at the first dot of the file name, not at the extension: "Car.blue.pmt" gives
    // "Car".
    QCOMPARE(t.name(), QStringLiteral("Car"));
    QCOMPARE(t.defaultMapping, 2);
    QCOMPARE(Rule("a", "b", 0).flag, 1);
    // Bits 1 and 2 are the source bits, and a flag with neither falls back to 1. 4 is binary 100,
    // so it becomes 1; 6 is 110 and keeps its value.
    QCOMPARE(Rule("a", "b", 4).flag, 1);
    QCOMPARE(Rule("a", "b", 6).flag, 6); // extra bits kept when a source bit is set
    QCOMPARE(Rule("a", "b", 3).flag, 3);
}

// Adding a rule also tidies the list: the catch-all moves behind the new rule and takes the
// default mapping as its flag, here going from 1 to 2.
void TestTemplateRecord::addRuleKeepsCatchAllLast()
{
    PMaterialTemplate t;
    t.rules.push_back(Rule("*", "Steel", 1));
    t.addRule("Body", "Paint");
    QCOMPARE(sources(t), QStringList({"Body>Paint:2", "*>Steel:2"}));

    // A second catch-all (a hand-edited file can hold two) is dropped; the first stays.
    t.rules.insert(t.rules.begin(), Rule("*", "Glass", 1));
    t.addRule("Rim", "Chrome");
    QCOMPARE(sources(t), QStringList({"Body>Paint:2", "Rim>Chrome:2", "*>Glass:2"}));
    // With a catch-all already present, adding another changes nothing: Glass stays and Rubber is
    // not added.
    t.addRule("*", "Rubber");
    QCOMPARE(sources(t), QStringList({"Body>Paint:2", "Rim>Chrome:2", "*>Glass:2"}));
}

void TestTemplateRecord::updateRule()
{
    PMaterialTemplate t;
    t.defaultMapping = 1;
    t.addRule("Body", "Paint");
    t.updateRule("Body", "Paint", "Hull", "Lacquer");
    QCOMPARE(sources(t), QStringList({"Hull>Lacquer:1"}));
    // A missing catch-all is appended when the catch-all is edited.
    t.updateRule("*", "", "*", "Steel");
    QCOMPARE(sources(t), QStringList({"Hull>Lacquer:1", "*>Steel:1"}));
    // An edit that makes an ordinary rule the catch-all drops the old one; flags stay.
    t.rules.front().flag = 3;
    t.updateRule("Hull", "Lacquer", "*", "Lacquer");
    QCOMPARE(sources(t), QStringList({"*>Lacquer:3"}));
    // Nothing matches: nothing changes.
    t.updateRule("Nope", "", "X", "Y");
    QCOMPARE(sources(t), QStringList({"*>Lacquer:3"}));
}

void TestTemplateRecord::removeRule()
{
    PMaterialTemplate t;
    // Two rules share source and target and differ only in flag. Removal ignores the flag and
    // takes just the first match, so the one with flag 2 stays.
    t.rules = {Rule("A", "1", 1), Rule("B", "2", 1), Rule("A", "1", 2)};
    t.removeRule("A", "1");
    QCOMPARE(sources(t), QStringList({"B>2:1", "A>1:2"}));
    // Source and target must both match: "A" exists, but not with target "2", so nothing is
    // removed.
    t.removeRule("A", "2");
    QCOMPARE(t.rules.size(), std::size_t(2));
}

void TestTemplateRecord::isEmpty()
{
    PMaterialTemplate t;
    QVERIFY(t.isEmpty());
    // A lone catch-all without a target still counts as empty, while an ordinary rule makes the
    // template non-empty even when its target is blank.
    t.rules.push_back(Rule("*", "", 1));
    QVERIFY(t.isEmpty());
    t.rules.front().dst = QStringLiteral("Steel");
    QVERIFY(!t.isEmpty());
    t.rules = {Rule("A", "", 1), Rule("*", "", 1)};
    QVERIFY(!t.isEmpty());
}

void TestTemplateRecord::setDefaultMapping()
{
    PMaterialTemplate t;
    t.rules = {Rule("A", "1", 2), Rule("*", "2", 3)};
    // Changing the default overwrites the flag of every existing rule, the catch-all included: 2
    // and 3 both become 1.
    t.setDefaultMapping(1);
    QCOMPARE(t.defaultMapping, 1);
    QCOMPARE(sources(t), QStringList({"A>1:1", "*>2:1"}));
}

void TestTemplateRecord::readerTable_data()
{
    // Column names and types must match the QFETCH lines in readerTable(), which look them up by
    // name.
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("defaultMapping");
    QTest::addColumn<QStringList>("rules");
    const QByteArray head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    QTest::newRow("default 5") << head + "<mappings default_mapping=\"5\"/>" << 2 << QStringList();
    QTest::newRow("default 0") << head + "<mappings default_mapping=\"0\"/>" << 2 << QStringList();
    QTest::newRow("default absent") << head + "<mappings/>" << 2 << QStringList();
    QTest::newRow("default 1") << head + "<mappings default_mapping=\"1\"/>" << 1 << QStringList();
    // Flags that are zero, lack a source bit, aren't numbers or are absent all read as 1; only the
    // valid 3 is kept.
    QTest::newRow("flags")
        << head + "<mappings default_mapping=\"1\"><mapping src=\"a\" dst=\"A\" flag=\"0\"/>"
                  "<mapping src=\"b\" dst=\"B\" flag=\"4\"/><mapping src=\"c\" dst=\"C\" flag=\"x\"/>"
                  "<mapping src=\"d\" dst=\"D\" flag=\"3\"/><mapping src=\"e\" dst=\"E\"/></mappings>"
        << 1 << QStringList({"a>A:1", "b>B:1", "c>C:1", "d>D:3", "e>E:1"});
    // An absent attribute and an empty one differ: a mapping lacking src or dst is skipped, but
    // dst="" is kept. Elements with another name are ignored.
    QTest::newRow("no dst or src skipped")
        << head + "<mappings><mapping src=\"a\" flag=\"2\"/><mapping dst=\"B\"/><other src=\"x\" dst=\"y\"/>"
                  "<mapping src=\"*\" dst=\"\" flag=\"2\"/></mappings>"
        << 2 << QStringList({"*>:2"});
    // Loading leaves a catch-all where the file has it, even ahead of other rules; addRule() is
    // what moves it last.
    QTest::newRow("document order, no catch-all handling")
        << head + "<mappings><mapping src=\"*\" dst=\"S\" flag=\"2\"/><mapping src=\"k\" dst=\"K\" flag=\"2\"/>"
                  "</mappings>"
        << 2 << QStringList({"*>S:2", "k>K:2"});
}

void TestTemplateRecord::readerTable()
{
    QFETCH(QByteArray, body);
    QFETCH(int, defaultMapping);
    QFETCH(QStringList, rules);
    QTemporaryDir dir;
    const QString path = writeFile(dir, QStringLiteral("T.pmt"), body);
    PMaterialTemplate t;
    QVERIFY(t.load(path));
    QCOMPARE(t.path, path);
    QCOMPARE(t.defaultMapping, defaultMapping);
    QCOMPARE(sources(t), rules);
}

void TestTemplateRecord::badFilesLeaveRecordUnchanged_data()
{
    QTest::addColumn<QByteArray>("body");
    // The mapping is complete before the text breaks off, so a loader that filled the record while
    // parsing would leave "a>b:1" and default 1 behind.
    QTest::newRow("truncated") << QByteArray("<?xml version=\"1.0\"?>\n<mappings default_mapping=\"1\">"
                                             "<mapping src=\"a\" dst=\"b\" flag=\"1\"/>");
    QTest::newRow("malformed") << QByteArray("<mappings><mapping src=\"a dst=\"b\"/></mappings>");
    // The length is passed because the data starts with a zero byte; without it the array would
    // end there and repeat the "empty" row.
    QTest::newRow("not xml") << QByteArray("\x00\x01garbage", 9);
    QTest::newRow("empty") << QByteArray();
}

void TestTemplateRecord::badFilesLeaveRecordUnchanged()
{
    QFETCH(QByteArray, body);
    QTemporaryDir dir;
    const QString path = writeFile(dir, QStringLiteral("Bad.pmt"), body);
    PMaterialTemplate t;
    // A recognisable earlier state: after a failed load the path, default and rules must all still
    // hold these values.
    t.path = QStringLiteral("/before/Old/Old.pmt");
    t.defaultMapping = 2;
    t.rules = {Rule("Keep", "Me", 2)};
    QVERIFY(!t.load(path));
    QCOMPARE(t.path, QStringLiteral("/before/Old/Old.pmt"));
    QCOMPARE(t.defaultMapping, 2);
    QCOMPARE(sources(t), QStringList({"Keep>Me:2"}));
    QVERIFY(!t.load(dir.filePath(QStringLiteral("missing.pmt"))));
    QCOMPARE(sources(t), QStringList({"Keep>Me:2"}));
}

void TestTemplateRecord::writeReadWriteSameBytes()
{
    QTemporaryDir dir;
    PMaterialTemplate t;
    t.path = dir.filePath(QStringLiteral("Car.pmt"));
    t.defaultMapping = 1;
    // Covers characters XML must escape, a non-ASCII letter, a flag with both source bits and a
    // catch-all with an empty target, which must survive reading back.
    t.rules = {Rule("Body & <Trim>", "Paint \"red\"", 1), Rule("Ärmel*", "Stoff", 3), Rule("*", "", 1)};
    QVERIFY(t.save(nullptr));
    const QByteArray first = readFile(t.path);
    QVERIFY(first.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
    QVERIFY(first.contains("\n    <mapping src="));

    PMaterialTemplate back;
    QVERIFY(back.load(t.path));
    QCOMPARE(back.defaultMapping, 1);
    QVERIFY(back.rules == t.rules);
    // load() set the path to the file just read, and save() writes to that path, so it is
    // redirected to keep the two outputs apart. Equal bytes also show that the file doesn't hold
    // its own name.
    back.path = dir.filePath(QStringLiteral("Copy.pmt"));
    QVERIFY(back.save(nullptr));
    QCOMPARE(readFile(back.path), first);
}

void TestTemplateRecord::emptyTemplateWritesRootOnly()
{
    QTemporaryDir dir;
    PMaterialTemplate t;
    t.path = dir.filePath(QStringLiteral("E.pmt"));
    QVERIFY(t.save(nullptr));
    // The default mapping is written even when it has its initial value 2, and a template without
    // rules gives a self-closing root followed by a newline.
    QCOMPARE(readFile(t.path), QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                          "<mappings default_mapping=\"2\"/>\n"));
}

void TestTemplateRecord::failedSaveKeepsOldFile()
{
    QTemporaryDir dir;
    PMaterialTemplate t;
    t.path = dir.filePath(QStringLiteral("sub/K.pmt"));
    // save() doesn't create the missing "sub" folder.
    QVERIFY(!t.save(nullptr)); // folder missing: nothing can be opened
    QVERIFY(!QFileInfo::exists(t.path));
    // The target is a folder: the save fails and the folder is untouched.
    QVERIFY(QDir().mkpath(t.path));
    QVERIFY(!t.save(nullptr));
    QVERIFY(QFileInfo(t.path).isDir());
}

// Patterns ignore case and must cover the whole text, so "Car" doesn't match "Sports Car". Unlike
// Qt's default path-style wildcards, * and ? also match a slash.
void TestTemplateRecord::wildcards_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("matches");
    QTest::newRow("star, any case") << "Car*" << "car paint" << true;
    QTest::newRow("star crosses slash") << "a/*" << "a/b/c" << true;
    QTest::newRow("question crosses slash") << "a?b" << "a/b" << true;
    QTest::newRow("set, any case") << "[ab]x" << "Bx" << true;
    QTest::newRow("set misses") << "[ab]x" << "cx" << false;
    QTest::newRow("anchored") << "Car" << "Sports Car" << false;
    // Dot and plus stand for themselves; the next row shows that the dot is no "any character",
    // since "a.b" misses "axb".
    QTest::newRow("regex characters are plain") << "a.b+" << "a.b+" << true;
    QTest::newRow("regex characters do not match") << "a.b" << "axb" << false;
}

void TestTemplateRecord::wildcards()
{
    QFETCH(QString, pattern);
    QFETCH(QString, text);
    QFETCH(bool, matches);
    const QRegularExpression rx = PWildcardExpression(pattern);
    // An invalid expression never matches, so without this check the rows expecting false would
    // pass for the wrong reason.
    QVERIFY(rx.isValid());
    QCOMPARE(rx.match(text).hasMatch(), matches);
}

// Runs the tests under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestTemplateRecord)
#include "test_template_record.moc"
