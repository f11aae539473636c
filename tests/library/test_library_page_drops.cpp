// Scene materials dropped on the library's materials page: a drag from this program writes one
// library file per material; the same payload from another application is refused. Runs on an
// X server of its own, where a drag holds its own event loop while it goes on.
#include "library_fixture.h"

#include "../scene_camera/scene_fixture.h"
#include "PModalDialogs.h"
#include "engine/orvRT_api.h"
#include "engine/orvRT_material_file.h"
#include "library/PFolderTreeWidget.h"
#include "library/PLibraryPage.h"
#include "library/PMaterialLibrary.h"

#include <orv/material.h>

#include <QDrag>
#include <QDropEvent>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidgetItemIterator>
#include <QtTest>

#include <memory>

namespace {

QByteArray materialText(const QString &name)
{
    return "//--orv:mat:4--\n#define material \"" + name.toUtf8() +
           "\" 0 {\n  #define shader \"\" \"orv_metal\" {\n  }\n  shader #1\n}\n";
}

QStringList mtlFiles(const QString &folder)
{
    return QDir(folder).entryList({QStringLiteral("*.mtl")}, QDir::Files, QDir::Name);
}

} // namespace

class TestLibraryPageDrops : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void drop_data();
    void drop();

private:
    int sceneMaterial(const QString &name);

    SceneFixture fixture;
    QTemporaryDir seeds;
};

void TestLibraryPageDrops::initTestCase()
{
    QVERIFY(fixture.prepare());
    QVERIFY(fixture.start());
    QVERIFY(fixture.rc->materialsApi);
    PModalDialogs::setScript([](const PModalDialogs::Request &) { return PModalDialogs::Answer(); });
}

void TestLibraryPageDrops::cleanupTestCase()
{
    PModalDialogs::setScript({});
    fixture.stop();
}

int TestLibraryPageDrops::sceneMaterial(const QString &name)
{
    const QString seed = seeds.filePath(name + QStringLiteral(".mtl"));
    if (!writeBytes(seed, materialText(name)))
        return -1;
    orvRT_material_file *file = fixture.rc->generalApi->read_material_file(seed.toUtf8().constData());
    return file && file->first && file->first->material ? file->first->material->id : -1;
}

void TestLibraryPageDrops::drop_data()
{
    QTest::addColumn<bool>("fromThisProgram");
    QTest::addColumn<bool>("multi");
    QTest::addColumn<QStringList>("names");
    QTest::newRow("one, from a page") << true << false << QStringList{"Drop Oak"};
    QTest::newRow("two, from a page") << true << true << QStringList{"Drop Steel", "Drop Glass"};
    QTest::newRow("two, from another application") << false << true << QStringList{"Drop Felt", "Drop Gold"};
}

void TestLibraryPageDrops::drop()
{
    QFETCH(bool, fromThisProgram);
    QFETCH(bool, multi);
    QFETCH(QStringList, names);

    QTemporaryDir dir;
    const QString root = dir.filePath(QStringLiteral("mat"));
    QVERIFY(QDir().mkpath(root + "/sub"));
    auto *rootFolder = new PLibraryFolder(root, false, false);
    PMaterialLibrary library({rootFolder}, QStringLiteral("*.mtl"));
    library.loadLibrary();
    PLibraryFolder *sub = rootFolder->findChild(QStringLiteral("sub"), false);
    QVERIFY(sub);

    PLibraryPage page(&library, PLibraryMime::materialData, PLibraryMime::multiMaterialData, 1.0f, MaterialsKind);
    page.resize(400, 600);
    page.folderTree()->populate(nullptr, nullptr, nullptr);
    for (QTreeWidgetItemIterator it(page.folderTree()); *it; ++it)
        (*it)->setSelected(PFolderTreeWidget::folderOf(*it) == sub);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page, 10000 * PRISMEL_TEST_TIME_SCALE));

    QStringList ids;
    for (const QString &name : names) {
        const int id = sceneMaterial(name);
        QVERIFY(id >= 0);
        ids << QString::number(id);
    }
    auto *data = new QMimeData;
    data->setData(QLatin1String(multi ? PLibraryMime::multiInprojectMaterialData : PLibraryMime::inprojectMaterialData),
                  PLibraryMime::encodeIdentifiers(ids));

    QWidget *viewport = page.iconList()->viewport();
    const QPoint at(20, 20);
    bool entered = false;
    bool dropped = false;
    auto deliver = [&] {
        QDragEnterEvent enter(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &enter);
        entered = enter.isAccepted();
        QDropEvent drop(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &drop);
        dropped = drop.isAccepted();
    };
    if (fromThisProgram) {
        // The events arrive while the program's own drag runs its loop, as a real drop does.
        QWidget source;
        auto *drag = new QDrag(&source);
        drag->setMimeData(data);
        QTimer::singleShot(0, &page, [&] {
            deliver();
            QDrag::cancel();
        });
        // Should the platform keep the drag going, it is ended rather than left to the time-out.
        QTimer::singleShot(30000 * PRISMEL_TEST_TIME_SCALE, &page, [] { QDrag::cancel(); });
        drag->exec(Qt::CopyAction);
    } else {
        deliver();
        delete data;
    }

    QCOMPARE(entered, fromThisProgram);
    QCOMPARE(dropped, fromThisProgram);
    QStringList expected;
    if (fromThisProgram)
        for (const QString &name : names)
            expected << name + QStringLiteral(".mtl");
    expected.sort();
    QStringList written = mtlFiles(sub->path());
    // The library names each new file after the clone, which may carry a copy suffix.
    for (QString &file : written)
        for (const QString &name : names)
            if (file.startsWith(name))
                file = name + QStringLiteral(".mtl");
    written.sort();
    QCOMPARE(written, expected);
    QCOMPARE(sub->items().size(), expected.size());
}

QTEST_MAIN(TestLibraryPageDrops)
#include "test_library_page_drops.moc"
