// The update-check request: its byte stream against a vector written out by hand from the
// format, the language, proxy and plug-in version rules, and the updater stand-in started
// end to end with the proxy password on its standard input.
#include "PConfigurationContext.h"
#include "PUpdateRequest.h"
#include "user_folders.h"

#include <QProcess>
#include <QtTest>

namespace {
// The format, written without a data stream: big-endian numbers, strings as a byte length
// and UTF-16 big-endian code units.
QByteArray be16(quint16 v)
{
    QByteArray out;
    // High byte first whatever the host's byte order: 0x0012 gives the bytes 00 12.
    out.append(char(v >> 8)).append(char(v & 0xFF));
    return out;
}
// The cast quint16(v) drops the upper half, so the two halves follow each other high to low: 12
// gives 00 00 00 0c.
QByteArray be32(quint32 v) { return be16(quint16(v >> 16)) + be16(quint16(v)); }
QByteArray text(const QString &s)
{
    // The prefix counts bytes, not characters: "zeta" has four code units and gets the length 8.
    // An empty string is just four zero bytes.
    QByteArray out = be32(quint32(s.size() * 2));
    for (QChar c : s)
        out += be16(c.unicode());
    return out;
}
} // namespace

// Qt Test calls initTestCase once before the other slots, and runs a slot once for each row its
// _data namesake adds. The temporary folder is shared by all slots and removed with the object.
class TestUpdateRequest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void goldenVector();
    void emptyRequest();
    void languageCodes_data();
    void languageCodes();
    void proxyKinds();
    void pluginVersions();
    void commandLineKeepsPasswordOff();
    void standInAnswers_data();
    void standInAnswers();
    void startedEndToEnd();
    void missingUpdaterFails();

private:
    QString updater() const { return updaterPath(QStringLiteral(PRISMEL_BINARY_DIR "/bin")); }
    QTemporaryDir home;
};

void TestUpdateRequest::initTestCase()
{
    isolateUserFolders(home);
    QVERIFY2(QFileInfo(updater()).isExecutable(), qPrintable(updater()));
}

void TestUpdateRequest::goldenVector()
{
    PUpdateRequest request;
    request.vendor = QStringLiteral("ORVANE");
    request.hardwareAddress = QStringLiteral("0a1b2c3d4e5f");
    request.extraText = QStringLiteral("ABCDEFGHIJKLMNOPQRST");
    request.userName = QStringLiteral("anna");
    request.hostName = QStringLiteral("studio");
    request.system = QStringLiteral("Linux 6 cores OGL 1.5 2.0");
    request.major = 4;
    request.minor = 3;
    request.build = 18;
    request.extraByte = 7;
    request.language = 3;
    request.beta = 1;
    request.automatic = true;
    // The map iterates in ascending key order, while the stream is expected to hold "zeta" before
    // "alpha", so writing it has to walk the map backwards.
    request.pluginVersions.insert(QStringLiteral("alpha"), PUpdateVersion{1, 2, 0});
    // The minor number -1 goes out as a signed 32-bit value in two's complement, hence the
    // 0xFFFFFFFF below.
    request.pluginVersions.insert(QStringLiteral("zeta"), PUpdateVersion{3, -1, 0});

    QByteArray expected = be16(3);
    for (const char *s : {"ORVANE", "0a1b2c3d4e5f", "ABCDEFGHIJKLMNOPQRST", "anna", "studio",
                          "Linux 6 cores OGL 1.5 2.0"})
        expected += text(QString::fromLatin1(s));
    // One byte per value: 4, 3, 18 (hex 12), 7 and the language 3, then a zero byte, then beta.
    expected += QByteArray::fromHex("0403120703" "00" "01"); // major … beta
    expected += QByteArray::fromHex("00" "01");              // reservedFlag, automatic
    expected += be32(2);                                     // plug-ins, highest key first
    expected += text(QStringLiteral("zeta")) + be32(3) + be32(0xFFFFFFFF) + be32(0);
    expected += text(QStringLiteral("alpha")) + be32(1) + be32(2) + be32(0);
    expected += be32(0);           // reservedNumber
    expected += be32(0);           // reservedList, empty
    expected += be32(0) + be32(0); // reservedNumber2 and 3

    QCOMPARE(request.toHex(), expected.toHex());
    // This prefix is spelled out without the helpers above, so a mistake in them can't hide: 0003,
    // the length 0000000c for six letters of two bytes, then the letters of the vendor.
    QVERIFY(request.toHex().startsWith("00030000000c004f005200560041004e0045"));
}

void TestUpdateRequest::emptyRequest()
{
    const PUpdateRequest request;
    QByteArray expected = be16(3);
    for (int i = 0; i < 6; ++i)
        expected += be32(0); // empty strings: length 0, no characters
    // Seven single bytes from major to beta, then reservedFlag and automatic.
    expected += QByteArray(7 + 2, '\0');
    // The plug-in count and the four reserved numbers. The whole empty request is 2 + 24 + 9 + 20
    // = 55 bytes.
    expected += be32(0) + be32(0) + be32(0) + be32(0) + be32(0);
    QCOMPARE(request.toHex(), expected.toHex());
}

void TestUpdateRequest::languageCodes_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<int>("code");
    QTest::newRow("chinese") << "chinese" << 1;
    QTest::newRow("german") << "german" << 3;
    QTest::newRow("traditional chinese") << "traditional_chinese" << 10;
    QTest::newRow("english") << "english" << 0;
    // The lookup is case-sensitive, and a name it does not know gets 0, the same code as English.
    QTest::newRow("capitals are another language") << "German" << 0;
}

void TestUpdateRequest::languageCodes()
{
    QFETCH(QString, language);
    QFETCH(int, code);
    PConfigurationContext configuration(4);
    configuration.language = language;
    configuration.beta_updates = 1;
    PUpdateRequest request;
    request.readConfiguration(configuration);
    QCOMPARE(int(request.language), code);
    QCOMPARE(int(request.beta), 1);
    // The same request is read into again, so beta has to be written back to 0 and not merely set
    // when the setting is 1.
    configuration.beta_updates = 2;
    request.readConfiguration(configuration);
    QCOMPARE(int(request.beta), 0);
}

// Maps the configuration's proxy_type to the number handed to the updater. The two numberings
// differ, and 1 as well as the out-of-range -1 end up as 0.
void TestUpdateRequest::proxyKinds()
{
    QCOMPARE(updateProxyKind(0), 2);
    QCOMPARE(updateProxyKind(2), 3);
    QCOMPARE(updateProxyKind(3), 1);
    QCOMPARE(updateProxyKind(1), 0);
    QCOMPARE(updateProxyKind(-1), 0);
}

void TestUpdateRequest::pluginVersions()
{
    // "3" has no minor part and is left out of the result altogether, while "1.2" is kept with a
    // third number of 0.
    const QMap<QString, PUpdateVersion> versions =
        updatePluginVersions({{QStringLiteral("a"), QStringLiteral("1.2")}, {QStringLiteral("b"), QStringLiteral("3")}});
    QCOMPARE(versions.size(), 1);
    QCOMPARE(versions.value(QStringLiteral("a")).major, 1);
    QCOMPARE(versions.value(QStringLiteral("a")).minor, 2);
    QCOMPARE(versions.value(QStringLiteral("a")).third, 0);
}

void TestUpdateRequest::commandLineKeepsPasswordOff()
{
    PConfigurationContext configuration(4);
    configuration.proxy_type = 2;
    configuration.proxy_host = QStringLiteral("proxy.example");
    configuration.proxy_port = 8080;
    configuration.enable_proxy_authentication = true;
    configuration.proxy_username = QStringLiteral("anna");
    configuration.proxy_password = QStringLiteral("s3cret");
    const QStringList arguments = updaterArguments("0003", true, configuration);
    // The order is request, automatic flag, proxy kind, host, port, user and a last argument that
    // stays empty although a password is set. The kind 3 is proxy_type 2 after updateProxyKind.
    QCOMPARE(arguments, (QStringList{"0003", "1", "3", "proxy.example", "8080", "anna", ""}));
    QVERIFY(!arguments.join(' ').contains(QLatin1String("s3cret")));

    // With authentication off the user name is dropped too, though it is still configured. The
    // argument count stays seven, so positions do not shift.
    configuration.enable_proxy_authentication = false;
    QCOMPARE(updaterArguments("0003", false, configuration),
             (QStringList{"0003", "0", "3", "proxy.example", "8080", "", ""}));
}

void TestUpdateRequest::standInAnswers_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    const QString hex = QString::fromLatin1(PUpdateRequest().toHex());
    // No proxy still takes all seven arguments, with an empty host and the port -1.
    QTest::newRow("specified line") << QStringList{hex, "0", "2", "", "-1", "", ""} << 0;
    QTest::newRow("too few arguments") << QStringList{hex, "0"} << 2;
    QTest::newRow("not hexadecimal") << QStringList{"zz03", "0", "2", "", "-1", "", ""} << 2;
    // Well formed but for its last argument: anything there is refused with exit code 2.
    QTest::newRow("password as argument") << QStringList{hex, "0", "2", "h", "1", "u", "pw"} << 2;
    QTest::newRow("port not a number") << QStringList{hex, "1", "3", "h", "x", "", ""} << 2;
}

void TestUpdateRequest::standInAnswers()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QProcess process;
    process.start(updater(), arguments);
    QVERIFY(process.waitForStarted(5000));
    // Gives the child an end of input, so that a read from standard input returns instead of
    // waiting.
    process.closeWriteChannel();
    QVERIFY(process.waitForFinished(5000));
    QCOMPARE(process.exitCode(), exitCode);
    if (exitCode == 0)
        QCOMPARE(process.readAllStandardOutput(), QByteArray("no update\n"));
}

void TestUpdateRequest::startedEndToEnd()
{
    const QString report = home.filePath(QStringLiteral("updater-report.txt"));
    // The child inherits this environment, so the variable has to be set before startUpdater.
    qputenv("ORV_UPD_REPORT", QFile::encodeName(report));

    PConfigurationContext configuration(4);
    configuration.program_folder = QStringLiteral(PRISMEL_BINARY_DIR "/bin");
    // Arrives as kind 1, which the report shows as "proxy 1".
    configuration.proxy_type = 3;
    configuration.proxy_host = QStringLiteral("socks.example");
    configuration.proxy_port = 1080;
    configuration.enable_proxy_authentication = true;
    configuration.proxy_username = QStringLiteral("anna");
    configuration.proxy_password = QStringLiteral("s3cret");
    PUpdateRequest request;
    request.vendor = QStringLiteral("ORVANE");
    request.automatic = true;
    QVERIFY(startUpdater(request, configuration));

    // Nothing is read back from the updater: wait for its report file instead.
    const auto reportText = [&report] {
        QFile file(report);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    // The stand-in writes the last line last.
    QTRY_VERIFY_WITH_TIMEOUT(reportText().contains("password"), 10000);
    const QByteArray got = reportText();
    QVERIFY2(got.contains("no update\nversion 3\n"), got.constData());
    // Two hex digits make one byte. This request is the empty one plus six letters of vendor: 55 +
    // 12 = 67 bytes.
    QVERIFY(got.contains(QByteArray("bytes ") + QByteArray::number(request.toHex().size() / 2)));
    QVERIFY(got.contains("automatic 1\nproxy 1 socks.example:1080\nuser anna\n"));
    QVERIFY(got.contains("password on standard input"));
    QVERIFY(!got.contains("s3cret"));
    qunsetenv("ORV_UPD_REPORT");
}

void TestUpdateRequest::missingUpdaterFails()
{
    PConfigurationContext configuration(4);
    // Nothing creates this folder, so there is no program to start and startUpdater has to return
    // false.
    configuration.program_folder = home.filePath(QStringLiteral("nowhere"));
    QVERIFY(!startUpdater(PUpdateRequest(), configuration));
}

// The class is declared in a source file, so its moc output is included after it.
QTEST_MAIN(TestUpdateRequest)
#include "test_update_request.moc"
