// The image-compare dialog (preview sizes, buttons by mask, the chosen bit and "for all") and
// the revision manager over revision files written here: listing, previews embedded in
// scene files, reverting, a revert whose copy fails, and deleting old revisions.
#include "PContext.h"
#include "PImageCompareDialog.h"
#include "PModalDialogs.h"
#include "PRevisionManager.h"

#include "../common/screenshot.h"
#include "user_folders.h"

#include <QBuffer>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The buffer writes straight into bytes, so the finished PNG is there as soon as save() returns.
QByteArray pngOf(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The white diagonal keeps the picture from being one flat colour, so an exact comparison also
// notices shifted or mirrored pixels. RGB32 has no alpha and PNG is lossless, so the pixels
// survive encoding unchanged.
QImage testPicture(int w, int h, QColor colour)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(colour);
    QPainter painter(&image);
    painter.setPen(Qt::white);
    painter.drawLine(0, 0, w - 1, h - 1);
    return image;
}

// A scene file whose icon line, as the scene writer writes it, stands on line iconLine.
QByteArray sceneWithIcon(const QImage &icon, int iconLine)
{
    QByteArray text = "//---orvane:tvo:6---\n";
    for (int line = 2; line < iconLine; ++line)
        text += "// filler\n";
    // A "0" byte goes in front of the PNG and is turned into hex with it, so the text after "icon
    // b" starts with 30 and then 89504E47, the PNG signature. The letter b itself is not part of
    // the hex.
    text += "icon b" + (QByteArray("0") + pngOf(icon)).toHex().toUpper() + "\n";
    text += "group \"G\" 1 {\n}\n";
    return text;
}

// Opening with WriteOnly empties a file that is already there. A short write counts as failure.
bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A missing file reads as an empty array, just like an empty one. Where absence itself matters,
// the tests ask QFileInfo::exists() instead.
QByteArray readBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Returns the first button whose text matches exactly, or null. Callers check for null before they
// click.
QPushButton *buttonNamed(QDialogButtonBox *box, const QString &text)
{
    for (QAbstractButton *b : box->buttons())
        if (b->text() == text)
            return qobject_cast<QPushButton *>(b);
    return nullptr;
}

// Sorted, because the order of buttons in a QDialogButtonBox is not what is being tested. Expected
// lists must therefore be in alphabetical order too.
QStringList buttonTexts(QDialogButtonBox *box)
{
    QStringList texts;
    for (QAbstractButton *b : box->buttons())
        texts << b->text();
    texts.sort();
    return texts;
}

} // namespace

// One context and one dialog script serve the whole run, while init() and cleanup() give every
// data row its own empty folder, so revision files of one row can't show up in the next.
class TestSceneDialogs : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void previewSize_data();
    void previewSize();
    void compareButtonsByMask_data();
    void compareButtonsByMask();
    void compareResult_data();
    void compareResult();
    void compareFileColumns();

    void revisionFilesByNumber();
    void revisionPreviewLine_data();
    void revisionPreviewLine();
    void managerListsRevisions();
    void managerWithoutRevisions();
    void revertRestoresContent();
    void revertWithFailedCopyKeepsScene();
    void acceptOnLatestRevertsNothing();
    void deleteAllRevisions_data();
    void deleteAllRevisions();
    void pictures();

private:
    QTemporaryDir home;
    QTemporaryDir *folder = nullptr;
    PContext *hub = nullptr;
    // One "title|text" entry for each scripted request since init().
    QStringList asked;
    // The button given to every request. The script reads it when the request comes, so a test may
    // change it at any time before that.
    QMessageBox::StandardButton answer = QMessageBox::Ok;

    QString file(const QString &name) const { return folder->filePath(name); }
    // car.bip with revisions 2 and 10 (the second with a preview) and car.bip.bak.
    void makeRevisions();
};

void TestSceneDialogs::initTestCase()
{
    // Comes before the first PContext::instance(), so nothing the context does while it is being
    // created can run ahead of it.
    isolateUserFolders(home);
    hub = PContext::instance();
    PModalDialogs::setScript([this](const PModalDialogs::Request &request) {
        asked << request.title + QLatin1Char('|') + request.text;
        PModalDialogs::Answer reply;
        reply.button = answer;
        return reply;
    });
}

void TestSceneDialogs::cleanupTestCase()
{
    // The script captures this, so it is taken out before the test object goes away.
    PModalDialogs::setScript({});
    delete hub;
}

void TestSceneDialogs::init()
{
    folder = new QTemporaryDir;
    asked.clear();
    answer = QMessageBox::Ok;
}

void TestSceneDialogs::cleanup()
{
    delete folder;
    folder = nullptr;
}

void TestSceneDialogs::makeRevisions()
{
    QVERIFY(writeBytes(file("car.bip"), "current\n"));
    QVERIFY(writeBytes(file("car.bip.2"), "revision two\n"));
    QVERIFY(writeBytes(file("car.bip.10"), sceneWithIcon(testPicture(64, 32, Qt::darkGreen), 3)));
    QVERIFY(writeBytes(file("car.bip.bak"), "backup\n"));
    // The manager is given the hub and no path, so the scene has to be named here before a manager
    // is constructed.
    hub->fileName = file("car.bip");
}

void TestSceneDialogs::previewSize_data()
{
    QTest::addColumn<QSize>("image");
    QTest::addColumn<QSize>("preview");
    // The divisor is a whole number: 1000 / 256 = 3, then 1000 / 3 = 333 and 400 / 3 = 133. The
    // preview may thus be wider than 256.
    QTest::newRow("wide: divided by 1000 / 256") << QSize(1000, 400) << QSize(333, 133);
    // 500 / 256 = 1, so the picture keeps its full size although it is larger than the box.
    QTest::newRow("ratio 1 is not wider than the box") << QSize(500, 400) << QSize(500, 400);
    QTest::newRow("small: divisor 0 becomes 1") << QSize(100, 100) << QSize(100, 100);
    // 1024 / 256 = 4, then 300 / 4 = 75 and 1024 / 4 = 256.
    QTest::newRow("tall: divided by the height") << QSize(300, 1024) << QSize(75, 256);
}

void TestSceneDialogs::previewSize()
{
    QFETCH(QSize, image);
    QFETCH(QSize, preview);
    QCOMPARE(PImageCompareDialog::previewSize(image), preview);

    // The dialog shows the picture at that size.
    const QString path = file("picture.png");
    QVERIFY(testPicture(image.width(), image.height(), Qt::blue).save(path));
    PImageCompareDialog dialog(path, path, hub, nullptr, 3);
    QCOMPARE(dialog.oldPreview().size(), preview);
}

void TestSceneDialogs::compareButtonsByMask_data()
{
    QTest::addColumn<int>("mask");
    QTest::addColumn<QStringList>("buttons");
    // The bits are 1 for Overwrite, 2 for Skip and 4 for Rename. So 3 = 1 + 2 leaves out Rename
    // and 6 = 2 + 4 leaves out Overwrite.
    QTest::newRow("overwrite and skip") << 3 << QStringList{"Overwrite", "Skip"};
    QTest::newRow("all three") << 7 << QStringList{"Overwrite", "Rename", "Skip"};
    QTest::newRow("skip and rename") << 6 << QStringList{"Rename", "Skip"};
}

void TestSceneDialogs::compareButtonsByMask()
{
    QFETCH(int, mask);
    QFETCH(QStringList, buttons);
    // Neither "a" nor "b" exists in the fresh folder, so the dialog also has to come up without
    // files to show.
    PImageCompareDialog dialog(file("a"), file("b"), hub, nullptr, mask);
    QCOMPARE(buttonTexts(dialog.buttonBox()), buttons);
}

void TestSceneDialogs::compareResult_data()
{
    QTest::addColumn<QString>("button"); // empty: the dialog is closed without a choice
    QTest::addColumn<bool>("tick");
    QTest::addColumn<int>("result");
    QTest::addColumn<bool>("forAll");
    QTest::newRow("overwrite") << "Overwrite" << false << 1 << false;
    QTest::newRow("skip for all") << "Skip" << true << 2 << true;
    QTest::newRow("rename for all") << "Rename" << true << 4 << true;
    // Closing counts as Skip (2) for this one file. The tick is dropped, because "for all" holds
    // only together with a button that was pressed.
    QTest::newRow("closed, box ticked") << QString() << true << 2 << false;
}

void TestSceneDialogs::compareResult()
{
    QFETCH(QString, button);
    QFETCH(bool, tick);
    QFETCH(int, result);
    QFETCH(bool, forAll);
    PImageCompareDialog dialog(file("a"), file("b"), hub, nullptr, 7);
    QPushButton *chosen = button.isEmpty() ? nullptr : buttonNamed(dialog.buttonBox(), button);
    // Stops here if the button is missing; otherwise the timer would reject the dialog and the row
    // would test something else.
    QVERIFY(button.isEmpty() || chosen);
    // Runs inside the dialog's own loop, as the user's click would.
    QTimer::singleShot(0, &dialog, [&] {
        // The box is set first, since the click or the rejection ends the dialog.
        dialog.forAllBox()->setChecked(tick);
        if (chosen)
            chosen->click();
        else
            dialog.reject();
    });
    // exec() returns the chosen bit, not QDialog's Accepted or Rejected: Rename gives 4, and a
    // closed dialog gives 2.
    QCOMPARE(dialog.exec(), result);
    QCOMPARE(dialog.choice, result);
    QCOMPARE(dialog.applyToAll, forAll);
}

void TestSceneDialogs::compareFileColumns()
{
    const QString picture = file("wide.png");
    QVERIFY(testPicture(1000, 400, Qt::red).save(picture));
    const QString scene = file("scene.bip");
    QVERIFY(writeBytes(scene, "not a picture\n"));
    PImageCompareDialog dialog(scene, picture, hub, nullptr, 3);
    QStringList texts;
    // The labels of both columns go into one list, so the checks below tell that a text is shown
    // but not in which column.
    for (QLabel *label : dialog.findChildren<QLabel *>())
        texts << label->text();
    QVERIFY2(texts.contains(QStringLiteral("Dimensions: 0x0 px")), qPrintable(texts.join(" / ")));
    QVERIFY(texts.contains(QStringLiteral("Dimensions: 1000x400 px")));
    // "not a picture" is 13 characters, and the line end makes 14.
    QVERIFY(texts.contains(QStringLiteral("Size: 14 bytes")));
    QVERIFY(texts.contains(QStringLiteral("Size: %1 bytes").arg(QFileInfo(picture).size())));
    // A file that is no picture shows the no-preview picture in the full box.
    QCOMPARE(dialog.oldPreview().size(), QSize(256, 256));
    QCOMPARE(dialog.newPreview().size(), QSize(333, 133));
}

void TestSceneDialogs::revisionFilesByNumber()
{
    makeRevisions();
    // Near misses of the pattern: the part after "car.bip." must be plain digits. "+4" and "1e2"
    // are here because a lenient number parser would take them, and "car.bip7" lacks the dot.
    for (const char *name : {"car.bip.x3", "car.bip.", "car.bip.+4", "car.bip.1e2", "other.bip.5", "car.bip7"})
        QVERIFY(writeBytes(file(QString::fromLatin1(name)), "x"));
    // A folder with a proper revision name must not be listed either.
    QDir().mkpath(file("car.bip.12"));
    // The order is by number. Sorted as text, car.bip.10 would come before car.bip.2.
    QCOMPARE(revisionFiles(file("car.bip")), (QStringList{"car.bip.2", "car.bip.10"}));
    QCOMPARE(revisionNumber(file("car.bip"), "car.bip.10"), 10);
    QCOMPARE(revisionNumber(file("car.bip"), "car.bip.bak"), -1);
}

void TestSceneDialogs::revisionPreviewLine_data()
{
    QTest::addColumn<int>("line");
    QTest::addColumn<bool>("found");
    QTest::newRow("second line") << 2 << true;
    QTest::newRow("tenth line") << 10 << true;
    QTest::newRow("eleventh line") << 11 << false;
}

void TestSceneDialogs::revisionPreviewLine()
{
    QFETCH(int, line);
    QFETCH(bool, found);
    const QImage icon = testPicture(40, 20, Qt::magenta);
    QVERIFY(writeBytes(file("icon.bip"), sceneWithIcon(icon, line)));
    const QPixmap preview = revisionPreview(file("icon.bip"));
    QCOMPARE(!preview.isNull(), found);
    // The pixmap may come back in another pixel format, and images of different formats don't
    // compare equal, hence the conversion to the icon's RGB32.
    if (found)
        QCOMPARE(preview.toImage().convertToFormat(QImage::Format_RGB32), icon);
}

void TestSceneDialogs::managerListsRevisions()
{
    makeRevisions();
    PRevisionManager manager(nullptr, hub);
    QListWidget *list = manager.revisionList();
    // The list is filled after the constructor returns, so the test lets the event loop run until
    // both revisions and the "Latest revision" entry are there. car.bip.bak gets no entry.
    QTRY_COMPARE_WITH_TIMEOUT(list->count(), 3, 10000 * PRISMEL_TEST_TIME_SCALE);
    QVERIFY(list->item(0)->text().startsWith(QStringLiteral("car.bip,  Revision 2,  ")));
    QVERIFY(list->item(1)->text().startsWith(QStringLiteral("car.bip,  Revision 10,  ")));
    QCOMPARE(list->item(2)->text(), QStringLiteral("Latest revision"));
    // The visible text holds only name, number and more; the full path of the revision travels in
    // UserRole.
    QCOMPARE(list->item(1)->data(Qt::UserRole).toString(), file("car.bip.10"));
    QCOMPARE(list->currentRow(), 2);
    QVERIFY(manager.revertButton()->isEnabled());

    list->setCurrentRow(1);
    QCOMPARE(manager.previewLabel()->pixmap().size(), QSize(64, 32));
    list->setCurrentRow(0);
    // Revision 2 has no icon. The label then holds a 256x256 picture that is transparent in the
    // middle, so the preview of revision 10 doesn't stay behind.
    const QImage empty = manager.previewLabel()->pixmap().toImage();
    QCOMPARE(empty.size(), QSize(256, 256));
    QCOMPARE(qAlpha(empty.pixel(128, 128)), 0);
}

void TestSceneDialogs::managerWithoutRevisions()
{
    QVERIFY(writeBytes(file("lone.bip"), "scene\n"));
    hub->fileName = file("lone.bip");
    PRevisionManager manager(nullptr, hub);
    // The dialog rejects itself from the event loop rather than in its constructor, so a spy
    // attached afterwards still catches the signal.
    QSignalSpy rejected(&manager, &QDialog::rejected);
    QVERIFY(rejected.wait(10000 * PRISMEL_TEST_TIME_SCALE));
    QCOMPARE(asked, QStringList{"Revisions|No revisions available."});
}

void TestSceneDialogs::revertRestoresContent()
{
    makeRevisions();
    PRevisionManager manager(nullptr, hub);
    QTRY_COMPARE_WITH_TIMEOUT(manager.revisionList()->count(), 3, 10000 * PRISMEL_TEST_TIME_SCALE);
    manager.revisionList()->setCurrentRow(0);
    // Without a render API the counter is 0: the next revision comes after the highest on disk.
    QCOMPARE(manager.revertToSelected(), 12);
    // The highest revision on disk is 10, so the current scene is kept as 11 and 12 is the next
    // free number, the value returned. Revision 2 is copied, not moved, and stays in the list of
    // files.
    QCOMPARE(readBytes(file("car.bip")), QByteArray("revision two\n"));
    QCOMPARE(readBytes(file("car.bip.11")), QByteArray("current\n"));
    QCOMPARE(readBytes(file("car.bip.2")), QByteArray("revision two\n"));
}

void TestSceneDialogs::revertWithFailedCopyKeepsScene()
{
    makeRevisions();
    PRevisionManager manager(nullptr, hub);
    QTRY_COMPARE_WITH_TIMEOUT(manager.revisionList()->count(), 3, 10000 * PRISMEL_TEST_TIME_SCALE);
    manager.revisionList()->setCurrentRow(0);
    // The revision goes away after it was listed: nothing can be copied from it.
    QVERIFY(QFile::remove(file("car.bip.2")));
    QCOMPARE(manager.revertToSelected(), -1);
    QCOMPARE(readBytes(file("car.bip")), QByteArray("current\n"));
    // The failed revert must not leave a copy of the current scene behind as revision 11 either.
    QVERIFY(!QFileInfo::exists(file("car.bip.11")));

    // Nothing selected: nothing to revert to.
    manager.revisionList()->clearSelection();
    QCOMPARE(manager.revertToSelected(), -1);
}

void TestSceneDialogs::acceptOnLatestRevertsNothing()
{
    makeRevisions();
    PRevisionManager manager(nullptr, hub);
    QTRY_COMPARE_WITH_TIMEOUT(manager.revisionList()->count(), 3, 10000 * PRISMEL_TEST_TIME_SCALE);
    QSignalSpy finished(&manager, &QDialog::finished);
    manager.accept();
    QCOMPARE(finished.count(), 1);
    // The last row, "Latest revision", is selected at the start. Accepting it changes nothing, so
    // the dialog finishes as Rejected and callers have no reason to reload.
    QCOMPARE(finished.first().first().toInt(), int(QDialog::Rejected));

    // Finishing only hides the dialog, so the same manager can be used for the next case.
    manager.revisionList()->setCurrentRow(1);
    manager.accept();
    QCOMPARE(finished.count(), 2);
    QCOMPARE(finished.last().first().toInt(), int(QDialog::Accepted));

    // No selection: a warning, and the dialog stays.
    manager.revisionList()->clearSelection();
    manager.accept();
    QCOMPARE(finished.count(), 2);
    QVERIFY(asked.contains(QStringLiteral("Revisions|Please select a revision to revert to.")));
}

void TestSceneDialogs::deleteAllRevisions_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<QStringList>("left");
    QTest::newRow("yes") << int(QMessageBox::Yes) << QStringList{"car.bip", "car.bip.bak"};
    QTest::newRow("no") << int(QMessageBox::No)
                        << QStringList{"car.bip", "car.bip.10", "car.bip.2", "car.bip.bak"};
}

void TestSceneDialogs::deleteAllRevisions()
{
    QFETCH(int, answer);
    QFETCH(QStringList, left);
    makeRevisions();
    // The local answer from the data row hides the member, hence this->. It has to be set before
    // deleteAllRevisions() asks its question.
    this->answer = QMessageBox::StandardButton(answer);
    PRevisionManager manager(nullptr, hub);
    QTRY_COMPARE_WITH_TIMEOUT(manager.revisionList()->count(), 3, 10000 * PRISMEL_TEST_TIME_SCALE);
    manager.deleteAllRevisions();
    // The names are sorted as text, which is why car.bip.10 stands before car.bip.2 in the
    // expected list.
    QStringList names = QDir(folder->path()).entryList(QDir::Files);
    names.sort();
    QCOMPARE(names, left);
    QCOMPARE(readBytes(file("car.bip")), QByteArray("current\n"));
}

// Pictures of both dialogs as a user sees them.
void TestSceneDialogs::pictures()
{
    makeRevisions();
    PRevisionManager manager(nullptr, hub);
    QTRY_COMPARE_WITH_TIMEOUT(manager.revisionList()->count(), 3, 10000 * PRISMEL_TEST_TIME_SCALE);
    // Row 1 is revision 10, the one with an embedded preview to show.
    manager.revisionList()->setCurrentRow(1);
    manager.show();
    QVERIFY(!saveScreenshot(&manager, "revision_manager").isEmpty());

    const QString oldPicture = file("old.png"), newPicture = file("new.png");
    QVERIFY(testPicture(1000, 400, Qt::darkBlue).save(oldPicture));
    // 300 / 256 = 1, so this side shows at 300x300 beside the wide one at 333x133.
    QVERIFY(testPicture(300, 300, Qt::darkRed).save(newPicture));
    PImageCompareDialog dialog(oldPicture, newPicture, hub, nullptr, 3);
    dialog.show();
    QVERIFY(!saveScreenshot(&dialog, "image_compare").isEmpty());
}

QTEST_MAIN(TestSceneDialogs)
#include "test_scene_dialogs.moc"
