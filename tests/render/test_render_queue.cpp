// The local render queue: the queue file written and read back leniently, the job list the
// render layer appends to, the preview a job file carries, and the Queue page's edits,
// orphan clean-up and processing with the built program, with the questions answered by a
// script and an in-memory credential store.
#include "../core/user_folders.h"
#include "PConfigurationContext.h"
#include "PContext.h"
#include "PCredentialStore.h"
#include "PModalDialogs.h"
#include "render/PRenderQueueEntry.h"
#include "render/PRenderQueueTab.h"

#include <QBuffer>
#include <QImage>
#include <QTreeWidget>
#include <QXmlStreamReader>
#include <QtTest>

#include <orv/codes.h>

#include <memory>

namespace {
// Keeps secrets in a map and runs each callback before the call returns, so a test needs no event
// loop to see the result. The first argument is ignored, which means entries are told apart by key
// alone.
class MemoryStore : public PCredentialStore::Backend
{
public:
    QMap<QString, QString> entries;
    void read(const QString &, const QString &key, PCredentialStore::ReadDone done) override
    {
        if (entries.contains(key))
            done(PCredentialStore::Ok, entries.value(key), QString());
        else
            done(PCredentialStore::NotFound, QString(), "not found");
    }
    // An empty secret removes the key, so a later read reports NotFound rather than Ok with an
    // empty string. The callback may be left empty here.
    void write(const QString &, const QString &key, const QString &secret, PCredentialStore::WriteDone done) override
    {
        if (secret.isEmpty())
            entries.remove(key);
        else
            entries.insert(key, secret);
        if (done)
            done(PCredentialStore::Ok, QString());
    }
};

// Feeds the bytes to a bare stream reader and hands every model start tag to readQueueModel,
// whatever the root or depth. An entry is kept if that call succeeds and the reader is still free
// of errors afterwards, so a model cut off half-way is dropped while the ones before it stay. The
// error flag, when asked for, tells whether the XML broke.
QList<PRenderQueueEntry> readAll(const QByteArray &xml, bool *error = nullptr)
{
    QList<PRenderQueueEntry> read;
    QXmlStreamReader reader(xml);
    // atEnd() is also true after a parse error, so malformed XML ends the loop instead of spinning
    // in it.
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement || reader.name() != QLatin1String("model"))
            continue;
        // The braces matter: with round brackets the line would declare a function instead of a
        // variable.
        PRenderQueueEntry entry{QString()};
        if (readQueueModel(entry, reader) && !reader.hasError())
            read << entry;
    }
    if (error)
        *error = reader.hasError();
    return read;
}

// A job file as the render layer writes one: the scene header, then the preview line.
void writeJobFile(const QString &path, const QByteArray &iconLine = {})
{
    QFile file(path);
    // A failed check returns from this helper alone. The calling test is marked as failed but
    // carries on with its next statement.
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(ORV_SCENE_MAGIC) + "7---\n// Prismel Scene File - test\n");
    // The icon line, when there is one, follows the two header lines directly. The row with the
    // icon beyond ten lines in jobIcon_data counts on this position.
    if (!iconLine.isEmpty())
        file.write(iconLine + "\n");
    file.write("\n// End Prismel\n");
}

// Builds a preview line from a 4 by 4 image of plain red. PNG keeps colours exactly, so jobIcon
// can compare a pixel with Qt::red after decoding.
QByteArray pngIconLine()
{
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    // The character "0" is the byte 0x30 and is put before the PNG data, so the hex text opens
    // with 30 and goes on with the PNG signature: "icon b 3089504e47...". The rows that swap the
    // first byte replace exactly this "30".
    return "icon b " + (QByteArray("0") + png).toHex() + " // preview";
}
} // namespace

// Qt Test calls init and cleanup around every test and every data row, so each starts with its own
// home folder, context, script and empty credential store. A slot ending in _data supplies the
// rows for the slot with the same name before the ending.
class TestRenderQueue : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { PCredentialStore::setBackend(&store); }
    // The backend is a member of this object, so the pointer is taken back before the object goes.
    void cleanupTestCase() { PCredentialStore::setBackend(nullptr); }
    void init();
    void cleanup();

    void writtenAttributes_data();
    void writtenAttributes();
    void readerIsLenient_data();
    void readerIsLenient();
    void writeReadWriteGivesEqualBytes();
    void passwordGoesToTheCredentialStore();
    void truncatedFileKeepsEarlierEntriesAndIsSetAside();
    void missingJobFileIsDropped();
    void failedWriteKeepsTheOldFile();
    void jobList_data();
    void jobList();
    void jobIcon_data();
    void jobIcon();
    void pageShowsMovesAndDeletes();
    void orphansAreRemovedCarefully();
    void failedJobStaysQueuedSwitchedOff();

private:
    // This is a path and no more. init creates the folder, and home has to be set before the call.
    QString scenes() const { return home->filePath("scenes"); }
    PRenderQueueEntry *queued(const QString &name, int type = Image);

    MemoryStore store;
    std::unique_ptr<QTemporaryDir> home;
    PContext *hub = nullptr;
    // Every question the code under test puts to the user, in the order asked.
    QList<PModalDialogs::Request> asked;
    // Used up from the front, one per question. Once the list is empty, a question gets its own
    // default button.
    QList<QMessageBox::StandardButton> answers;
    // Entries made by queued. They are freed in cleanup, because a failing check leaves the test
    // early and would skip a delete placed at its end.
    QList<PRenderQueueEntry *> owned;
};

void TestRenderQueue::init()
{
    home = std::make_unique<QTemporaryDir>();
    // The user folders are redirected before the context is requested, so whatever the new context
    // looks up on creation is found in the temporary home.
    isolateUserFolders(*home);
    store.entries.clear();
    hub = PContext::instance();
    // The tests put q.xml, q.ext and the job files in this one folder. It does not exist in a
    // fresh temporary home, hence the mkpath that follows.
    hub->configuration->scene = scenes();
    QDir().mkpath(scenes());
    asked.clear();
    answers.clear();
    // The script stands in for the user: it records the request and returns a button at once. It
    // captures this object, so cleanup has to take it out again.
    PModalDialogs::setScript([this](const PModalDialogs::Request &request) {
        asked << request;
        PModalDialogs::Answer answer;
        answer.button = answers.isEmpty() ? request.defaultButton : answers.takeFirst();
        return answer;
    });
}

// Runs after failed tests too. The context is deleted while its folders still exist, and the
// temporary home goes last, taking all its files with it.
void TestRenderQueue::cleanup()
{
    qDeleteAll(owned);
    owned.clear();
    PModalDialogs::setScript({});
    delete hub;
    hub = nullptr;
    home.reset();
}

// Makes an entry in memory only: neither the job file nor a line in the queue file comes with it,
// so tests that need those write them on their own. The entry belongs to the owned list, not to
// the caller.
PRenderQueueEntry *TestRenderQueue::queued(const QString &name, int type)
{
    auto *entry = new PRenderQueueEntry(QDir(scenes()).filePath(name));
    entry->type = type;
    // Keeps the first two parts between dots, so "bottle.jpg.ext" gives "/renders/bottle.jpg".
    entry->output = "/renders/" + name.section('.', 0, 1);
    owned << entry;
    return entry;
}

// The expected column is one unbroken piece of the XML, so it fixes the order of the attributes as
// well as their values. The absent column names attributes that must not be written at all.
void TestRenderQueue::writtenAttributes_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("videoOutput");
    QTest::addColumn<int>("turntableFrames");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QStringList>("absent");
    // The test sets create_video to true and save_frames to false on the entry, yet the file has
    // to show the reverse. The folder and the 36 frames are set too and must be left out.
    QTest::newRow("vr fixes its flags, never frames or video folder")
        << int(VR) << "/renders/vr" << 36 << " type=\"vr\" create_video=\"false\" save_frames=\"true\" enabled="
        << QStringList{"video_output", "turntable_frames"};
    QTest::newRow("animation with folder and frames")
        << int(Animation) << "/renders/frames" << 36
        << " video_output=\"/renders/frames\" turntable_frames=\"36\" type=\"animation\" create_video=\"true\" "
           "save_frames=\"false\""
        << QStringList{};
    // The entry's total_frames is not set by the test, so the -1 in the expected text is its
    // starting value. It is written, while a turntable count of 0 is not.
    QTest::newRow("no frames 0, no empty folder") << int(Animation) << "" << 0 << " total_frames=\"-1\" type=\"animation\""
                                                  << QStringList{"video_output", "turntable_frames"};
    // create_video and save_frames are set on the entry here as well, but an image job writes
    // neither.
    QTest::newRow("no frames -1") << int(Image) << "" << -1 << " total_frames=\"-1\" type=\"image\" enabled=\"true\""
                                  << QStringList{"turntable_frames", "create_video", "save_frames"};
}

void TestRenderQueue::writtenAttributes()
{
    QFETCH(int, type);
    QFETCH(QString, videoOutput);
    QFETCH(int, turntableFrames);
    QFETCH(QString, expected);
    QFETCH(QStringList, absent);
    PRenderQueueEntry *entry = queued("bottle.jpg.ext", type);
    entry->video_output = videoOutput;
    entry->turntable_frames = turntableFrames;
    // Flags a VR job must not pass on.
    entry->create_video = true;
    entry->save_frames = false;
    const QByteArray xml = queueFileXml({entry});
    // Pins the head of the file exactly: the declaration, the comment, the root and an indent of
    // four blanks.
    QVERIFY(xml.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!--Prismel queue file-->\n<queue>\n    <model "));
    QVERIFY2(xml.contains(expected.toUtf8()), xml.constData());
    // The blank in front and the equals sign behind make this match a whole attribute name.
    // Without the blank, a search for "output=" would also hit "video_output=".
    for (const QString &name : absent)
        QVERIFY2(!xml.contains(" " + name.toUtf8() + "="), qPrintable(name));
}

// The files, enabled and types columns run in parallel, one item per model that should be read.
// The textures of all models are joined into one list in reading order.
void TestRenderQueue::readerIsLenient_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QList<bool>>("enabled");
    QTest::addColumn<QList<int>>("types");
    QTest::addColumn<QStringList>("textures");
    QTest::newRow("capital True is false, absent enabled is true")
        << QByteArray("<queue><model file=\"/s/a.ext\" type=\"image\" enabled=\"True\"/>"
                      "<model file=\"/s/b.ext\" type=\"animation\"/></queue>")
        << QStringList{"/s/a.ext", "/s/b.ext"} << QList<bool>{false, true} << QList<int>{Image, Animation}
        << QStringList{};
    // The empty texture and the one holding a child element add nothing, and neither stops the
    // model from being read. The texture of the skipped model must not turn up in the next one.
    QTest::newRow("model without file skipped, its textures too, the next read")
        << QByteArray("<queue><model output=\"x\"><texture>lost.png</texture></model>"
                      "<model file=\"/s/b.ext\" type=\"vr\"><texture>wood.png</texture><texture/>"
                      "<texture><b>x</b></texture></model></queue>")
        << QStringList{"/s/b.ext"} << QList<bool>{true} << QList<int>{VR} << QStringList{"wood.png"};
    // "Vr" is read as an image, as is a missing type, so the spelling has to match in case too.
    QTest::newRow("any root, any depth; no type is an image; texture text untrimmed")
        << QByteArray("<jobs><group><model file=\"/s/c.ext\" type=\"Vr\"><texture> a b </texture></model>"
                      "</group><model file=\"/s/d.ext\"/></jobs>")
        << QStringList{"/s/c.ext", "/s/d.ext"} << QList<bool>{true, true} << QList<int>{Image, Image}
        << QStringList{" a b "};
}

void TestRenderQueue::readerIsLenient()
{
    QFETCH(QByteArray, xml);
    QFETCH(QStringList, files);
    QFETCH(QList<bool>, enabled);
    QFETCH(QList<int>, types);
    QFETCH(QStringList, textures);
    // Starts as true so that the check below proves readAll has set it.
    bool error = true;
    const QList<PRenderQueueEntry> read = readAll(xml, &error);
    QVERIFY(!error);
    // Comes before the loop because the loop indexes the expected lists by the number of entries
    // read.
    QCOMPARE(read.size(), files.size());
    QStringList allTextures;
    for (int n = 0; n < read.size(); ++n) {
        QCOMPARE(read[n].file, files[n]);
        QCOMPARE(read[n].enabled, enabled[n]);
        QCOMPARE(read[n].type, types[n]);
        QCOMPARE(read[n].total_frames, -1);
        allTextures << read[n].textures;
    }
    QCOMPARE(allTextures, textures);
}

void TestRenderQueue::writeReadWriteGivesEqualBytes()
{
    PRenderQueueEntry *image = queued("a.jpg.ext");
    // The second name holds characters that XML must escape, so it shows whether writing and
    // reading undo each other.
    image->textures = {"wood.png", "a & <b>.png"};
    image->total_frames = 1;
    image->enabled = false;
    PRenderQueueEntry *animation = queued("b.png.ext", Animation);
    animation->video_output = "/renders";
    animation->turntable_frames = 12;
    animation->save_frames = true;
    animation->use_max_time = true;
    animation->total_frames = 30;
    PRenderQueueEntry *vr = queued("c.png.ext", VR);
    vr->vrFTPHost = "ftp.example.org";
    vr->vrFTPPort = "2121";
    vr->vrFTPRemoteRoot = "/web";
    vr->vrFTPUsername = "ann";
    const QByteArray first = queueFileXml({image, animation, vr});
    QList<PRenderQueueEntry> read = readAll(first);
    QCOMPARE(read.size(), 3);
    // queueFileXml takes pointers, and these point into the list just read. That list must not
    // grow or shrink before the second call.
    QList<PRenderQueueEntry *> again;
    for (PRenderQueueEntry &entry : read)
        again << &entry;
    // Comparing bytes catches every written value that reading loses or changes. A value left out
    // in both passes would go unnoticed, which is why a few fields are compared directly as well.
    QCOMPARE(queueFileXml(again), first);
    QCOMPARE(read[0].textures, image->textures);
    QCOMPARE(read[2].vrFTPPort, QString("2121"));
}

void TestRenderQueue::passwordGoesToTheCredentialStore()
{
    // The job file has to exist, since reading the queue drops entries whose file is missing.
    const QString jobFile = QDir(scenes()).filePath("vr.png.ext");
    writeJobFile(jobFile);
    // A file of an older version, with the password in the clear.
    QFile old(QDir(scenes()).filePath("q.xml"));
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("<queue><model file=\"" + jobFile.toUtf8()
              + "\" type=\"vr\" vrFTPHost=\"h\" vrFTPPort=\"21\" vrFTPUsername=\"ann\" vrFTPPassword=\"s3cret\"/></queue>");
    old.close();
    {
        // The inner block destroys this tab before the second one is made, so nothing can be
        // carried over in the tab itself.
        PRenderQueueTab tab;
        tab.readQueue();
        QCOMPARE(tab.entries().size(), 1);
        QCOMPARE(tab.entries()[0]->vrFTPPassword, QString("s3cret"));
        QVERIFY(tab.writeQueue());
    }
    QVERIFY(old.open(QIODevice::ReadOnly));
    const QByteArray written = old.readAll();
    old.close();
    QVERIFY(!written.contains("s3cret"));
    QVERIFY(!written.contains("vrFTPPassword"));
    // The port is the text "21" in the file but the number 21 in the key, so the text must be
    // converted before the secret is stored.
    QCOMPARE(store.entries.value(PCredentialStore::ftpKey("ann", "h", 21)), QString("s3cret"));
    PRenderQueueTab tab;
    tab.readQueue();
    QCOMPARE(tab.entries().size(), 1);
    // The file was just shown to hold no password, so this value can come only from the credential
    // store.
    QCOMPARE(tab.entries()[0]->vrFTPPassword, QString("s3cret"));
}

void TestRenderQueue::truncatedFileKeepsEarlierEntriesAndIsSetAside()
{
    const QString a = QDir(scenes()).filePath("a.jpg.ext"), b = QDir(scenes()).filePath("b.jpg.ext");
    writeJobFile(a);
    // The second job file exists too. Its entry must therefore be lost to the truncation and not
    // to the check for missing job files.
    writeJobFile(b);
    const QString path = QDir(scenes()).filePath("q.xml");
    // A set-aside file from an earlier time is already there. QFile::rename does not overwrite, so
    // setting the new one aside has to deal with the old one first.
    QFile bad(path + ".bad");
    QVERIFY(bad.open(QIODevice::WriteOnly));
    bad.write("older");
    bad.close();
    // The text stops inside a texture of the second model. The first model is complete and has to
    // survive.
    const QByteArray broken = "<queue><model file=\"" + a.toUtf8() + "\" type=\"image\"/><model file=\""
                              + b.toUtf8() + "\" type=\"image\"><texture>x";
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(broken);
    file.close();
    PRenderQueueTab tab;
    tab.readQueue();
    QCOMPARE(tab.entries().size(), 1);
    QCOMPARE(tab.entries()[0]->file, a);
    QCOMPARE(asked.size(), 1);
    QCOMPARE(asked[0].title, QString("Error reading the queue"));
    QVERIFY(!QFileInfo::exists(path));
    QVERIFY(bad.open(QIODevice::ReadOnly));
    // The set-aside file holds the broken bytes unchanged, in place of the word "older".
    QCOMPARE(bad.readAll(), broken);
}

void TestRenderQueue::missingJobFileIsDropped()
{
    const QString kept = QDir(scenes()).filePath("kept.jpg.ext");
    writeJobFile(kept);
    // No job file is written for this entry, while the other one has its file. Both are named in
    // the queue file.
    PRenderQueueEntry *gone = queued("gone.jpg.ext");
    PRenderQueueEntry *there = queued("kept.jpg.ext");
    QFile file(QDir(scenes()).filePath("q.xml"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(queueFileXml({gone, there}));
    file.close();
    PRenderQueueTab tab;
    tab.readQueue();
    QCOMPARE(tab.entries().size(), 1);
    QCOMPARE(tab.entries()[0]->file, kept);
}

void TestRenderQueue::failedWriteKeepsTheOldFile()
{
    const QString jobFile = QDir(scenes()).filePath("a.jpg.ext");
    writeJobFile(jobFile);
    PRenderQueueTab tab;
    tab.refreshList(false);
    QFile file(QDir(scenes()).filePath("q.xml"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(queueFileXml({queued("a.jpg.ext")}));
    file.close();
    tab.readQueue();
    QCOMPARE(tab.entries().size(), 1);
    // The folder refuses new files: the save cannot even start its temporary file.
    QFile::setPermissions(scenes(), QFile::ReadOwner | QFile::ExeOwner);
    // Some accounts, such as root, may write regardless of the mode bits, and then the failure
    // cannot be provoked.
    if (QFileInfo(scenes()).isWritable()) {
        // The permissions are put back before the skip, because QSKIP leaves the function and
        // cleanup still has to delete the folder's contents.
        QFile::setPermissions(scenes(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QSKIP("running with rights that ignore file permissions");
    }
    const bool written = tab.writeQueue();
    // Restored before the first check for the same reason: a failing check returns at once and
    // would leave a folder that cannot be emptied.
    QFile::setPermissions(scenes(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QVERIFY(!written);
    QCOMPARE(asked.size(), 1);
    QCOMPARE(asked[0].title, QString("Failed add to queue"));
    // A second tab reads from disk, which shows that the old queue file is still there and still
    // whole.
    PRenderQueueTab other;
    other.readQueue();
    QCOMPARE(other.entries().size(), 1);
}

void TestRenderQueue::jobList_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("paths");
    QTest::newRow("two lines") << QByteArray("name: /s/a.jpg.ext\nname: /s/b c.png.ext\n")
                               << QStringList{"/s/a.jpg.ext", "/s/b c.png.ext"};
    // The character right after the colon is dropped whatever it is, so without a blank the path
    // loses its leading slash.
    QTest::newRow("no blank loses the first character") << QByteArray("name:/s/a.ext\n") << QStringList{"s/a.ext"};
    // The last line has no line end and must still be read.
    QTest::newRow("capital N and other lines skipped")
        << QByteArray("Name: /s/a.ext\njunk\nname: /s/b.ext") << QStringList{"/s/b.ext"};
    QTest::newRow("blanks trimmed, utf-8") << QByteArray("name:   /s/fl\xc3\xa4sche.ext  \r\n")
                                           << QStringList{QString::fromUtf8("/s/fl\xc3\xa4sche.ext")};
    // Both lines leave nothing after trimming, so neither may add an empty path.
    QTest::newRow("name only") << QByteArray("name:\nname: \n") << QStringList{};
}

void TestRenderQueue::jobList()
{
    QFETCH(QByteArray, content);
    QFETCH(QStringList, paths);
    const QString path = QDir(scenes()).filePath("q.ext");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();
    QCOMPARE(readJobListPaths(path), paths);
}

void TestRenderQueue::jobIcon_data()
{
    QTest::addColumn<QByteArray>("lines");
    QTest::addColumn<bool>("preview");
    QTest::newRow("icon line") << pngIconLine() << true;
    // The engine's scene writer puts the digits right after the "b", in capitals.
    QTest::newRow("icon line as the engine writes it")
        << "icon b" + pngIconLine().mid(7).replace(" // preview", "").toUpper() << true;
    // With a first byte of 0x31 the line is refused, although the PNG data behind it is intact.
    QTest::newRow("engine's line, first byte not 0x30")
        << QByteArray(pngIconLine()).replace("icon b 30", "icon b31").replace(" // preview", "") << false;
    QTest::newRow("first byte not 0x30") << QByteArray(pngIconLine()).replace("icon b 30", "icon b 31") << false;
    // Two header lines and eight filler lines come first, which puts the icon on line eleven, one
    // too late.
    QTest::newRow("icon beyond ten lines") << QByteArray("a\nb\nc\nd\ne\nf\ng\nh\n") + pngIconLine() << false;
    // The first icon line has digits that are not hex. The good line after it is not tried.
    QTest::newRow("first icon line decides") << "icon b zz\n" + pngIconLine() << false;
    QTest::newRow("no icon") << QByteArray("// nothing here") << false;
}

void TestRenderQueue::jobIcon()
{
    QFETCH(QByteArray, lines);
    QFETCH(bool, preview);
    const QString path = QDir(scenes()).filePath("a.jpg.ext");
    writeJobFile(path, lines);
    const QImage icon = readJobIcon(path);
    QCOMPARE(!icon.isNull(), preview);
    if (preview)
        QCOMPARE(icon.pixelColor(1, 1), QColor(Qt::red));
    QVERIFY(readJobIcon(path + ".missing").isNull());
}

void TestRenderQueue::pageShowsMovesAndDeletes()
{
    const QString a = QDir(scenes()).filePath("first.jpg.ext"), b = QDir(scenes()).filePath("second.jpg.ext");
    // Only the first job gets a preview; the checks on the icon and the tooltip image look at that
    // row.
    writeJobFile(a, pngIconLine());
    writeJobFile(b);
    QFile list(QDir(scenes()).filePath("q.ext"));
    QVERIFY(list.open(QIODevice::WriteOnly));
    list.write("name: " + a.toUtf8() + "\nname: " + b.toUtf8() + "\n");
    list.close();

    PRenderQueueTab tab;
    tab.refreshList(true);
    // The job list is removed once its entries are in the queue, so a later refresh cannot add
    // them twice.
    QVERIFY(!list.exists());
    QTreeWidget *tree = tab.tree();
    QCOMPARE(tree->topLevelItemCount(), 2);
    QCOMPARE(tree->topLevelItem(0)->text(0), QString("Image"));
    QCOMPARE(tree->topLevelItem(0)->text(1), QString("first"));
    QVERIFY(tree->topLevelItem(0)->toolTip(1).contains("<img src='PCACHE:" + a + "'/>"));
    QVERIFY(!tree->topLevelItem(0)->icon(0).isNull());
    QCOMPARE(tree->topLevelItem(1)->toolTip(0), b);

    // Reads the queue through a new tab each time, so the result shows what reached q.xml and not
    // what the page under test holds in memory. A disabled entry gets " off" after its name.
    auto queuedFiles = [this] {
        PRenderQueueTab reader;
        reader.readQueue();
        QStringList files;
        for (const PRenderQueueEntry *entry : reader.entries())
            files << QFileInfo(entry->file).fileName() + (entry->enabled ? "" : " off");
        return files;
    };
    QCOMPARE(queuedFiles(), QStringList({"first.jpg.ext", "second.jpg.ext"}));

    // Changing the box is enough: the page has to save the queue without a further call.
    tree->topLevelItem(1)->setCheckState(0, Qt::Unchecked);
    QCOMPARE(queuedFiles(), QStringList({"first.jpg.ext", "second.jpg.ext off"}));

    tree->topLevelItem(0)->setSelected(true);
    tree->topLevelItem(1)->setSelected(true);
    // Both rows are selected and the upper one cannot go higher, yet the lower one still moves
    // past it. Its disabled state moves with it.
    tab.moveUp();
    QCOMPARE(tree->topLevelItem(0)->text(1), QString("second"));
    QCOMPARE(queuedFiles(), QStringList({"second.jpg.ext off", "first.jpg.ext"}));

    tree->clearSelection();
    tree->topLevelItem(0)->setSelected(true);
    // The first try is refused and must change nothing; the second is accepted and removes the
    // row, the queue entry and the job file.
    answers << QMessageBox::No;
    tab.deleteAction();
    QCOMPARE(tree->topLevelItemCount(), 2);
    QVERIFY(QFileInfo::exists(b));
    answers << QMessageBox::Yes;
    tab.deleteAction();
    QCOMPARE(asked.last().title, QString("Delete job?"));
    QCOMPARE(asked.last().defaultButton, QMessageBox::No);
    QCOMPARE(tree->topLevelItemCount(), 1);
    QVERIFY(!QFileInfo::exists(b));
    QCOMPARE(queuedFiles(), QStringList({"first.jpg.ext"}));
}

void TestRenderQueue::orphansAreRemovedCarefully()
{
    const QDir folder(scenes());
    writeJobFile(folder.filePath("kept.jpg.ext"));
    // Named by neither the queue file nor the job list, and not noted as running, so this is the
    // one file that should go.
    writeJobFile(folder.filePath("sent.jpg.ext"));
    writeJobFile(folder.filePath("listed.jpg.ext"));
    writeJobFile(folder.filePath("running.jpg.ext"));
    QFile notes(folder.filePath("notes.ext"));
    QVERIFY(notes.open(QIODevice::WriteOnly));
    // Has the same ending as a job file but not the content of one, and must be kept.
    notes.write("my notes\n");
    notes.close();
    QFile queue(folder.filePath("q.xml"));
    QVERIFY(queue.open(QIODevice::WriteOnly));
    queue.write(queueFileXml({queued("kept.jpg.ext")}));
    queue.close();
    QFile list(folder.filePath("q.ext"));
    QVERIFY(list.open(QIODevice::WriteOnly));
    list.write("name: " + folder.filePath("listed.jpg.ext").toUtf8() + "\n");
    list.close();
    // Has to be noted before the page is shown, because showing it sets off the clean-up.
    PRenderQueueTab::noteBackgroundJobFile(folder.filePath("running.jpg.ext"));

    PRenderQueueTab tab;
    tab.show();
    // Some platforms never report the window as exposed, so being visible is accepted as well.
    QVERIFY(QTest::qWaitForWindowExposed(&tab) || tab.isVisible());
    QVERIFY(QFileInfo::exists(folder.filePath("kept.jpg.ext")));
    QVERIFY(QFileInfo::exists(folder.filePath("listed.jpg.ext")));
    QVERIFY(QFileInfo::exists(folder.filePath("running.jpg.ext")));
    QVERIFY(QFileInfo::exists(folder.filePath("notes.ext")));
    QVERIFY(!QFileInfo::exists(folder.filePath("sent.jpg.ext")));
    // The two are the queued job and the one from the job list. The running job and the notes stay
    // on disk without becoming entries.
    QCOMPARE(tab.entries().size(), 2);
    QCOMPARE(tab.tree()->topLevelItemCount(), 2);
}

void TestRenderQueue::failedJobStaysQueuedSwitchedOff()
{
    // The child is this test program, which refuses "-render" with a non-zero exit code.
    const QDir folder(scenes());
    writeJobFile(folder.filePath("off.jpg.ext"));
    writeJobFile(folder.filePath("fails.jpg.ext"));
    PRenderQueueEntry *off = queued("off.jpg.ext");
    off->enabled = false;
    QFile queue(folder.filePath("q.xml"));
    QVERIFY(queue.open(QIODevice::WriteOnly));
    queue.write(queueFileXml({off, queued("fails.jpg.ext")}));
    queue.close();
    PRenderQueueTab tab;
    tab.refreshList(false);
    // Returns when the queue has been worked through, so the results can be checked straight away.
    tab.processAction();
    PRenderQueueTab reader;
    reader.readQueue();
    QCOMPARE(reader.entries().size(), 2);
    // Both entries end up switched off, for different reasons: the first was so from the start and
    // was passed over, the second because its child failed.
    QVERIFY(!reader.entries()[0]->enabled);
    QCOMPARE(QFileInfo(reader.entries()[1]->file).fileName(), QString("fails.jpg.ext"));
    QVERIFY(!reader.entries()[1]->enabled);
    QVERIFY(QFileInfo::exists(folder.filePath("fails.jpg.ext")));
    QCOMPARE(tab.tree()->topLevelItemCount(), 2);
}

QTEST_MAIN(TestRenderQueue)
#include "test_render_queue.moc"
