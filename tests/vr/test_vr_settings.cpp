// Turntable settings: the defaults of a new record and what the reader takes from a
// scene's "vr_data" text, including documents of earlier versions and broken ones.
#include "../common/api_startup_folders.h"
#include "PCredentialStore.h"
#include "engine/orvRT_local_api.h"
#include "engine/orvRT_render_job.h"
#include "engine/orvRT_scene_file.h"

#include <orv/orvrender.h>
#include "vr/PVRSettings.h"

#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

namespace {
// A credential store in memory that answers at once; or one that says there is none.
class MemoryStore : public PCredentialStore::Backend
{
public:
    // The first parameter of read() and write() goes unused, so a secret is found by its key
    // alone. The tests build that key with PCredentialStore::ftpKey from user, host and port.
    QMap<QString, QString> entries; // key -> secret
    // While true, read() and write() both answer NoStore and leave entries untouched. init() puts
    // it back to false before the next test.
    bool missing = false;
    // Counts each write() call, also one that is refused or that removes an entry, so a test can
    // tell how often the record turned to the store.
    int writes = 0;
    // Calls done before returning. That is why readDocument() can hand back a record whose
    // password has already been filled in. The missing flag is tested first and hides entries that
    // exist.
    void read(const QString &, const QString &key, PCredentialStore::ReadDone done) override
    {
        if (missing)
            done(PCredentialStore::NoStore, QString(), "no store");
        else if (entries.contains(key))
            done(PCredentialStore::Ok, entries.value(key), QString());
        else
            done(PCredentialStore::NotFound, QString(), "not found");
    }
    void write(const QString &, const QString &key, const QString &secret, PCredentialStore::WriteDone done) override
    {
        // Counted ahead of the missing check, so a refused attempt is a write as well.
        ++writes;
        if (missing) {
            done(PCredentialStore::NoStore, "no store");
            return;
        }
        // An empty secret removes the key. A later read() then answers NotFound and not Ok with an
        // empty text.
        if (secret.isEmpty())
            entries.remove(key);
        else
            entries.insert(key, secret);
        done(PCredentialStore::Ok, QString());
    }
};

// Keeps what the record hands over as the turntable item, as the render layer does.
class ItemApi : public orvRT_local_api
{
public:
    // Bare pointers, not copies: the texts belong to the record's side. The tests read them after
    // writeXml() has returned, and so depend on those texts staying alive.
    std::vector<const char *> handed;
    // Answers true to each call, so the record sees success whatever it sets. Texts are kept in
    // the order they arrive, which lets front() and back() mean the first and the latest one.
    bool set_realtime_settings(const orvRT_settings *s, int mask, int item) override
    {
        // The mask is compared for equality: a call that combined the item bit with other bits
        // would not be recorded.
        if (mask == int(ORV_RT_SET_ITEM) && item == ORV_RT_ITEM_TURNTABLE_DATA)
            handed.push_back(static_cast<const char *>(s->item_value.p));
        return true;
    }
};

// Names of the attributes of the first vr_data element, in document order. The list is empty if
// there is no such element or the XML breaks off before it.
QStringList attributeNames(const QByteArray &xml)
{
    QXmlStreamReader reader(xml);
    // atEnd() also turns true after a parse error, so the loop ends on malformed text too.
    while (!reader.atEnd())
        if (reader.readNext() == QXmlStreamReader::StartElement && reader.name() == QLatin1String("vr_data")) {
            QStringList names;
            for (const QXmlStreamAttribute &a : reader.attributes())
                names << a.name().toString();
            return names;
        }
    return {};
}

// Reads xml the way a scene hands it over: hex text through the turntable item.
PVRSettings readDocument(const QByteArray &xml, bool hexEncode = true)
{
    // A named variable, because settings takes a bare pointer into it and the bytes must exist
    // until readXml() has returned. With hexEncode false the bytes go in as they are, for the rows
    // that test text which is not hex.
    QByteArray text = hexEncode ? xml.toHex() : xml;
    orvRT_settings settings{};
    settings.item_value.p = text.data();
    PVRSettings record;
    // This value and the next differ from the defaults on purpose. If the reader kept old values
    // when it finds nothing to read, unreadableTextKeepsDefaults() would see them.
    record.name = "left over";   // reading starts from the defaults
    record.vr_enabled = true;
    record.readXml(settings);
    return record;
}

// Holds each stored attribute, with values that differ from the defaults except for the empty
// ftpPassword, so an attribute the reader skipped shows up in fullDocument(). The escapes are
// UTF-8 bytes. A new stored attribute belongs here as well as in everyAttributeInItsPlace().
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
    MemoryStore store;

    // A record with most stored fields moved off their defaults. addPlayGUIButton, zoomOutEnabled
    // and ftpPassword keep theirs; a test that needs a password sets it itself. User ann, host
    // ftp.example.org and port 2121 form the store key that the password tests look up.
    PVRSettings edited() const
    {
        PVRSettings s;
        s.vr_enabled = true;
        s.hFrames = 24;
        s.vFrames = 3;
        s.quality = 61;
        // The literal is split before the e because a hex escape takes in every hex digit that
        // follows: joined, the compiler would read 9fe as one escape.
        s.name = QString::fromUtf8("Stra\xc3\x9f" "e \xe6\x97\xa5");
        s.folder = QString::fromUtf8("/tmp/\xc3\xa9xports");
        s.width = 320;
        s.height = 200;
        s.uAngleBegin = 22.5f;
        // The end lies below the begin: the pair has to pass through writing and reading unsorted.
        s.uAngleEnd = -80.0f;
        s.vAngleBegin = 0.125f;
        // Has no exact float form, so the round trip shows that the text written carries enough
        // digits and no surplus ones.
        s.vAngleEnd = 33.3333f;
        s.addResizableGUIButton = true;
        s.windowSize = true;
        s.viewport_width = 111;
        s.viewport_height = 222;
        // Quotes and angle brackets have to be escaped inside an attribute, besides the character
        // outside ASCII. The ampersand in loadingIcon below covers the remaining special
        // character.
        s.name_of_div = QString::fromUtf8("d\xc3\xaev \"<x>\"");
        s.rotationDamping = 12;
        s.mouseSensitivity = 250;
        s.zoomInEnabled = true;
        s.zoomOut = 7;
        s.zoomIn = 333;
        s.vrType = 6;
        s.vrCenterType = 2;
        s.centerNodeId = 41;
        s.cameraSettingsChanged = true;
        s.showLoading = false;
        s.loadingIcon = QString::fromUtf8("/icons/\xe2\x9c\x93 & co.png");
        s.allowFullscreen = false;
        s.ftpHost = "ftp.example.org";
        s.ftpPort = 2121;
        s.ftpRemoteRoot = "/www/vr";
        s.ftpUsername = "ann";
        s.iBooksWidget = true;
        s.iBooksShowDialog = false;
        s.animTimeRange = 1;
        s.animLoop = false;
        return s;
    }

private slots:
    // The backend has to be in place before a record is read or written, or the password calls
    // would go to whatever backend is the default.
    void initTestCase() { PCredentialStore::setBackend(&store); }
    void init()
    {
        store.entries.clear();
        store.missing = false;
        store.writes = 0;
        PCredentialStore::setBackend(&store); // forgets an earlier "no store"
    }
    // The store is a member of this object, so the pointer to it is withdrawn before the object
    // goes away.
    void cleanupTestCase() { PCredentialStore::setBackend(nullptr); }

    // Compares documents as a whole, which covers each stored field without a list to maintain.
    // The single comparisons after it catch what that cannot: a value that the writer already lost
    // would be missing from both documents alike.
    void writtenDocumentReadsBack()
    {
        const PVRSettings original = edited();
        const QByteArray xml = original.xmlDocument();
        QVERIFY(xml.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
        // Numbers are written in their shortest form, so -80 has no decimal part. The two
        // attributes also have to stand next to each other, in this order.
        QVERIFY(xml.contains("uAngleBegin=\"22.5\" uAngleEnd=\"-80\""));
        QVERIFY(xml.contains("vAngleEnd=\"33.3333\""));
        const PVRSettings back = readDocument(xml);
        // Every stored field survives: writing the record read back gives the same document.
        QCOMPARE(back.xmlDocument(), xml);
        QCOMPARE(back.name, original.name);
        QCOMPARE(back.name_of_div, original.name_of_div);
        QCOMPARE(back.loadingIcon, original.loadingIcon);
        QCOMPARE(back.uAngleEnd, -80.0f);
        QCOMPARE(back.ftpPort, quint16(2121));
        QVERIFY(back.iBooksWidget && !back.animLoop && !back.allowFullscreen);
        // Not stored: the defaults come back.
        QCOMPARE(back.imageExtension, "jpg");
    }

    // The lists are compared element by element, so the order counts and not just the presence of
    // a name. A new stored attribute has to be entered here at the place where the writer puts it.
    void everyAttributeInItsPlace()
    {
        const QStringList expected{
            "vr_enabled", "hFrames", "vFrames", "quality", "name", "folder", "width", "height", "uAngleBegin",
            "uAngleEnd", "vAngleBegin", "vAngleEnd", "addResizableGUIButton", "addPlayGUIButton", "windowSize",
            "viewport_width", "viewport_height", "name_of_div", "rotationDamping", "mouseSensitivity",
            "zoomOutEnabled", "zoomInEnabled", "zoomOut", "zoomIn", "vrType", "vrCenterType", "centerNodeId",
            "cameraSettingsChanged", "showLoading", "loadingIcon", "allowFullscreen", "ftpHost", "ftpPort",
            "ftpRemoteRoot", "ftpUsername", "ftpPassword", "iBooksWidget", "iBooksShowDialog", "animTimeRange",
            "animLoop"};
        QCOMPARE(attributeNames(PVRSettings().xmlDocument()), expected);
        // A default record read back is the default record.
        QCOMPARE(readDocument(PVRSettings().xmlDocument()).xmlDocument(), PVRSettings().xmlDocument());
    }

    // Follows one password from the record to the store and back: writeXml() leaves the attribute
    // empty in the text, the secret lands under the key of user, host and port, and reading that
    // text fetches it again.
    void passwordGoesToTheStore()
    {
        PVRSettings s = edited();
        s.ftpPassword = "s3cret";
        ItemApi api;
        s.writeXml(&api);
        QCOMPARE(api.handed.size(), size_t(1));
        // The text handed over is hex and ends with a null byte, so a plain pointer is enough to
        // decode it.
        const QByteArray xml = QByteArray::fromHex(api.handed.front());
        QVERIFY(xml.contains("ftpPassword=\"\""));
        QVERIFY(!xml.contains("s3cret"));
        QCOMPARE(store.entries.value(PCredentialStore::ftpKey("ann", "ftp.example.org", 2121)), "s3cret");
        // Reading the scene again fetches it from the store.
        QCOMPARE(readDocument(xml).ftpPassword, "s3cret");
    }

    // Expected count of store writes, step by step: 1 after the first writeXml(), still 1 after a
    // change of animLoop, 2 after a new password, 3 after a new user name, and still 3 after a
    // record that fetched its password is written.
    void passwordIsStoredOnlyWhenItChanged()
    {
        PVRSettings s = edited();
        s.ftpPassword = "s3cret";
        ItemApi api;
        s.writeXml(&api);
        // Other settings change: the record is written again, the store is not asked.
        s.animLoop = !s.animLoop;
        s.writeXml(&api);
        QCOMPARE(api.handed.size(), size_t(2));
        QCOMPARE(store.writes, 1);
        s.ftpPassword = "other";
        s.writeXml(&api);
        QCOMPARE(store.writes, 2);
        // The password stays the same, but the user name is part of the key. The secret has to be
        // stored again under the new key, or a later read for bob would find nothing.
        s.ftpUsername = "bob";
        s.writeXml(&api);
        QCOMPARE(store.writes, 3);
        QCOMPARE(store.entries.value(PCredentialStore::ftpKey("bob", "ftp.example.org", 2121)), "other");
        // A password read from the store is not written back.
        PVRSettings read = readDocument(QByteArray::fromHex(api.handed.back()));
        QCOMPARE(read.ftpPassword, "other");
        // The read record counts the fetched password as already stored, so this call adds no
        // write.
        read.writeXml(&api);
        QCOMPARE(store.writes, 3);
    }

    // A password in clear text inside the document is taken over into the record and put into the
    // store during the reading itself: no writeXml() is called before the entry is checked. The
    // next document then has an empty attribute.
    void clearPasswordOfAnOldSceneMoves()
    {
        const PVRSettings s =
            readDocument("<vr_data ftpHost=\"h\" ftpPort=\"21\" ftpUsername=\"u\" ftpPassword=\"old\"/>");
        QCOMPARE(s.ftpPassword, "old");
        QCOMPARE(store.entries.value(PCredentialStore::ftpKey("u", "h", 21)), "old");
        QVERIFY(s.xmlDocument().contains("ftpPassword=\"\""));
    }

    // With no store the password is dropped from the text all the same; it does not fall back to
    // clear text in the scene.
    void withoutAStoreThePasswordIsNotWritten()
    {
        store.missing = true;
        PVRSettings s = edited();
        s.ftpPassword = "s3cret";
        ItemApi api;
        // Qt Test fails a test whose ignored message does not arrive, so this line also demands
        // that the warning is given.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("[Nn]o credential store"));
        s.writeXml(&api);
        QVERIFY(store.entries.isEmpty());
        QVERIFY(!QByteArray::fromHex(api.handed.front()).contains("s3cret"));
    }

    // Takes the text through a real scene file: one engine loads the start-up scene, gets the item
    // and saves; a second engine loads the saved file and returns the item. The other tests stop
    // at the text in memory.
    void textSurvivesASceneSaveAndLoad()
    {
        ApiStartupFolders folders;
        QVERIFY(folders.prepare("<renderthreads>1</renderthreads>\n"));
        QTemporaryDir dir;
        const QByteArray saved = QFile::encodeName(dir.filePath("turntable.bip"));
        // Declared outside the block because the comparison at the end needs it after the first
        // engine is gone.
        const PVRSettings original = edited();
        {
            orvRT_local_api api;
            const orvRT_init_args args = folders.initArgs(folders.startupScene);
            QCOMPARE(api.init(&args, nullptr), 0);
            QCOMPARE(api.parse_scene(nullptr), 0);
            original.writeXml(&api);
            // The writer the render thread runs when it saves the scene.
            orvRT_render_job job;
            // The writer takes scene, options, job and version text from this context. The options
            // are looked up from the scene, so the scene is set first.
            orvRT_writer_context ctx;
            ctx.scene = api.get_scene();
            ctx.options = orv_rt_opt_get(ctx.scene);
            ctx.job = &job;
            ctx.version_text = "4 test";
            QVERIFY(orvRT_save_scene_file(ctx, saved.constData()));
            // The first engine is shut down before the second one opens the file, so what comes
            // back can only stem from the file.
            api.cleanup();
        }
        orvRT_local_api api;
        const orvRT_init_args args = folders.initArgs(saved);
        QCOMPARE(api.init(&args, nullptr), 0);
        QCOMPARE(api.parse_scene(nullptr), 0);
        orvRT_settings stored{};
        // Both the return value and the pointer are checked, because readXml() on a null pointer
        // quietly yields the defaults and would blur the cause of a failure.
        QVERIFY(api.get_realtime_settings(&stored, int(ORV_RT_SET_ITEM), ORV_RT_ITEM_TURNTABLE_DATA));
        QVERIFY(stored.item_value.p);
        PVRSettings back;
        back.readXml(stored);
        QCOMPARE(back.xmlDocument(), original.xmlDocument());
        api.cleanup();
    }

    // The receiver holds on to the pointer, so a later writeXml() must neither release nor
    // overwrite a text handed over before.
    void handedTextsStayAlive()
    {
        ItemApi api;
        PVRSettings s;
        s.name = "first";
        s.writeXml(&api);
        // A copy of the bytes, taken while the text is certainly valid, to compare with what the
        // same pointer shows later.
        const QByteArray firstCopy(api.handed.back());
        // Twenty more texts, from later 0 to later 19, give a reused or released buffer ample
        // chance to change the first one.
        for (int i = 0; i < 20; ++i) {
            s.name = QString("later %1").arg(i);
            s.writeXml(&api);
        }
        // The render layer may still read the first text (it keeps the pointer).
        QCOMPARE(QByteArray(api.handed.front()), firstCopy);
        QVERIFY(QByteArray::fromHex(firstCopy).contains("name=\"first\""));
        QVERIFY(QByteArray::fromHex(api.handed.back()).contains("name=\"later 19\""));
    }

    // Several tests recognise an untouched record by these same literals, such as 18 for hFrames
    // and PrismelVR for name_of_div. A changed default has to be changed there as well.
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
        // -1 stands for no node.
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

    // The hex column says whether readDocument() encodes the text first. Unencoded rows test the
    // hex step, encoded ones the XML step behind it.
    void unreadableTextKeepsDefaults_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("hex");
        // The pointer handed over is not null here but points to an empty text;
        // noTextKeepsDefaults() covers the null pointer.
        QTest::newRow("empty") << QByteArray() << false;
        QTest::newRow("not hex") << QByteArray("zzzz") << false;
        QTest::newRow("not xml") << QByteArray("hello, world") << true;
        // Well-formed, with attribute names the reader knows, but on an element it must ignore.
        QTest::newRow("other element") << QByteArray("<other vr_enabled=\"true\" hFrames=\"3\"/>") << true;
        // Twenty bytes end inside the XML declaration, before an element has begun.
        QTest::newRow("truncated") << full.left(20) << true;
    }
    // readDocument() set name and vr_enabled before reading, so the first two checks show that the
    // record was reset and not merely left alone.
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

    // A value-initialised settings struct has a null text pointer. Even then hFrames goes from 3
    // back to 18: reading resets the record before it looks for text.
    void noTextKeepsDefaults()
    {
        orvRT_settings settings{};
        PVRSettings s;
        s.hFrames = 3;
        s.readXml(settings);
        QCOMPARE(s.hFrames, 18);
    }

    // Since the values in the document differ from the defaults, each comparison proves that its
    // attribute was read. The password is left out, as it is empty there.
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

    // Each row gives the attributes of one vr_data element, the field to look at and its expected
    // value as text. The rows pin down what an absent or odd attribute does, which depends on the
    // group it belongs to.
    void attributeGroups_data()
    {
        QTest::addColumn<QByteArray>("attributes");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("value");
        // The first group reads a missing attribute as empty text, not as the default.
        QTest::newRow("missing number") << QByteArray("vr_enabled=\"true\"") << "hFrames" << "0";
        QTest::newRow("missing string") << QByteArray("vr_enabled=\"true\"") << "name_of_div" << "";
        QTest::newRow("number that is text") << QByteArray("quality=\"high\"") << "quality" << "0";
        // Just the word true switches a flag on; 1 does not.
        QTest::newRow("bool other than true") << QByteArray("vr_enabled=\"1\"") << "vr_enabled" << "false";
        // Later groups keep their defaults when absent.
        QTest::newRow("showLoading absent") << QByteArray("vr_enabled=\"true\"") << "showLoading" << "true";
        QTest::newRow("showLoading not true") << QByteArray("showLoading=\"yes\"") << "showLoading" << "false";
        QTest::newRow("no ftpHost: root") << QByteArray("ftpPort=\"99\"") << "ftpRemoteRoot" << "/";
        // Without ftpHost the port given is passed over, and the default 21 stays.
        QTest::newRow("no ftpHost: port") << QByteArray("ftpPort=\"99\"") << "ftpPort" << "21";
        // Once ftpHost is there the port is read, and a missing one becomes 0 and not 21.
        QTest::newRow("ftpHost without port") << QByteArray("ftpHost=\"h\"") << "ftpPort" << "0";
        // The port keeps the low 16 bits: 65637 - 65536 = 101.
        QTest::newRow("port in 16 bits") << QByteArray("ftpHost=\"h\" ftpPort=\"65637\"") << "ftpPort" << "101";
        QTest::newRow("old clear password") << QByteArray("ftpHost=\"h\" ftpPassword=\"pw\"") << "ftpPassword"
                                            << "pw";
        // iBooksShowDialog without iBooksWidget is passed over, so the default true stays. The
        // next row shows the same for animLoop without animTimeRange.
        QTest::newRow("no iBooks group") << QByteArray("iBooksShowDialog=\"false\"") << "iBooksShowDialog"
                                         << "true";
        QTest::newRow("no animation group") << QByteArray("animLoop=\"false\"") << "animLoop" << "true";
    }
    // The map turns the fields named by the rows into text. A row for another field needs an entry
    // here too.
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
        // QMap gives an empty text for an unknown key, which would match the row that expects an
        // empty name_of_div. This check rules that out.
        QVERIFY(fields.contains(field));
        QCOMPARE(fields.value(field), value);
    }

    // The reader goes on after the first vr_data element and also finds elements below another
    // root, so the values of the last one stand.
    void laterElementWins()
    {
        const PVRSettings s =
            readDocument("<root><vr_data hFrames=\"5\" name=\"a\"/><vr_data hFrames=\"7\" name=\"b\"/></root>");
        QCOMPARE(s.hFrames, 7);
        QCOMPARE(s.name, "b");
    }

    // The password is set by hand because the document has an empty one. All five FTP fields have
    // to return to their defaults while hFrames, standing for the rest, keeps 36.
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

// Runs without a GUI application object: the record needs no window system.
QTEST_GUILESS_MAIN(TestVRSettings)
#include "test_vr_settings.moc"
