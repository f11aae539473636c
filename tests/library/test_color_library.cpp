// The colour library: the group file and exchange file bytes, damaged and lying files, the
// group tree's move-or-copy rules, nearest colours, group creation and the saves that must
// never cost the user a file.
#include "library/PColorLibrary.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/resource.h>

namespace {

// Checks PColorLibrary against raw bytes on disk and group trees in memory. GroupFileBytes lays
// out group files without writeGroupFile(), so expected and damaged files do not depend on the
// writer being tested. A library saves its groups when it is destroyed; many tests therefore give
// it a block of its own and look at the files after the block ends. Others start a second library
// on the same folder to see what survived. Warnings are announced with ignoreMessage() before the
// call that prints them.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeAll(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The bytes of a group file, built field by field as the format lays them out.
class GroupFileBytes
{
public:
    // Starts the file with magic and version; version 3 adds a read-only byte, version 2 goes
    // straight on to the name. The caller appends the rest in file order: name, colour count,
    // colours, subgroup count, subgroups. Nothing compares the counts with what follows, which is
    // what lets a test write a count that lies.
    explicit GroupFileBytes(qint16 version = 3, bool readOnly = false) : stream(&bytes, QIODevice::WriteOnly)
    {
        // Has to come before the first field, so that the whole file is written with the same
        // stream settings.
        pinColorStream(stream);
        stream << quint32(0xA0B0F1F1) << version;
        if (version == 3)
            stream << readOnly;
    }
    GroupFileBytes &name(const QString &text)
    {
        stream << text;
        return *this;
    }
    // Writes a bare 32-bit number. It serves for the colour count and the subgroup count, and one
    // test uses it as the length of a name.
    GroupFileBytes &count(quint32 n)
    {
        stream << n;
        return *this;
    }
    GroupFileBytes &colour(const QString &text, const PColor &c)
    {
        stream << text << c;
        return *this;
    }
    // Must stay declared before stream: members are built in this order, and the stream is opened
    // on this array.
    QByteArray bytes;
    QDataStream stream;
};

// A group without colours or subgroups, header included. For "Colors" in version 3 that is 4 + 2 +
// 1 + 4 + 12 + 4 + 4 = 31 bytes.
QByteArray emptyGroup(const QString &name, qint16 version = 3, bool readOnly = false)
{
    GroupFileBytes file(version, readOnly);
    file.name(name).count(0).count(0);
    return file.bytes;
}

LibraryFolderEntry folder(const QString &path, bool readOnly = false, bool shared = false)
{
    return LibraryFolderEntry{path, readOnly, shared};
}

// Writes past this many bytes fail for the life of the object, as on a full disk.
class FileSizeLimit
{
public:
    // The limit holds for the whole process and for any file it writes, so the object should live
    // just as long as the writes that are meant to fail.
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &old);
        // By default SIGXFSZ ends the process. Once it is ignored, a write past the limit returns
        // an error that the code under test can handle.
        previous = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = old;
        // Lowers the soft limit alone. The hard limit stays, so the destructor can raise the soft
        // one again without privileges.
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        // The limit is restored before the signal handler, so no write can meet the low limit
        // while the fatal default action is back in force.
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, previous);
    }

private:
    rlimit old{};
    void (*previous)(int) = nullptr;
};

} // namespace

class TestColorLibrary : public QObject
{
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> dir;

    QString path(const QString &name) const { return dir->filePath(name); }

private slots:
    // Replacing the pointer deletes the directory of the test before. Libraries local to that test
    // are gone by then, so their last save still found its folder.
    void init() { dir = std::make_unique<QTemporaryDir>(); }

    // Files.

    void exchangeFileBytes()
    {
        PColorLibraryItem item(QStringLiteral("A"), PColor());
        QVERIFY(PColorLibrary::exportColors(path("one.pcp"), {&item}));
        // Magic, version 1, a 16-bit colour count of 1, the name's length of 2 bytes, "A" in
        // UTF-16, then the version of the colour record. That makes 4 + 2 + 2 + 4 + 2 + 4 = 18
        // bytes, and the 24 bytes of the colour's value bring it to 42.
        QByteArray expected = QByteArray::fromHex("F0B0D1FD" "0001" "0001" "00000002" "0041" "00000001");
        expected += QByteArray(24, '\0');
        QCOMPARE(readAll(path("one.pcp")), expected);
        QCOMPARE(expected.size(), 42);
    }

    void groupFileBytes()
    {
        PColorLibraryGroup group(QStringLiteral("Colors"));
        QVERIFY(PColorLibrary::writeGroupFile(path("Colors.pcl"), &group));
        // The name's length counts bytes, not letters: six UTF-16 letters give 12, or 0x0C. The
        // two zero numbers at the end are the colour count and the subgroup count.
        const QByteArray expected = QByteArray::fromHex("A0B0F1F1" "0003" "00" "0000000C"
                                                        "0043006F006C006F00720073" "00000000" "00000000");
        QCOMPARE(readAll(path("Colors.pcl")), expected);
        QCOMPARE(expected.size(), 31);
        std::unique_ptr<PColorLibraryGroup> back(PColorLibrary::readGroupFile(path("Colors.pcl"), false, false));
        QVERIFY(back);
        QCOMPARE(back->name(), QStringLiteral("Colors"));
    }

    void groupFileRoundTrip()
    {
        // Names beyond Latin-1 survive, as do the tree and the colours' order.
        const QString groupName = QStringLiteral("Farben \u8272 \u2713");
        PColorLibraryGroup group(groupName);
        group.addColor(QStringLiteral("\u7ea2 rot"), PColor::fromRGB(1, 0, 0));
        group.addColor(QStringLiteral("Gr\u00fcn"), PColor::fromRGB(0, 1, 0));
        PColorLibraryGroup *sub = group.addGroup(QStringLiteral("Sub \u03b1"));
        sub->addColor(QStringLiteral("Blau"), PColor::fromRGB(0, 0, 1));
        sub->addGroup(QStringLiteral("Deeper"))->addColor(QStringLiteral("Grey"), PColor(20, 20, 20));
        QVERIFY(PColorLibrary::writeGroupFile(path("g.pcl"), &group));
        const QByteArray first = readAll(path("g.pcl"));

        std::unique_ptr<PColorLibraryGroup> back(PColorLibrary::readGroupFile(path("g.pcl"), false, true));
        QVERIFY(back);
        QCOMPARE(back->name(), groupName);
        QCOMPARE(back->colors.size(), 2);
        QCOMPARE(back->colors[0]->name(), QStringLiteral("\u7ea2 rot"));
        QVERIFY(back->colors[0]->color() == PColor::fromRGB(1, 0, 0));
        // The links back to group and parent are not in the file. The reader has to set them, and
        // moving or removing items depends on them.
        QCOMPARE(back->colors[0]->group(), back.get());
        QCOMPARE(back->groups.size(), 1);
        QCOMPARE(back->groups[0]->name(), QStringLiteral("Sub \u03b1"));
        QCOMPARE(back->groups[0]->parent(), back.get());
        QVERIFY(back->shared);
        // The reader's shared argument marks the top group alone, unlike addGroup(), whose new
        // subgroup takes over its parent's flags.
        QVERIFY(!back->groups[0]->shared);
        QCOMPARE(back->allColors().size(), 4);
        // Writing the tree that was read must give the same bytes, which also covers fields not
        // compared one by one above.
        QVERIFY(PColorLibrary::writeGroupFile(path("again.pcl"), back.get()));
        QCOMPARE(readAll(path("again.pcl")), first);
    }

    void versionTwoHasNoReadOnlyByte()
    {
        QByteArray bytes = emptyGroup(QStringLiteral("Old"), 2);
        QCOMPARE(bytes.mid(4, 2), QByteArray::fromHex("0002"));
        // In version 3 the byte at 6 is the read-only flag and the name starts at 7. A reader that
        // expected the flag here would take the first byte of the length for it.
        QCOMPARE(bytes.mid(6, 4), QByteArray::fromHex("00000006")); // the name starts at 6
        QVERIFY(writeAll(path("old.pcl"), bytes));
        std::unique_ptr<PColorLibraryGroup> group(PColorLibrary::readGroupFile(path("old.pcl"), false, false));
        QVERIFY(group);
        QCOMPARE(group->name(), QStringLiteral("Old"));
        QVERIFY(!group->locked && !group->readOnly);
    }

    void readOnlyByteLocksTheGroup()
    {
        GroupFileBytes file(3, true);
        file.name(QStringLiteral("Factory")).count(1).colour(QStringLiteral("Red"), PColor::fromRGB(1, 0, 0));
        file.count(1).name(QStringLiteral("Sub")).count(0).count(0);
        QVERIFY(writeAll(path("factory.pcl"), file.bytes));
        {
            PColorLibrary library({folder(dir->path())});
            library.load();
            QCOMPARE(library.groupFiles.size(), 1);
            PColorLibraryGroup *group = library.groupFiles[0].group;
            // The byte in the file sets both flags, on subgroups too. A read-only folder sets
            // readOnly but not locked, as readOnlyFolderIsNeverWritten() checks.
            QVERIFY(group->locked && group->readOnly);
            QVERIFY(group->groups[0]->locked && group->groups[0]->readOnly);
            // The tree in memory can still be changed. What the flags protect is the file, against
            // save() and against a direct write.
            group->setName(QStringLiteral("Changed"));
            group->addColor(QStringLiteral("Added"), PColor());
            library.save();
            QVERIFY(!PColorLibrary::writeGroupFile(library.groupFiles[0].path, group));
        }
        // Compared after the library is gone, so the save at destruction is covered as well.
        QCOMPARE(readAll(path("factory.pcl")), file.bytes);
    }

    void readOnlyFolderIsNeverWritten()
    {
        QVERIFY(writeAll(path("a.pcl"), emptyGroup(QStringLiteral("A"))));
        {
            PColorLibrary library({folder(dir->path(), true)});
            library.load();
            QCOMPARE(library.groupFiles.size(), 1);
            PColorLibraryGroup *group = library.groupFiles[0].group;
            QVERIFY(group->readOnly && !group->locked);
            // A group added later takes over the flag from its parent.
            QVERIFY(group->addGroup(QStringLiteral("New"))->readOnly);
            group->addColor(QStringLiteral("X"), PColor());
        }
        QCOMPARE(readAll(path("a.pcl")), emptyGroup(QStringLiteral("A")));
    }

    void colourRecordOfAnotherVersion()
    {
        QByteArray bytes;
        {
            QDataStream out(&bytes, QIODevice::WriteOnly);
            pinColorStream(out);
            // A colour is stored as a name, a 32-bit record version and the value. With a version
            // other than 1 the name is still taken, and the colour stays at its default.
            out << QStringLiteral("A") << qint32(2);
        }
        QDataStream in(bytes);
        pinColorStream(in);
        PColorLibraryItem item{QString(), PColor()};
        in >> item;
        QCOMPARE(item.name(), QStringLiteral("A"));
        QVERIFY(item.color() == PColor());
    }

    void exchangeFileErrors_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("message");
        // The inner quotes belong to the message: a QString streamed into qWarning() is printed in
        // quotes.
        QTest::newRow("wrong magic") << QByteArray::fromHex("A0B0F1F100010000") << "\"Invalid Prismel color library type.\"";
        QTest::newRow("version 2") << QByteArray::fromHex("F0B0D1FD00020000") << "\"Invalid Prismel color library version.\"";
        QTest::newRow("empty") << QByteArray() << "\"Invalid Prismel color library type.\"";
    }
    void exchangeFileErrors()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, message);
        QVERIFY(writeAll(path("bad.pcp"), bytes));
        PColorLibraryGroup target(QStringLiteral("T"));
        // Does more than silence the warning: the test fails if the message never comes.
        QTest::ignoreMessage(QtWarningMsg, qPrintable(message));
        QVERIFY(PColorLibrary::importColors(path("bad.pcp"), &target).isEmpty());
        QVERIFY(target.colors.isEmpty());
    }

    void exchangeFileMissing()
    {
        PColorLibraryGroup target(QStringLiteral("T"));
        QTest::ignoreMessage(QtWarningMsg, qPrintable(QStringLiteral("\"Could not open file: %1\"")
                                                          .arg(QDir::toNativeSeparators(path("none.pcp")))));
        QVERIFY(PColorLibrary::importColors(path("none.pcp"), &target).isEmpty());
    }

    void exportIsFlatAndImportsIntoOneGroup()
    {
        PColorLibraryGroup first(QStringLiteral("First"));
        PColorLibraryGroup second(QStringLiteral("Second"));
        PColorLibraryItem *a = first.addColor(QStringLiteral("a"), PColor::fromRGB(1, 0, 0));
        PColorLibraryItem *b = second.addGroup(QStringLiteral("Inner"))->addColor(QStringLiteral("b"), PColor(1, 2, 3));
        PColorLibraryItem *c = second.addColor(QStringLiteral("c"), PColor::fromRGB(0, 0, 1));
        // The order b, a, c differs from the groups' own order, and b sits in a subgroup. The
        // import below must follow this list and create no groups.
        QVERIFY(PColorLibrary::exportColors(path("flat.pcp"), {b, a, c}));

        PColorLibraryGroup target(QStringLiteral("Target"));
        const QList<PColorLibraryItem *> imported = PColorLibrary::importColors(path("flat.pcp"), &target);
        QCOMPARE(imported.size(), 3);
        QCOMPARE(target.colors, imported);
        QCOMPARE(imported[0]->name(), QStringLiteral("b"));
        QVERIFY(imported[0]->color() == PColor(1, 2, 3));
        QCOMPARE(imported[2]->name(), QStringLiteral("c"));
        QCOMPARE(imported[1]->group(), &target);
        QVERIFY(target.groups.isEmpty());

        // A file cut inside the third colour gives the two read whole.
        QVERIFY(writeAll(path("cut.pcp"), readAll(path("flat.pcp")).chopped(5)));
        PColorLibraryGroup cut(QStringLiteral("Cut"));
        QCOMPARE(PColorLibrary::importColors(path("cut.pcp"), &cut).size(), 2);
    }

    void exportBeyondTheCountIsRefused()
    {
        // Owns the items, while many only borrows them. The pointers stay valid as the vector
        // grows, because the items themselves do not move.
        std::vector<std::unique_ptr<PColorLibraryItem>> owned;
        QList<PColorLibraryItem *> many;
        // One more than a 16-bit count can hold. Written anyway, 65536 would wrap to 0 and the
        // file would seem empty.
        for (int i = 0; i < 65536; ++i) {
            owned.push_back(std::make_unique<PColorLibraryItem>(QString(), PColor()));
            many.append(owned.back().get());
        }
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("65536 colors.*65535"));
        QVERIFY(!PColorLibrary::exportColors(path("many.pcp"), many));
        QVERIFY(!QFile::exists(path("many.pcp")));
        // Exactly the largest count, 65535: it has to be accepted and read back in full.
        many.removeLast();
        QVERIFY(PColorLibrary::exportColors(path("many.pcp"), many));
        PColorLibraryGroup target(QStringLiteral("T"));
        QCOMPARE(PColorLibrary::importColors(path("many.pcp"), &target).size(), 65535);
    }

    void failedWritesKeepTheOldFile()
    {
        const QByteArray old = emptyGroup(QStringLiteral("Colors"));
        QVERIFY(writeAll(path("Colors.pcl"), old));
        PColorLibraryGroup group(QStringLiteral("Colors"));
        // The old file has 31 bytes and fits the limit below. A hundred colours go far beyond 64,
        // so the write breaks off partway and must not have touched the old bytes by then.
        for (int i = 0; i < 100; ++i)
            group.addColor(QStringLiteral("colour %1").arg(i), PColor(i, i, i));
        PColorLibraryItem item(QStringLiteral("A"), PColor());
        {
            FileSizeLimit full(64); // the disk fills up after 64 bytes of any file
            QTest::ignoreMessage(QtWarningMsg, qPrintable(QStringLiteral("Failed to open %1 for writing.")
                                                              .arg(path("Colors.pcl"))));
            QVERIFY(!PColorLibrary::writeGroupFile(path("Colors.pcl"), &group));
            QList<PColorLibraryItem *> colours = group.colors;
            QVERIFY(!PColorLibrary::exportColors(path("Colors.pcp"), colours));
        }
        QCOMPARE(readAll(path("Colors.pcl")), old);
        QVERIFY(!QFile::exists(path("Colors.pcp")));
        // Listing the folder also shows that no half-written temporary file stayed behind.
        QCOMPARE(QDir(dir->path()).entryList(QDir::Files), QStringList{QStringLiteral("Colors.pcl")});
    }

    void saveOntoAReadOnlyFile()
    {
        const QByteArray old = emptyGroup(QStringLiteral("Mine"));
        QVERIFY(writeAll(path("Mine.pcl"), old));
        QVERIFY(QFile::setPermissions(path("Mine.pcl"), QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
        // Root may write whatever the permission bits say, and then the save would succeed.
        if (QFileInfo(path("Mine.pcl")).isWritable())
            QSKIP("this user may write read-only files");
        {
            PColorLibrary library({folder(dir->path())});
            library.load();
            QCOMPARE(library.groupFiles.size(), 1);
            library.groupFiles[0].group->addColor(QStringLiteral("new"), PColor(1, 2, 3));
            QTest::ignoreMessage(QtWarningMsg, qPrintable(QStringLiteral("Failed to open %1 for writing.")
                                                              .arg(library.groupFiles[0].path)));
            library.save();
            // The library saves once more when the block ends and fails again. This second warning
            // has to be announced before the destructor runs.
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Failed to open .* for writing."));
        }
        QCOMPARE(readAll(path("Mine.pcl")), old);
    }

    void damagedGroupFiles_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        const QByteArray whole = [] {
            GroupFileBytes file;
            file.name(QStringLiteral("G")).count(2).colour("a", PColor(1, 2, 3)).colour("b", PColor(4, 5, 6));
            file.count(1).name(QStringLiteral("S")).count(0).count(0);
            return file.bytes;
        }();
        // The cuts fall between fields and inside them: 3 is within the magic, 4 before the
        // version, 6 before the read-only byte, 7 before the name and 10 within its length. The
        // last one drops a single byte of the final count.
        for (int cut : {0, 3, 4, 6, 7, 10, 20, 40, 60, int(whole.size()) - 1})
            QTest::newRow(qPrintable(QStringLiteral("cut at %1").arg(cut))) << whole.left(cut);
        GroupFileBytes lyingColours;
        // Announces 4294967295 colours and holds one. Reserving memory for the announced count
        // would ask for billions of entries before the missing data is noticed.
        lyingColours.name("G").count(0xFFFFFFFF).colour("a", PColor(1, 2, 3));
        QTest::newRow("colour count of 4 billion") << lyingColours.bytes;
        GroupFileBytes lyingGroups;
        lyingGroups.name("G").count(0).count(0x7FFFFFFF).name("S").count(0).count(0);
        QTest::newRow("subgroup count of 2 billion") << lyingGroups.bytes;
        GroupFileBytes lyingName;
        // A string starts with its length as a 32-bit number, so here count() announces a name of
        // 0x7FFFFFFE bytes with nothing after it.
        lyingName.count(0x7FFFFFFE);
        QTest::newRow("name of 2 GB") << lyingName.bytes;
        GroupFileBytes deep;
        // Each level announces one subgroup, and the file ends where the next should start. A
        // reader that recursed without a bound could run out of stack first.
        for (int i = 0; i < 10000; ++i)
            deep.name("n").count(0).count(1);
        QTest::newRow("10000 nested groups") << deep.bytes;
        GroupFileBytes tooDeep;
        // With <= there are maximumDepth + 1 levels above "last", one more than
        // nestingUpToTheBound() has. All counts are true here, so nothing but the depth bound can
        // refuse the file.
        for (int i = 0; i <= PColorLibraryGroup::maximumDepth; ++i)
            tooDeep.name("n").count(0).count(1);
        tooDeep.name("last").count(0).count(0);
        QTest::newRow("one level too deep, otherwise whole") << tooDeep.bytes;
        // This is the magic of the exchange format, so one kind of file is not taken for the
        // other.
        QTest::newRow("other magic") << QByteArray::fromHex("F0B0D1FD000100000000");
    }
    void damagedGroupFiles()
    {
        QFETCH(QByteArray, bytes);
        QVERIFY(writeAll(path("damaged.pcl"), bytes));
        QVERIFY(!PColorLibrary::readGroupFile(path("damaged.pcl"), false, false));
        // The library skips it and leaves it as it is, beside a good file.
        QVERIFY(writeAll(path("good.pcl"), emptyGroup(QStringLiteral("Good"))));
        {
            PColorLibrary library({folder(dir->path())});
            library.load();
            QCOMPARE(library.groupFiles.size(), 1);
            QCOMPARE(library.groupFiles[0].group->name(), QStringLiteral("Good"));
        }
        QCOMPARE(readAll(path("damaged.pcl")), bytes);
    }

    void nestingUpToTheBound()
    {
        GroupFileBytes file;
        // That many groups hold one subgroup each and "last" holds none, so the deepest accepted
        // file has maximumDepth + 1 groups. The loop below counts the steps down, which equals the
        // bound.
        const int depth = PColorLibraryGroup::maximumDepth;
        for (int i = 0; i < depth; ++i)
            file.name(QStringLiteral("level %1").arg(i)).count(0).count(1);
        file.name(QStringLiteral("last")).count(0).count(0);
        QVERIFY(writeAll(path("deep.pcl"), file.bytes));
        std::unique_ptr<PColorLibraryGroup> group(PColorLibrary::readGroupFile(path("deep.pcl"), false, false));
        QVERIFY(group);
        int levels = 0;
        for (PColorLibraryGroup *g = group.get(); !g->groups.isEmpty(); g = g->groups[0])
            ++levels;
        QCOMPARE(levels, depth);
    }

    // Model.

    void insertColorMovesOrCopies()
    {
        PColorLibraryGroup writable(QStringLiteral("W"));
        PColorLibraryGroup readOnly(QStringLiteral("R"), nullptr, true);
        PColorLibraryGroup target(QStringLiteral("T"));
        PColorLibraryItem *fixed = readOnly.addColor(QStringLiteral("fixed"), PColor(1, 1, 1));
        PColorLibraryItem *loose = writable.addColor(QStringLiteral("loose"), PColor(2, 2, 2));
        PColorLibraryItem *other = writable.addColor(QStringLiteral("other"), PColor(3, 3, 3));

        // A colour cannot leave a read-only group, so the target gets a new item and the source
        // keeps its own. From a writable group the same item moves. Either way, the returned
        // pointer is the one that belongs to the target.
        PColorLibraryItem *copy = target.insertColor(fixed);
        QVERIFY(copy != fixed);
        QCOMPARE(readOnly.colors, QList<PColorLibraryItem *>{fixed});
        QCOMPARE(fixed->group(), &readOnly);
        QCOMPARE(copy->group(), &target);
        QCOMPARE(copy->name(), QStringLiteral("fixed"));
        QVERIFY(copy->color() == fixed->color());

        QCOMPARE(target.insertColor(loose), loose);
        QCOMPARE(writable.colors, QList<PColorLibraryItem *>{other});
        QCOMPARE(loose->group(), &target);

        // Into its own group: to the end.
        QCOMPARE(target.colors, (QList<PColorLibraryItem *>{copy, loose}));
        // The group already holds this colour: it moves to the end and is not listed twice.
        QCOMPARE(target.insertColor(copy), copy);
        QCOMPARE(target.colors, (QList<PColorLibraryItem *>{loose, copy}));

        QVERIFY(target.removeColor(loose));
        // This colour belongs to W, and a group removes only colours of its own.
        QVERIFY(!target.removeColor(other));
        QCOMPARE(writable.colors.size(), 1);
    }

    void groupFlagsAndTree()
    {
        PColorLibraryGroup top(QStringLiteral("Top"), nullptr, true, true, true);
        PColorLibraryGroup *child = top.addGroup(QStringLiteral("Child"));
        QVERIFY(child->readOnly && child->locked && child->shared);
        PColorLibraryGroup *grandchild = child->addGroup(QStringLiteral("Grandchild"));
        QVERIFY(grandchild->hasAncestor(&top));
        QVERIFY(!top.hasAncestor(grandchild));
        // Names are compared without regard to case, and only among direct subgroups: "Grandchild"
        // is one level too deep to be found from Top.
        QVERIFY(top.hasGroup(QStringLiteral("CHILD")));
        QVERIFY(!top.hasGroup(QStringLiteral("Grandchild")));

        PColorLibraryGroup other(QStringLiteral("Other"));
        other.adoptGroup(grandchild);
        QCOMPARE(grandchild->parent(), &other);
        QVERIFY(child->groups.isEmpty());
        QVERIFY(grandchild->readOnly); // moving keeps the flags
        // A group never goes under itself or its own subgroup.
        grandchild->adoptGroup(&other);
        // By now other is the parent of grandchild. Adopting it would close a loop without a top,
        // which a walk through the tree would never leave, so the call changes nothing.
        QCOMPARE(other.parent(), nullptr);
        // The group moved to other above, so child no longer has it to remove.
        QVERIFY(!child->removeGroup(grandchild));
        QVERIFY(other.removeGroup(grandchild));
        QVERIFY(other.groups.isEmpty());
    }

    void nearestColoursSearchSubgroups()
    {
        // No folder is needed, because the distances are taken over the group passed in and not
        // over the loaded files.
        PColorLibrary library({});
        PColorLibraryGroup group(QStringLiteral("G"));
        PColorLibraryItem *far = group.addColor(QStringLiteral("black"), PColor::fromRGB(0, 0, 0));
        PColorLibraryGroup *sub = group.addGroup(QStringLiteral("S"));
        PColorLibraryItem *near = sub->addColor(QStringLiteral("orange red"), PColor::fromRGB(1, 0.2f, 0));
        PColorLibraryItem *middle = sub->addGroup(QStringLiteral("T"))->addColor(QStringLiteral("brown"),
                                                                                PColor::fromRGB(0.5f, 0.1f, 0));
        const auto all = library.colorDistances(PColor::fromRGB(1, 0, 0), &group);
        QCOMPARE(all.size(), 3);
        QCOMPARE(all[0].second, far); // the group's order
        const auto nearest = library.nearestColors(PColor::fromRGB(1, 0, 0), &group);
        QCOMPARE(nearest.size(), 3);
        QCOMPARE(nearest[0].second, near);
        QCOMPARE(nearest[1].second, middle);
        QCOMPARE(nearest[2].second, far);
        QVERIFY(nearest[0].first <= nearest[1].first && nearest[1].first <= nearest[2].first);
        // The farthest colour is black, equal to PColor(), so its distance can be checked against
        // deltaE() directly.
        QVERIFY(std::fabs(nearest[2].first - PColor::fromRGB(1, 0, 0).deltaE(PColor())) < 1e-4f);
        // Seven more colours make ten in all, and the result stops at five.
        for (int i = 0; i < 7; ++i)
            group.addColor(QString::number(i), PColor(i, i, i));
        QCOMPARE(library.nearestColors(PColor::fromRGB(1, 0, 0), &group).size(), 5);
    }

    void noFolders()
    {
        PColorLibrary library({});
        QTest::ignoreMessage(QtWarningMsg, "No color library folder defined.");
        library.load();
        // Counts as loaded even though there was nothing to load. Creating a group then gives
        // null, as there is no folder for its file.
        QVERIFY(library.loaded);
        QVERIFY(library.groupFiles.isEmpty());
        QVERIFY(!library.createGroup(QStringLiteral("Any")));
    }

    void firstStartCreatesColors()
    {
        QDir(dir->path()).mkdir(QStringLiteral("shared"));
        {
            // The shared folder is listed first, yet the new group must go to the one that is not
            // shared.
            PColorLibrary library({folder(path("shared"), false, true), folder(dir->path())});
            library.load();
            QCOMPARE(library.groupFiles.size(), 1);
            QCOMPARE(library.groupFiles[0].group->name(), QStringLiteral("Colors"));
            QCOMPARE(library.groupFiles[0].path, QFileInfo(path("Colors.pcl")).absoluteFilePath());
            // Creating a group takes its file name with an empty file. The content arrives when
            // the library saves, here at the end of the block.
            QCOMPARE(QFileInfo(path("Colors.pcl")).size(), 0);
            QVERIFY(library.hasGroup(QStringLiteral("colors")));
            QVERIFY(!library.hasGroup(QStringLiteral("colours")));
        }
        QCOMPARE(readAll(path("Colors.pcl")), emptyGroup(QStringLiteral("Colors")));
    }

    void createGroupRefusals()
    {
        PColorLibrary library({folder(dir->path())});
        library.load();
        QVERIFY(library.createGroup(QStringLiteral("Mine")));
        // Mine.pcl is still empty at this point, so it is not its content that refuses the second
        // group but the group already using that path.
        QVERIFY(!library.createGroup(QStringLiteral("Mine"))); // another group's file
        QVERIFY(writeAll(path("Full.pcl"), QByteArray("x")));
        QVERIFY(!library.createGroup(QStringLiteral("Full")));
        QCOMPARE(readAll(path("Full.pcl")), QByteArray("x"));
        // An empty file holds nothing that could be lost, so a new group may take it over, unlike
        // Full.pcl with its single byte.
        QVERIFY(writeAll(path("Empty.pcl"), QByteArray()));
        QVERIFY(library.createGroup(QStringLiteral("Empty")));
        // "Colors", made by load() in the empty folder, then "Mine" and "Empty". The refused calls
        // added nothing.
        QCOMPARE(library.groupFiles.size(), 3);
    }

    void createGroupWithoutADefaultFolder()
    {
        QDir(dir->path()).mkdir(QStringLiteral("locked"));
        QDir(dir->path()).mkdir(QStringLiteral("open"));
        // Both folders are shared, so none is the natural place for a new group. The first is
        // read-only, and the file goes to the next one that can be written.
        PColorLibrary library({folder(path("locked"), true, true), folder(path("open"), false, true)});
        QVERIFY(library.createGroup(QStringLiteral("New")));
        QVERIFY(QFile::exists(path("open/New.pcl")));
    }

    void awkwardGroupNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("file");
        QTest::newRow("slash") << "a/b" << "a_b.pcl";
        QTest::newRow("backslash") << "a\\b" << "a_b.pcl";
        QTest::newRow("leading dot") << ".x" << "_x.pcl";
        // The slash becomes "_", giving ".._up", then the leading dot does too, giving "_._up".
        // Without this the file would land in the parent folder.
        QTest::newRow("parent folder") << "../up" << "_._up.pcl";
    }
    void awkwardGroupNames()
    {
        QFETCH(QString, name);
        QFETCH(QString, file);
        // The library gets a subfolder, so a file that slipped out through "../" would still stay
        // within the temporary directory.
        QDir(dir->path()).mkdir(QStringLiteral("colours"));
        {
            PColorLibrary library({folder(path("colours"))});
            PColorLibraryGroup *group = library.createGroup(name);
            QVERIFY(group);
            QCOMPARE(group->name(), name);
            QCOMPARE(library.groupFiles[0].path, QFileInfo(path("colours/" + file)).absoluteFilePath());
        }
        QCOMPARE(QDir(path("colours")).entryList(QDir::Files), QStringList{file});
        PColorLibrary restarted({folder(path("colours"))});
        restarted.load();
        QCOMPARE(restarted.groupFiles.size(), 1);
        // Only the file name was altered. The group's real name is stored inside the file and
        // comes back unchanged after a restart.
        QCOMPARE(restarted.groupFiles[0].group->name(), name);
    }

    void renamedGroupKeepsItsFile()
    {
        {
            PColorLibrary library({folder(dir->path())});
            // Called without load(), so no "Colors" group is made and the folder listing below
            // holds this one file.
            PColorLibraryGroup *group = library.createGroup(QStringLiteral("Before"));
            group->setName(QStringLiteral("After"));
        }
        QCOMPARE(QDir(dir->path()).entryList(QDir::Files), QStringList{QStringLiteral("Before.pcl")});
        std::unique_ptr<PColorLibraryGroup> group(PColorLibrary::readGroupFile(path("Before.pcl"), false, false));
        QCOMPARE(group->name(), QStringLiteral("After"));
    }

    void reloadSavesFirst()
    {
        PColorLibrary library({folder(dir->path())});
        library.load();
        // The colour exists only in memory so far. Reading the folder again without saving first
        // would lose it.
        library.groupFiles[0].group->addColor(QStringLiteral("kept"), PColor(1, 2, 3));
        library.reload();
        QCOMPARE(library.groupFiles.size(), 1);
        QCOMPARE(library.groupFiles[0].group->colors.size(), 1);
        QCOMPARE(library.groupFiles[0].group->colors[0]->name(), QStringLiteral("kept"));
    }

    // The same folder configured as "X" and "X/": its groups load once, and a colour added
    // to a group survives the save.
    void folderListedTwiceLoadsOnce()
    {
        {
            PColorLibrary library({folder(dir->path())});
            library.load();
            QCOMPARE(library.groupFiles.size(), 1);
        }
        {
            PColorLibrary library({folder(dir->path()), folder(dir->path() + QStringLiteral("/"))});
            library.load();
            // Loaded twice, the file would belong to two groups, and the one without the new
            // colour could overwrite the other when both are saved.
            QCOMPARE(library.groupFiles.size(), 1);
            library.groupFiles[0].group->addColor(QStringLiteral("new"), PColor(4, 5, 6));
        }
        PColorLibrary again({folder(dir->path())});
        again.load();
        QCOMPARE(again.groupFiles.size(), 1);
        QCOMPARE(again.groupFiles[0].group->colors.size(), 1);
        QCOMPARE(again.groupFiles[0].group->colors[0]->name(), QStringLiteral("new"));
    }

    void removeGroupDeletesItsFile()
    {
        PColorLibrary library({folder(dir->path())});
        library.load();
        PColorLibraryGroup *group = library.createGroup(QStringLiteral("Gone"));
        PColorLibraryGroup *sub = group->addGroup(QStringLiteral("Sub"));
        // A subgroup has no file of its own; it is stored within its top group's file, so the
        // library refuses to remove it this way.
        QVERIFY(!library.removeGroup(sub));
        QVERIFY(library.removeGroup(group));
        QVERIFY(!QFile::exists(path("Gone.pcl")));
        // The "Colors" group that load() made is still there.
        QCOMPARE(library.groupFiles.size(), 1);
    }

    void itemToolTipAndSwatch()
    {
        PColorLibraryGroup group(QStringLiteral("A & B"));
        PColorLibraryItem *item = group.addColor(QStringLiteral("<red>"), PColor::fromRGB(1, 0, 0));
        // Group and colour names are escaped, since the tool tip is HTML: "<red>" would otherwise
        // be read as a tag and vanish from the text.
        QCOMPARE(item->toolTip(), QStringLiteral("<center><div style=\"background-color:#ff0000\">&nbsp;&nbsp;"
                                                 "&nbsp;&nbsp;&nbsp;&nbsp;<br><br><br></div><br><b>&lt;red&gt;"
                                                 "</b><br>Group: A &amp; B</center>"));
        PColorLibraryItem detached(QStringLiteral("<red>"), PColor());
        // Without a group the tool tip is just the name, with no markup round it.
        QCOMPARE(detached.toolTip(), QStringLiteral("<red>"));
        const QImage swatch = item->swatch(QSize(8, 4)).toImage();
        QCOMPARE(swatch.size(), QSize(8, 4));
        // The bottom right pixel of the 8 by 4 image, which shows that the fill reaches the edges.
        QCOMPARE(swatch.pixelColor(7, 3).rgb(), qRgb(255, 0, 0));
    }

    void saveColorAsksThePage()
    {
        PColorLibrary library({});
        // The spy must be connected before the call, as it records only signals sent after that.
        // The library has no folder here: the request goes out as a signal with the colour as its
        // argument.
        QSignalSpy spy(&library, &PColorLibrary::addColorToLibrary);
        QTest::ignoreMessage(QtDebugMsg, "Save color to library");
        library.saveColorToLibrary(PColor(1, 2, 3));
        QCOMPARE(spy.count(), 1);
        QVERIFY(spy.at(0).at(0).value<PColor>() == PColor(1, 2, 3));
    }
};

QTEST_MAIN(TestColorLibrary)
#include "test_color_library.moc"
