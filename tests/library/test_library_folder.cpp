// The library base classes and the folder model: item order, removing and pruning folders,
// folder paths, names and searches, renames, and moves with and without the copy fallback.
#include "library_fixture.h"

#include <QMimeData>
#include <QSignalSpy>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <memory>

// Checks the in-memory folder tree of a library, and how it keeps in step with the directories
// behind it. Some tests use made-up paths such as /lib and look only at the objects; others build
// a real tree in a temporary directory and compare disk and model after a move, a rename or a
// pruning. Model mirrors the layout of Tree, so the same four files serve both. The state that
// tests share is PLibraryFolder::renameDirectory, which several replace to force the copy
// fallback, and cleanup() puts the real rename back after each test.
class TestLibraryFolder : public QObject
{
    Q_OBJECT
private slots:
    void cleanup();

    void itemPathAndFileName();
    void allItemsOrder();
    void removeFolder();
    void allFolderPaths();
    void pruneMissingFolders();
    // Qt Test calls a slot with the _data suffix first, then runs the slot of the same name once
    // for each row it added.
    void relativePath_data();
    void relativePath();
    void findChildAndItems();
    void childOfReadOnlyRootIsReadOnly();
    void renameKeepsDottedNameAndRefusesSibling();
    void moveItemBetweenFolders();
    void itemListCrossesThreads();
    void dragPayload_data();
    void dragPayload();

    void adoptRenamesDirectory();
    void copyFallbackMovesTree();
    void copyFallbackToSecondFileSystem();
    void copyFallbackRefusals_data();
    void copyFallbackRefusals();
    void moveIntoItselfRefused();
};

namespace {

// A tree on disk: root/a.mtl, root/Sub/b.mtl, root/Sub/Deep/c.mtl, root/Other/d.mtl.
struct Tree
{
    // The directory and all that is in it are deleted with this member, so a Tree is declared
    // before the models and libraries that refer to its paths.
    QTemporaryDir dir;
    QString root;
    Tree()
    {
        // The root is one level below the temporary directory, so its folder name is "root" and
        // not the random name of that directory.
        root = dir.filePath("root");
        // mkpath() also makes the missing parents, so root and Sub come into being here as well.
        QDir().mkpath(root + "/Sub/Deep");
        QDir().mkpath(root + "/Other");
        // Each file holds its own letter, so a test that reads one back after a move knows that
        // the right file arrived, not just that some file is there.
        writeBytes(root + "/a.mtl", "a");
        writeBytes(root + "/Sub/b.mtl", "b");
        writeBytes(root + "/Sub/Deep/c.mtl", "c");
        writeBytes(root + "/Other/d.mtl", "d");
    }
};

// The folder model of a Tree, built as a library scan does.
struct Model
{
    // Plain pointers that the struct never frees. A test hands root to a TestLibrary or a
    // unique_ptr, or deletes it itself; the other three hang below root.
    PLibraryFolder *root, *sub, *deep, *other;
    Model(const QString &path)
    {
        // The path is only stored in the objects and need not exist, so tests that never touch the
        // disk pass names such as /one.
        root = new PLibraryFolder(path, false, false);
        new TestItem(path + "/a.mtl", root);
        // Passing the parent is enough to link a folder into the tree. Sub is made before Other,
        // and this order of making is the sibling order that the item order tests expect.
        sub = new PLibraryFolder(path + "/Sub", root);
        new TestItem(path + "/Sub/b.mtl", sub);
        deep = new PLibraryFolder(path + "/Sub/Deep", sub);
        new TestItem(path + "/Sub/Deep/c.mtl", deep);
        other = new PLibraryFolder(path + "/Other", root);
        new TestItem(path + "/Other/d.mtl", other);
    }
};

// Reduces items to file names, keeping their order, so that a failed comparison prints readable
// names and not pointers.
QStringList namesOf(const QList<PAbstractLibraryItem *> &items)
{
    QStringList names;
    for (const PAbstractLibraryItem *item : items)
        names << item->fileName();
    return names;
}

} // namespace

void TestLibraryFolder::cleanup()
{
    // Runs after each test and each data row, even a failed or skipped one. It is needed because
    // renameDirectory is static: a replacement left in place would make later renames fail, and
    // the one in copyFallbackMovesTree refers to a local variable that is gone by then.
    PLibraryFolder::renameDirectory = [](const QString &from, const QString &to) { return QDir().rename(from, to); };
}

void TestLibraryFolder::itemPathAndFileName()
{
    PLibraryFolder folder(QStringLiteral("/lib"), false, false);
    // The constructor enters the item in the folder's list, as the items() check shows; nothing
    // else adds it.
    auto *item = new TestItem(QStringLiteral("/lib/wood.color.png"), &folder);
    QCOMPARE(item->folder, &folder);
    QCOMPARE(folder.items(), QList<PAbstractLibraryItem *>{item});
    QCOMPARE(item->path(), QStringLiteral("/lib/wood.color.png"));
    // The file name is all that follows the last slash. Both dots stay, so "wood.color.png" is not
    // cut to "wood" or "wood.color".
    QCOMPARE(item->fileName(), QStringLiteral("wood.color.png"));
    QVERIFY(!item->hasThumbnail);
    item->setPath(QStringLiteral("/other/x.y.z"));
    QCOMPARE(item->path(), QStringLiteral("/other/x.y.z"));
    QCOMPARE(item->fileName(), QStringLiteral("x.y.z"));

    // A null folder is allowed: the item then belongs to no list, which is why it can live on the
    // stack here.
    TestItem loose(QStringLiteral("/lib/loose.mtl"), nullptr);
    QCOMPARE(loose.folder, nullptr);
}

void TestLibraryFolder::allItemsOrder()
{
    TestLibrary empty(QList<PLibraryFolder *>{});
    QVERIFY(empty.allItems().isEmpty());

    Model first(QStringLiteral("/one"));
    Model second(QStringLiteral("/two"));
    // A folder without items below first.other. It must give an empty list of its own and add
    // nothing to the lists of its parents.
    auto *bare = new PLibraryFolder(QStringLiteral("/one/Bare"), first.other);
    TestLibrary library({first.root, second.root});
    QVERIFY(library.allItems(bare).isEmpty());

    // Own items, then each sub-folder with everything below it before the next sibling.
    const QStringList one{"a.mtl", "b.mtl", "c.mtl", "d.mtl"};
    // Traced from the root: a.mtl is its own item, Sub gives b.mtl, then Deep below it c.mtl, and
    // only then comes the sibling Other with d.mtl.
    QCOMPARE(namesOf(library.allItems(first.root)), one);
    QCOMPARE(namesOf(library.allItems(first.sub)), (QStringList{"b.mtl", "c.mtl"}));
    // Without an argument the roots are walked in the order given to the library, so the list is
    // the four names of /one followed by the four of /two.
    const QList<PAbstractLibraryItem *> all = library.allItems();
    QCOMPARE(namesOf(all), one + one);
    QCOMPARE(all.first()->folder, first.root);
    QCOMPARE(all.last()->folder, second.other);
}

void TestLibraryFolder::removeFolder()
{
    Model first(QStringLiteral("/one"));
    Model second(QStringLiteral("/two"));
    TestLibrary library({first.root, second.root});
    // Each emission is one entry of the spy, so at(1).at(0) below is the first argument of the
    // second signal.
    QSignalSpy removed(&library, &PAbstractLibrary::removeImages);

    // Not in the tree: its items are announced all the same, and nothing else changes.
    Model stray(QStringLiteral("/stray"));
    QVERIFY(!library.removeFolder(stray.sub));
    QCOMPARE(removed.size(), 1);
    QCOMPARE(removed.at(0).at(0).value<QList<PAbstractLibraryItem *>>(), stray.sub->items());
    QCOMPARE(library.rootFolders().size(), 2);
    // The library never held this tree, so the test frees it. The deletion has to wait until the
    // items in the recorded signal have been compared.
    delete stray.root;

    // A nested folder: only its own items are announced; the sub-tree leaves with it.
    QVERIFY(library.removeFolder(first.sub));
    QCOMPARE(removed.size(), 2);
    QCOMPARE(namesOf(removed.at(1).at(0).value<QList<PAbstractLibraryItem *>>()), QStringList{"b.mtl"});
    QCOMPARE(first.root->children, QList<PLibraryFolder *>{first.other});
    // c.mtl is missing from the first root although no signal named it: it hung below Sub and is
    // no longer reached from the root.
    QCOMPARE(namesOf(library.allItems()), (QStringList{"a.mtl", "d.mtl", "a.mtl", "b.mtl", "c.mtl", "d.mtl"}));
    // removeFolder() only unlinks the folder and leaves it alive. The caller then owns the whole
    // sub-tree and deletes it, here and for the second root below.
    delete first.sub;

    // A root leaves the root list.
    QVERIFY(library.removeFolder(second.root));
    QCOMPARE(library.rootFolders(), QList<PLibraryFolder *>{first.root});
    delete second.root;
}

void TestLibraryFolder::allFolderPaths()
{
    Tree tree;
    // Only the root gets a folder object. The sub-folders in the results can therefore come only
    // from the disk, not from the model.
    TestLibrary library({new PLibraryFolder(tree.root, false, false)});

    QCOMPARE(library.allFolderPaths(tree.root + "/Sub/Deep"), QStringList{tree.root + "/Sub/Deep"});

    QStringList expected{tree.root, tree.root + "/Other", tree.root + "/Sub", tree.root + "/Sub/Deep"};
    QStringList found = library.allFolderPaths();
    // The start folder comes first; the order of the rest is left open, so the list is sorted
    // before it is compared.
    QCOMPARE(found.first(), tree.root);
    found.sort();
    QCOMPARE(found, expected);

    // A link back up the tree is walked once, not for ever.
    QVERIFY(QFile::link(tree.root, tree.root + "/Sub/Deep/up"));
    found = library.allFolderPaths(tree.root);
    found.sort();
    QCOMPARE(found, expected);
}

void TestLibraryFolder::pruneMissingFolders()
{
    // Two trees cover two cases: in one the root itself vanishes, in the other only a folder two
    // levels down.
    Tree gone, kept;
    auto *goneRoot = new PLibraryFolder(gone.root, false, false);
    new TestItem(gone.root + "/a.mtl", goneRoot);
    Model model(kept.root);
    TestLibrary library({goneRoot, model.root});
    QSignalSpy removed(&library, &PAbstractLibrary::removeImages);

    QVERIFY(QDir(gone.root).removeRecursively());
    QVERIFY(QDir(kept.root + "/Sub/Deep").removeRecursively());
    // The items of the folders that vanished are deleted in this call, so what follows looks only
    // at the folders that remain and never at goneRoot or model.deep.
    library.pruneMissingFolders(library.rootList());

    QCOMPARE(library.rootFolders(), QList<PLibraryFolder *>{model.root});
    QCOMPARE(model.sub->children, QList<PLibraryFolder *>{});
    QCOMPARE(namesOf(library.allItems()), (QStringList{"a.mtl", "b.mtl", "d.mtl"}));
    // The pages heard of both items before they were deleted.
    QCOMPARE(removed.size(), 2);
}

void TestLibraryFolder::relativePath_data()
{
    QTest::addColumn<int>("depth");
    QTest::addColumn<QString>("expected");
    // The root is the empty string, and the paths below it begin with "./" and leave out the name
    // of the root.
    QTest::newRow("root") << 0 << "";
    QTest::newRow("child") << 1 << "./Sub";
    QTest::newRow("grandchild") << 2 << "./Sub/Deep";
}

void TestLibraryFolder::relativePath()
{
    QFETCH(int, depth);
    Model model(QStringLiteral("/lib"));
    // The index is the depth below the root, which is what the depth column of the data rows
    // counts.
    const PLibraryFolder *folders[] = {model.root, model.sub, model.deep};
    QTEST(folders[depth]->relativePath(), "expected");
    delete model.root;
}

void TestLibraryFolder::findChildAndItems()
{
    Model model(QStringLiteral("/lib"));
    // No library holds this tree, so the unique_ptr frees it when the test ends, also when a check
    // fails and returns early.
    std::unique_ptr<PLibraryFolder> owner(model.root);
    auto *third = new PLibraryFolder(QStringLiteral("/lib/Sub/Deep/Third"), model.deep);

    // The first argument may be a plain name or a full path. With false only direct children are
    // compared, so Third, three levels down, is found only with true.
    QCOMPARE(model.root->findChild(QStringLiteral("Other"), false), model.other);
    QCOMPARE(model.root->findChild(QStringLiteral("/lib/Sub"), false), model.sub);
    QCOMPARE(model.root->findChild(QStringLiteral("/lib/Sub/Deep/Third"), false), nullptr);
    QCOMPARE(model.root->findChild(QStringLiteral("/lib/Sub/Deep/Third"), true), third);
    QCOMPARE(model.root->findChild(QStringLiteral("Deep"), true), model.deep);
    // Names match exactly, case included.
    QCOMPARE(model.root->findChild(QStringLiteral("sub"), true), nullptr);

    QCOMPARE(model.root->childFolder(QStringLiteral("Sub")), model.sub);
    // childFolder() looks for the name among the children first and makes a folder only when there
    // is none: "Sub" gave the existing object, "New" gives a new one at the end of the children.
    PLibraryFolder *made = model.root->childFolder(QStringLiteral("New"));
    QCOMPARE(made->path(), QStringLiteral("/lib/New"));
    QCOMPARE(made->parent, model.root);
    QCOMPARE(model.root->children.last(), made);

    PAbstractLibraryItem *b = model.sub->findItem(QStringLiteral("/lib/Sub/b.mtl"));
    QVERIFY(b);
    QCOMPARE(model.sub->findItem(QStringLiteral("/lib/Sub/B.mtl")), nullptr);
    // contains() looks through all levels, as Deep is a grandchild of the root; a sibling such as
    // Other is not contained in Sub.
    QVERIFY(model.root->contains(model.deep));
    QVERIFY(!model.sub->contains(model.other));
    model.sub->removeItem(b);
    QVERIFY(model.sub->items().isEmpty());
}

void TestLibraryFolder::childOfReadOnlyRootIsReadOnly()
{
    PLibraryFolder root(QStringLiteral("/shared"), true, true);
    // A child takes readOnly from its parent but not shared, which stays with the root. Without a
    // parent both flags are false.
    auto *child = new PLibraryFolder(QStringLiteral("/shared/Sub"), &root);
    QVERIFY(child->readOnly);
    QVERIFY(!child->shared);
    PLibraryFolder loose(QStringLiteral("/loose"), nullptr);
    QVERIFY(!loose.readOnly);
    QVERIFY(!loose.shared);
}

void TestLibraryFolder::renameKeepsDottedNameAndRefusesSibling()
{
    QTemporaryDir dir;
    QDir().mkpath(dir.filePath("lib/My.Textures/Inner"));
    QDir().mkpath(dir.filePath("lib/Taken"));
    writeBytes(dir.filePath("lib/My.Textures/Inner/wood.png"), "w");
    writeBytes(dir.filePath("lib/Taken/keep.png"), "k");
    PLibraryFolder root(dir.filePath("lib"), false, false);
    auto *dotted = new PLibraryFolder(dir.filePath("lib/My.Textures"), &root);
    auto *inner = new PLibraryFolder(dir.filePath("lib/My.Textures/Inner"), dotted);
    auto *wood = new TestItem(dir.filePath("lib/My.Textures/Inner/wood.png"), inner);
    // The name of a folder keeps what follows a dot, unlike a base name, which would turn
    // My.Textures into My.
    QCOMPARE(dotted->name(), QStringLiteral("My.Textures"));

    // A refused rename must leave both directories as they were: the old path stays in the model,
    // and nothing from My.Textures is merged into Taken.
    QVERIFY(!dotted->rename(QStringLiteral("Taken")));
    QCOMPARE(dotted->path(), dir.filePath("lib/My.Textures"));
    QVERIFY(QFileInfo::exists(dir.filePath("lib/My.Textures/Inner/wood.png")));
    QCOMPARE(QDir(dir.filePath("lib/Taken")).entryList(QDir::Files), QStringList{"keep.png"});

    QVERIFY(dotted->rename(QStringLiteral("Your.Textures")));
    QCOMPARE(dotted->name(), QStringLiteral("Your.Textures"));
    // Only dotted was renamed, yet the new path is carried down to its sub-folder and to the item
    // inside it. Otherwise they would go on naming a directory that no longer exists.
    QCOMPARE(inner->path(), dir.filePath("lib/Your.Textures/Inner"));
    QCOMPARE(wood->path(), dir.filePath("lib/Your.Textures/Inner/wood.png"));
    QVERIFY(QFileInfo::exists(wood->path()));
    QVERIFY(!QFileInfo::exists(dir.filePath("lib/My.Textures")));
}

void TestLibraryFolder::moveItemBetweenFolders()
{
    Model model(QStringLiteral("/lib"));
    std::unique_ptr<PLibraryFolder> owner(model.root);
    PAbstractLibraryItem *a = model.root->items().first();
    moveItemToFolder(a, model.deep);
    QVERIFY(model.root->items().isEmpty());
    QCOMPARE(a->folder, model.deep);
    // The item is appended after those already there, so c.mtl stays first.
    QCOMPARE(namesOf(model.deep->items()), (QStringList{"c.mtl", "a.mtl"}));
    // Nothing on disk and no path change: the caller renames the file.
    QCOMPARE(a->path(), QStringLiteral("/lib/a.mtl"));
}

void TestLibraryFolder::itemListCrossesThreads()
{
    TestLibrary library(QList<PLibraryFolder *>{});
    // A queued signal stores copies of its arguments in an event and needs their meta type for
    // that. The written-out name, the alias and the C++ type must all lead to the same one.
    const QMetaType byName = QMetaType::fromName("QList<PAbstractLibraryItem*>");
    QVERIFY(byName.isValid());
    QCOMPARE(QMetaType::fromName("ABSTRACTIONITEM_LIST"), byName);
    QCOMPARE(byName, QMetaType::fromType<QList<PAbstractLibraryItem *>>());

    PLibraryFolder folder(QStringLiteral("/lib"), false, false);
    auto *item = new TestItem(QStringLiteral("/lib/a.hdr"), &folder);
    QObject receiver;
    QList<PAbstractLibraryItem *> received;
    connect(&library, &PAbstractLibrary::updateImageList, &receiver,
            [&](QList<PAbstractLibraryItem *> items) { received = items; }, Qt::QueuedConnection);
    std::unique_ptr<QThread> worker(QThread::create([&] { emit library.updateImageList({item}); }));
    worker->start();
    // wait() blocks this thread without running its event loop, so the queued call is still
    // pending when it returns.
    QVERIFY(worker->wait(60000 * PRISMEL_TEST_TIME_SCALE));
    // Only here does the event loop run and deliver the list to the receiver, which lives in this
    // thread.
    QTRY_COMPARE_WITH_TIMEOUT(received, QList<PAbstractLibraryItem *>{item}, 60000 * PRISMEL_TEST_TIME_SCALE);
}

void TestLibraryFolder::dragPayload_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("type");
    QTest::newRow("one environment") << 1 << "prismel/hdri-data";
    QTest::newRow("three environments") << 3 << "prismel/multi-hdri-data";
}

void TestLibraryFolder::dragPayload()
{
    QFETCH(int, count);
    QFETCH(QString, type);
    PLibraryFolder folder(QStringLiteral("/hdr"), false, false);
    QList<PAbstractLibraryItem *> items;
    QStringList paths;
    for (int i = 0; i < count; ++i) {
        paths << QStringLiteral("/hdr/sky %1.hdr").arg(i);
        items << new TestItem(paths.last(), &folder);
    }
    // The function picks the first type for a single item and the second for several, and the
    // caller owns the object it returns.
    std::unique_ptr<QMimeData> data(
        PLibraryMime::itemMimeData(items, PLibraryMime::hdriData, PLibraryMime::multiHdriData));
    QVERIFY(data);
    QCOMPARE(data->formats(), QStringList{type});
    QCOMPARE(PLibraryMime::decodeIdentifiers(data->data(type)), paths);

    // The bytes as the 4.8 stream writes them: a 32-bit big-endian byte count, then UTF-16BE.
    const QByteArray bytes = data->data(type);
    // The path "/hdr/sky 0.hdr" has 14 characters, hence 28 bytes in UTF-16, which is 0x1c.
    QCOMPARE(bytes.left(4), QByteArray::fromHex("0000001c"));
    // The length is passed because the expected bytes contain zeros, at which a plain C string
    // would end.
    QCOMPARE(bytes.mid(4, 4), QByteArray("\0/\0h", 4));
    // There is no count in front of the strings: one path takes 4 + 28 = 32 bytes and three take
    // 96.
    QCOMPARE(bytes.size(), count * (4 + 28));
    // A cut payload gives the whole strings before the cut.
    QCOMPARE(PLibraryMime::decodeIdentifiers(bytes.left(bytes.size() - 3)), paths.mid(0, count - 1));
}

void TestLibraryFolder::adoptRenamesDirectory()
{
    Tree tree;
    Model model(tree.root);
    TestLibrary library({model.root});
    // The destination is the object called and the folder to move is the argument. Directory,
    // parent, both lists of children and all paths below must change together.
    QVERIFY(model.other->adoptFolder(model.sub));
    QCOMPARE(model.sub->parent, model.other);
    QCOMPARE(model.root->children, QList<PLibraryFolder *>{model.other});
    QCOMPARE(model.other->children, QList<PLibraryFolder *>{model.sub});
    QCOMPARE(model.deep->path(), tree.root + "/Other/Sub/Deep");
    // Sub now follows the own items of Other, so b.mtl and c.mtl come after d.mtl.
    QCOMPARE(namesOf(library.allItems()), (QStringList{"a.mtl", "d.mtl", "b.mtl", "c.mtl"}));
    for (const PAbstractLibraryItem *item : library.allItems())
        QVERIFY2(QFileInfo::exists(item->path()), qPrintable(item->path()));
    QCOMPARE(model.deep->relativePath(), QStringLiteral("./Other/Sub/Deep"));
}

void TestLibraryFolder::copyFallbackMovesTree()
{
    Tree tree;
    Model model(tree.root);
    TestLibrary library({model.root});
    const QString sub = tree.root + "/Sub";
    // A cyclic link and a relative link inside the moved tree travel as links.
    QVERIFY(QFile::link(sub, sub + "/Deep/cycle"));
    QVERIFY(QFile::link(QStringLiteral("../b.mtl"), sub + "/Deep/b-link.mtl"));
    QVERIFY(QFile::link(QStringLiteral("nowhere"), sub + "/broken"));
    // 196625 bytes, 17 more than three blocks of 64 KiB, so a copy made in blocks that loses a
    // short last piece is noticed.
    const QByteArray large(3 * 65536 + 17, 'L');
    QVERIFY(writeBytes(sub + "/large.bin", large));

    int renames = 0;
    // Always fails and never touches the disk, so whatever arrives at the destination was copied.
    // The counter shows that the rename was tried once before the fallback.
    PLibraryFolder::renameDirectory = [&](const QString &, const QString &) {
        ++renames;
        return false;
    };
    // ignoreMessage() also makes the test fail if the message never comes, so this checks the
    // warning as well.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Failed to rename folder "));
    QVERIFY(model.other->adoptFolder(model.sub));
    QCOMPARE(renames, 1);

    const QString moved = tree.root + "/Other/Sub";
    QVERIFY(!QFileInfo::exists(sub));
    QCOMPARE(readBytes(moved + "/b.mtl"), QByteArray("b"));
    QCOMPARE(readBytes(moved + "/Deep/c.mtl"), QByteArray("c"));
    QCOMPARE(readBytes(moved + "/large.bin"), large);
    QVERIFY(QFileInfo(moved + "/Deep/cycle").isSymLink());
    // An absolute target is kept word for word and still names the old place, which is gone. That
    // is why the link itself is checked and not whether its target exists.
    QCOMPARE(QFileInfo(moved + "/Deep/cycle").symLinkTarget(), sub);
    QVERIFY(QFileInfo(moved + "/Deep/b-link.mtl").isSymLink());
    // The relative target "../b.mtl" is kept too, and from the new Deep it leads to the moved
    // b.mtl.
    QCOMPARE(readBytes(moved + "/Deep/b-link.mtl"), QByteArray("b"));
    // symLinkTarget() gives a full path, working out the relative "nowhere" from the folder in
    // which the link now lies.
    QCOMPARE(QFileInfo(moved + "/broken").symLinkTarget(), moved + "/nowhere");

    QCOMPARE(model.sub->path(), moved);
    QCOMPARE(model.deep->path(), moved + "/Deep");
    for (const PAbstractLibraryItem *item : library.allItems())
        QVERIFY2(QFileInfo::exists(item->path()), qPrintable(item->path()));
    QCOMPARE(model.deep->items().first()->path(), moved + "/Deep/c.mtl");
}

void TestLibraryFolder::copyFallbackToSecondFileSystem()
{
    Tree tree;
    // On Linux this is usually a file system held in memory. The test needs a device other than
    // that of the tree, because a rename cannot cross from one to the other.
    QTemporaryDir other(QStringLiteral("/dev/shm/library-XXXXXX"));
    if (!other.isValid() || QStorageInfo(other.path()).device() == QStorageInfo(tree.root).device())
        QSKIP("no second file system to move to");
    Model model(tree.root);
    PLibraryFolder destination(other.path(), false, false);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Failed to rename folder "));
    // renameDirectory is left alone here: the real rename has to fail by itself and lead to the
    // copy.
    QVERIFY(destination.moveOnDisk(model.sub));
    QVERIFY(!QFileInfo::exists(tree.root + "/Sub"));
    QCOMPARE(readBytes(other.path() + "/Sub/Deep/c.mtl"), QByteArray("c"));
    delete model.root;
}

void TestLibraryFolder::copyFallbackRefusals_data()
{
    QTest::addColumn<QString>("unwritable");
    QTest::addColumn<QString>("message");
    // The first column is relative to the root of the tree. An unwritable file or folder inside
    // the source gives the permissions message, an unwritable destination its own.
    QTest::newRow("source file") << "Sub/Deep/c.mtl" << "Failed to move folder because of permissions.";
    QTest::newRow("source folder") << "Sub/Deep" << "Failed to move folder because of permissions.";
    QTest::newRow("destination") << "Other" << "Failed to move folder because destination folder is read only.";
}

void TestLibraryFolder::copyFallbackRefusals()
{
    QFETCH(QString, unwritable);
    QFETCH(QString, message);
    Tree tree;
    Model model(tree.root);
    TestLibrary library({model.root});
    // Declared after the tree, so it ends before the temporary directory is removed.
    UnwritableGuard guard(tree.root + "/" + unwritable);
    if (!guard.made)
        QSKIP("this system cannot make an entry unwritable");
    PLibraryFolder::renameDirectory = [](const QString &, const QString &) { return false; };

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Failed to rename folder "));
    QTest::ignoreMessage(QtWarningMsg, qPrintable(message));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Could not create folder: "));
    QVERIFY(!model.other->adoptFolder(model.sub));

    // A refusal has to leave everything as it was: the parent and path in the model, both source
    // files, and no partial copy under Other.
    QCOMPARE(model.sub->parent, model.root);
    QCOMPARE(model.sub->path(), tree.root + "/Sub");
    QCOMPARE(readBytes(tree.root + "/Sub/Deep/c.mtl"), QByteArray("c"));
    QCOMPARE(readBytes(tree.root + "/Sub/b.mtl"), QByteArray("b"));
    QVERIFY(!QFileInfo::exists(tree.root + "/Other/Sub"));
}

void TestLibraryFolder::moveIntoItselfRefused()
{
    Tree tree;
    Model model(tree.root);
    TestLibrary library({model.root});
    PLibraryFolder::renameDirectory = [](const QString &, const QString &) { return false; };
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Cannot move folder .* into itself"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Could not create folder: "));
    // Deep lies inside Sub, so the copy would become part of its own source. The move is refused,
    // and Sub stays with its files under the root.
    QVERIFY(!model.deep->adoptFolder(model.sub));
    QCOMPARE(readBytes(tree.root + "/Sub/Deep/c.mtl"), QByteArray("c"));
    QCOMPARE(model.sub->parent, model.root);
}

// Starts a QCoreApplication without a GUI, so these tests need no display. The include that
// follows brings in the moc output for the class, as Q_OBJECT is used in a source file.
QTEST_GUILESS_MAIN(TestLibraryFolder)
#include "test_library_folder.moc"
