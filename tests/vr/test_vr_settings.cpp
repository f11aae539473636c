// Turntable settings: the defaults of a new record and what the reader takes from a
// scene's "vr_data" text, including documents of earlier versions and broken ones.
#include "engine/orvRT_api.h"
#include "vr/PVRSettings.h"

#include <QTest>

namespace {
// Reads xml the way a scene hands it over: hex text through the turntable item.
PVRSettings readDocument(const QByteArray &xml, bool hexEncode = true)
{
    QByteArray text = hexEncode ? xml.toHex() : xml;
    orvRT_settings settings{};
    settings.item_value.p = text.data();
    PVRSettings record;
    record.name = "left over";   // reading starts from the defaults
    record.vr_enabled = true;
    record.readXml(settings);
    return record;
}

const QByteArray full =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<vr_data vr_enabled=\"true\" hFrames=\"36\" vFrames=\"4\" "
    "quality=\"95\" name=\"Wagen\xc3\xa4\" folder=\"/exports\" width=\"1024\" height=\"768\" "
    "uAngleBegin=\"22.5\" uAngleEnd=\"-80\" vAngleBegin=\"-10\" vAngleEnd=\"45.25\" "
    "addResizableGUIButton=\"true\" addPlayGUIButton=\"true\" windowSize=\"true\" viewport_width=\"640\" "
    "viewport_height=\"480\" name_of_div=\"d\xc3\xaev\" rotationDamping=\"50\" mouseSensitivity=\"70\" "
    "zoomOutEnabled=\"true\" zoomInEnabled=\"true\" zoomOut=\"30\" zoomIn=\"400\" vrType=\"2\" "
    "vrCenterType=\"3\" centerNodeId=\"17\" cameraSettingsChanged=\"true\" showLoading=\"false\" "
    "loadingIcon=\"/icons/\xe2\x9c\x93.png\" allowFullscreen=\"false\" ftpHost=\"ftp.example.org\" "
    "ftpPort=\"2121\" ftpRemoteRoot=\"/www\" ftpUsername=\"ann\" ftpPassword=\"\" iBooksWidget=\"true\" "
    "iBooksShowDialog=\"false\" animTimeRange=\"1\" animLoop=\"false\"/>\n";
} // namespace

class TestVRSettings : public QObject
{
    Q_OBJECT
private slots:
    void defaults()
    {
        const PVRSettings s;
        QVERIFY(s.name.isEmpty() && s.folder.isEmpty() && s.loadingIcon.isEmpty());
        QCOMPARE(s.name_of_div, "PrismelVR");
        QCOMPARE(s.imageExtension, "jpg");
        QCOMPARE(s.hFrames, 18);
        QCOMPARE(s.vFrames, 9);
        QCOMPARE(s.quality, 80);
        QCOMPARE(s.width, 800);
        QCOMPARE(s.height, 450);
        QCOMPARE(s.viewport_width, 800);
        QCOMPARE(s.viewport_height, 450);
        QCOMPARE(s.rotationDamping, 96);
        QCOMPARE(s.mouseSensitivity, 100);
        QCOMPARE(s.zoomOut, 20);
        QCOMPARE(s.zoomIn, 200);
        QCOMPARE(s.vrType, 0);
        QCOMPARE(s.vrCenterType, 0);
        QCOMPARE(s.centerNodeId, -1);
        QCOMPARE(s.uAngleBegin, -180.0f);
        QCOMPARE(s.uAngleEnd, 180.0f);
        QCOMPARE(s.vAngleBegin, -90.0f);
        QCOMPARE(s.vAngleEnd, 90.0f);
        for (float c : s.backgroundColor)
            QCOMPARE(c, 1.0f);
        QVERIFY(!s.addResizableGUIButton && !s.addPlayGUIButton && !s.windowSize && !s.zoomOutEnabled &&
                !s.zoomInEnabled && !s.vr_enabled && !s.cameraSettingsChanged && !s.iBooksWidget);
        QVERIFY(s.showLoading && s.allowFullscreen && s.iBooksShowDialog && s.animLoop);
        QVERIFY(s.ftpHost.isEmpty() && s.ftpUsername.isEmpty() && s.ftpPassword.isEmpty());
        QCOMPARE(s.ftpRemoteRoot, "/");
        QCOMPARE(s.ftpPort, quint16(21));
        QCOMPARE(s.animTimeRange, 0);
    }

    void unreadableTextKeepsDefaults_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("hex");
        QTest::newRow("empty") << QByteArray() << false;
        QTest::newRow("not hex") << QByteArray("zzzz") << false;
        QTest::newRow("not xml") << QByteArray("hello, world") << true;
        QTest::newRow("other element") << QByteArray("<other vr_enabled=\"true\" hFrames=\"3\"/>") << true;
        QTest::newRow("truncated") << full.left(20) << true;
    }
    void unreadableTextKeepsDefaults()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, hex);
        const PVRSettings s = readDocument(text, hex);
        QVERIFY(!s.vr_enabled);
        QVERIFY(s.name.isEmpty());
        QCOMPARE(s.hFrames, 18);
        QCOMPARE(s.name_of_div, "PrismelVR");
    }

    void noTextKeepsDefaults()
    {
        orvRT_settings settings{};
        PVRSettings s;
        s.hFrames = 3;
        s.readXml(settings);
        QCOMPARE(s.hFrames, 18);
    }

    void fullDocument()
    {
        const PVRSettings s = readDocument(full);
        QVERIFY(s.vr_enabled);
        QCOMPARE(s.hFrames, 36);
        QCOMPARE(s.vFrames, 4);
        QCOMPARE(s.quality, 95);
        QCOMPARE(s.name, QString::fromUtf8("Wagen\xc3\xa4"));
        QCOMPARE(s.folder, "/exports");
        QCOMPARE(s.width, 1024);
        QCOMPARE(s.height, 768);
        QCOMPARE(s.uAngleBegin, 22.5f);
        QCOMPARE(s.uAngleEnd, -80.0f);
        QCOMPARE(s.vAngleBegin, -10.0f);
        QCOMPARE(s.vAngleEnd, 45.25f);
        QVERIFY(s.addResizableGUIButton && s.addPlayGUIButton && s.windowSize);
        QCOMPARE(s.viewport_width, 640);
        QCOMPARE(s.viewport_height, 480);
        QCOMPARE(s.name_of_div, QString::fromUtf8("d\xc3\xaev"));
        QCOMPARE(s.rotationDamping, 50);
        QCOMPARE(s.mouseSensitivity, 70);
        QVERIFY(s.zoomOutEnabled && s.zoomInEnabled);
        QCOMPARE(s.zoomOut, 30);
        QCOMPARE(s.zoomIn, 400);
        QCOMPARE(s.vrType, 2);
        QCOMPARE(s.vrCenterType, 3);
        QCOMPARE(s.centerNodeId, 17);
        QVERIFY(s.cameraSettingsChanged);
        QVERIFY(!s.showLoading && !s.allowFullscreen);
        QCOMPARE(s.loadingIcon, QString::fromUtf8("/icons/\xe2\x9c\x93.png"));
        QCOMPARE(s.ftpHost, "ftp.example.org");
        QCOMPARE(s.ftpPort, quint16(2121));
        QCOMPARE(s.ftpRemoteRoot, "/www");
        QCOMPARE(s.ftpUsername, "ann");
        QVERIFY(s.iBooksWidget && !s.iBooksShowDialog);
        QCOMPARE(s.animTimeRange, 1);
        QVERIFY(!s.animLoop);
        // Not stored in the document.
        QCOMPARE(s.imageExtension, "jpg");
        QCOMPARE(s.backgroundColor[0], 1.0f);
    }

    void attributeGroups_data()
    {
        QTest::addColumn<QByteArray>("attributes");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("value");
        // The first group reads a missing attribute as empty text, not as the default.
        QTest::newRow("missing number") << QByteArray("vr_enabled=\"true\"") << "hFrames" << "0";
        QTest::newRow("missing string") << QByteArray("vr_enabled=\"true\"") << "name_of_div" << "";
        QTest::newRow("number that is text") << QByteArray("quality=\"high\"") << "quality" << "0";
        QTest::newRow("bool other than true") << QByteArray("vr_enabled=\"1\"") << "vr_enabled" << "false";
        // Later groups keep their defaults when absent.
        QTest::newRow("showLoading absent") << QByteArray("vr_enabled=\"true\"") << "showLoading" << "true";
        QTest::newRow("showLoading not true") << QByteArray("showLoading=\"yes\"") << "showLoading" << "false";
        QTest::newRow("no ftpHost: root") << QByteArray("ftpPort=\"99\"") << "ftpRemoteRoot" << "/";
        QTest::newRow("no ftpHost: port") << QByteArray("ftpPort=\"99\"") << "ftpPort" << "21";
        QTest::newRow("ftpHost without port") << QByteArray("ftpHost=\"h\"") << "ftpPort" << "0";
        QTest::newRow("port in 16 bits") << QByteArray("ftpHost=\"h\" ftpPort=\"65637\"") << "ftpPort" << "101";
        QTest::newRow("old clear password") << QByteArray("ftpHost=\"h\" ftpPassword=\"pw\"") << "ftpPassword"
                                            << "pw";
        QTest::newRow("no iBooks group") << QByteArray("iBooksShowDialog=\"false\"") << "iBooksShowDialog"
                                         << "true";
        QTest::newRow("no animation group") << QByteArray("animLoop=\"false\"") << "animLoop" << "true";
    }
    void attributeGroups()
    {
        QFETCH(QByteArray, attributes);
        QFETCH(QString, field);
        QFETCH(QString, value);
        const PVRSettings s = readDocument("<vr_data " + attributes + "/>");
        const QMap<QString, QString> fields{
            {"hFrames", QString::number(s.hFrames)},
            {"name_of_div", s.name_of_div},
            {"quality", QString::number(s.quality)},
            {"vr_enabled", s.vr_enabled ? "true" : "false"},
            {"showLoading", s.showLoading ? "true" : "false"},
            {"ftpRemoteRoot", s.ftpRemoteRoot},
            {"ftpPort", QString::number(s.ftpPort)},
            {"ftpPassword", s.ftpPassword},
            {"iBooksShowDialog", s.iBooksShowDialog ? "true" : "false"},
            {"animLoop", s.animLoop ? "true" : "false"},
        };
        QVERIFY(fields.contains(field));
        QCOMPARE(fields.value(field), value);
    }

    void laterElementWins()
    {
        const PVRSettings s =
            readDocument("<root><vr_data hFrames=\"5\" name=\"a\"/><vr_data hFrames=\"7\" name=\"b\"/></root>");
        QCOMPARE(s.hFrames, 7);
        QCOMPARE(s.name, "b");
    }

    void resetFtpSettingsKeepsTheRest()
    {
        PVRSettings s = readDocument(full);
        s.ftpPassword = "secret";
        s.resetFtpSettings();
        QVERIFY(s.ftpHost.isEmpty() && s.ftpUsername.isEmpty() && s.ftpPassword.isEmpty());
        QCOMPARE(s.ftpRemoteRoot, "/");
        QCOMPARE(s.ftpPort, quint16(21));
        QCOMPARE(s.hFrames, 36);
    }
};

QTEST_APPLESS_MAIN(TestVRSettings)
#include "test_vr_settings.moc"
