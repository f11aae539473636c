// Filling the user's resources folder from the starter library: what a new folder gets, what
// a later start adds, and what is never touched (the user's own files, files the user
// deleted, default folders the user removed).
#include "PConfigurationContext.h"
#include "library/PStarterLibrary.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <future>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray readBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Every entry below a folder, hidden ones too, with the size of each file.
QStringList entriesBelow(const QString &folder)
{
    QStringList out;
    QDirIterator walk(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                      QDirIterator::Subdirectories);
    while (walk.hasNext()) {
        const QFileInfo info(walk.next());
        out << QDir(folder).relativeFilePath(info.filePath())
                   + (info.isFile() && !info.isSymLink() ? QStringLiteral(" %1").arg(info.size()) : QString());
    }
    out.sort();
    return out;
}

// Files may grow to limit bytes while it lives; a write past it fails (EFBIG) instead of
// ending the process.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t limit)
    {
        ::getrlimit(RLIMIT_FSIZE, &saved);
        previous = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lowered = saved;
        lowered.rlim_cur = limit;
        applied = ::setrlimit(RLIMIT_FSIZE, &lowered) == 0;
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previous);
    }
    bool applied = false;

private:
    rlimit saved{};
    void (*previous)(int) = SIG_DFL;
};

// A small starter library shaped like the real one: library folders at the top, files (and
// sub-folders) inside them.
struct Fixture
{
    QTemporaryDir starter, resources;
    bool make()
    {
        return starter.isValid() && resources.isValid()
               && writeBytes(starter.filePath("Materials/Metals/Chrome.mtl"), "chrome")
               && writeBytes(starter.filePath("Materials/Rubber.mtl"), "rubber")
               && writeBytes(starter.filePath("Environments/Studio.hdr"), "studio")
               && writeBytes(starter.filePath("Colors/Starter.pcl"), "colours")
               && writeBytes(starter.filePath("README.txt"), "not a library file");
    }
    QString in(const char *relative) const { return QDir(resources.path()).filePath(QString::fromUtf8(relative)); }
};
} // namespace

class TestStarterSeeding : public QObject
{
    Q_OBJECT

private slots:
    void newFolderGetsDefaultFoldersAndTheLibrary()
    {
        QTemporaryDir home;
        QVERIFY(home.isValid());
        Fixture f;
        QVERIFY(f.make());
        const QString resources = home.filePath("deep/new/prismel4");
        QVERIFY(PStarterLibrary::makeDefaultFolders(resources, PConfigurationContext::defaultFolderNames()));
        for (const QString &name : PConfigurationContext::defaultFolderNames())
            QVERIFY2(QFileInfo(QDir(resources).filePath(name)).isDir(), qPrintable(name));
        QCOMPARE(PConfigurationContext::defaultFolderNames().size(), 9);

        QCOMPARE(PStarterLibrary::seed(f.starter.path(), resources), 4);
        QCOMPARE(readBytes(QDir(resources).filePath("Materials/Metals/Chrome.mtl")), QByteArray("chrome"));
        QCOMPARE(readBytes(QDir(resources).filePath("Environments/Studio.hdr")), QByteArray("studio"));
        QCOMPARE(readBytes(QDir(resources).filePath("Colors/Starter.pcl")), QByteArray("colours"));
        // Only library folders are filled: nothing lands loose in the resources folder.
        QVERIFY(!QFileInfo::exists(QDir(resources).filePath("README.txt")));
        QCOMPARE(PStarterLibrary::seed(f.starter.path(), resources), 0);
    }

    void usersFilesAndDeletionsAreKept()
    {
        Fixture f;
        QVERIFY(f.make());
        QVERIFY(PStarterLibrary::makeDefaultFolders(f.resources.path(), PConfigurationContext::defaultFolderNames()));
        QVERIFY(writeBytes(f.in("Materials/Rubber.mtl"), "the user's own rubber"));
        QCOMPARE(PStarterLibrary::seed(f.starter.path(), f.resources.path()), 3);
        QCOMPARE(readBytes(f.in("Materials/Rubber.mtl")), QByteArray("the user's own rubber"));

        // Deleted by the user, changed in the starter library, and a new file beside them:
        // only the new file arrives.
        QVERIFY(QFile::remove(f.in("Materials/Metals/Chrome.mtl")));
        QVERIFY(QFile::remove(f.in("Materials/Rubber.mtl")));
        QVERIFY(writeBytes(f.starter.filePath("Materials/Rubber.mtl"), "rubber, version 2"));
        QVERIFY(writeBytes(f.starter.filePath("Materials/Metals/Gold.mtl"), "gold"));
        QCOMPARE(PStarterLibrary::seed(f.starter.path(), f.resources.path()), 1);
        QVERIFY(!QFileInfo::exists(f.in("Materials/Metals/Chrome.mtl")));
        QVERIFY(!QFileInfo::exists(f.in("Materials/Rubber.mtl")));
        QCOMPARE(readBytes(f.in("Materials/Metals/Gold.mtl")), QByteArray("gold"));
        QVERIFY(PStarterLibrary::readRecord(f.resources.path()).contains(QStringLiteral("Materials/Metals/Gold.mtl")));
    }

    void removedDefaultFolderStaysRemoved()
    {
        Fixture f;
        QVERIFY(f.make());
        QVERIFY(PStarterLibrary::makeDefaultFolders(f.resources.path(), PConfigurationContext::defaultFolderNames()));
        QVERIFY(QDir(f.in("Environments")).removeRecursively());
        QCOMPARE(PStarterLibrary::seed(f.starter.path(), f.resources.path()), 3);
        QVERIFY(!QFileInfo::exists(f.in("Environments")));
        // Its files were never given: when the user makes the folder again, they arrive then.
        QVERIFY(QDir().mkpath(f.in("Environments")));
        QCOMPARE(PStarterLibrary::seed(f.starter.path(), f.resources.path()), 1);
        QCOMPARE(readBytes(f.in("Environments/Studio.hdr")), QByteArray("studio"));
    }

    void missingFoldersCopyNothing_data()
    {
        QTest::addColumn<bool>("noStarter");
        QTest::addColumn<bool>("noResources");
        QTest::newRow("no starter library") << true << false;
        QTest::newRow("no resources folder") << false << true;
    }
    void missingFoldersCopyNothing()
    {
        QFETCH(bool, noStarter);
        QFETCH(bool, noResources);
        Fixture f;
        QVERIFY(f.make());
        const QString starter = noStarter ? f.starter.filePath("nowhere") : f.starter.path();
        const QString resources = noResources ? f.resources.filePath("nowhere") : f.resources.path();
        QCOMPARE(PStarterLibrary::seed(starter, resources), 0);
        QVERIFY(!QFileInfo::exists(f.resources.filePath("nowhere")));
        QVERIFY(!QFileInfo::exists(f.in(PStarterLibrary::recordName())));
    }

    // An entry at the record's name that is no plain file of a record's size is neither read
    // (a pipe would hold the start, a link to /dev/zero would grow without end) nor written
    // over (a link's target stays as it was); the seeding waits and says why.
    void recordThatIsNoPlainFileIsLeftAlone_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("pipe") << "pipe";
        QTest::newRow("link to /dev/zero") << "zero";
        QTest::newRow("link to a file elsewhere") << "link";
        QTest::newRow("oversized file") << "large";
    }
    void recordThatIsNoPlainFileIsLeftAlone()
    {
        QFETCH(QString, kind);
        Fixture f;
        QVERIFY(f.make());
        QTemporaryDir elsewhere;
        QVERIFY(elsewhere.isValid());
        QVERIFY(PStarterLibrary::makeDefaultFolders(f.resources.path(), PConfigurationContext::defaultFolderNames()));
        const QString record = f.in(PStarterLibrary::recordName());
        const QString target = elsewhere.filePath("precious.txt");
        const QByteArray precious = "someone's file, not a record\n";
        if (kind == "pipe") {
            QCOMPARE(::mkfifo(QFile::encodeName(record).constData(), 0600), 0);
        } else if (kind == "zero") {
            QVERIFY(QFile::link(QStringLiteral("/dev/zero"), record));
        } else if (kind == "link") {
            QVERIFY(writeBytes(target, precious));
            QVERIFY(QFile::link(target, record));
        } else {
            QVERIFY(writeBytes(record, "# record\n" + QByteArray(5 << 20, 'x')));
        }
        const QStringList before = entriesBelow(f.resources.path());
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("\\.starter_library\" is not read \\(.+\\); "
                                                                             "the starter library is not copied")));
        auto seeded = std::async(std::launch::async, [&] { return PStarterLibrary::seed(f.starter.path(), f.resources.path()); });
        if (seeded.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
            // A reader stuck in the pipe is let go by a writer that closes at once.
            ::close(::open(QFile::encodeName(record).constData(), O_WRONLY | O_NONBLOCK));
            seeded.wait();
            QFAIL("the seeding waited on the record");
        }
        QCOMPARE(seeded.get(), 0);
        QCOMPARE(entriesBelow(f.resources.path()), before);
        QVERIFY(PStarterLibrary::readRecord(f.resources.path()).isEmpty());
        if (kind == "link")
            QCOMPARE(readBytes(target), precious);
    }

    // A link planted below the resources folder (a library folder, a sub-folder, a file) is
    // never written through: its target gets nothing, the rest is copied, and the files behind
    // the link are not recorded, so that they come once the link is gone.
    void plantedLinkIsNotWrittenThrough_data()
    {
        QTest::addColumn<QString>("linked");    // below the resources folder
        QTest::addColumn<int>("copied");
        QTest::addColumn<QString>("warning");
        QTest::newRow("sub-folder") << "Materials/Metals" << 3 << "Materials/Metals\" is a symbolic link";
        QTest::newRow("library folder") << "Materials" << 2 << "Materials\" is a symbolic link";
        // A file of that name is the user's, whatever it is: nothing is written through it.
        QTest::newRow("file") << "Materials/Rubber.mtl" << 3 << QString();
    }
    void plantedLinkIsNotWrittenThrough()
    {
        QFETCH(QString, linked);
        QFETCH(int, copied);
        QFETCH(QString, warning);
        Fixture f;
        QVERIFY(f.make());
        QTemporaryDir elsewhere;
        QVERIFY(elsewhere.isValid());
        QVERIFY(PStarterLibrary::makeDefaultFolders(f.resources.path(), PConfigurationContext::defaultFolderNames()));
        QVERIFY(QDir().mkpath(QFileInfo(f.in(linked.toUtf8().constData())).absolutePath()));
        QDir(f.in(linked.toUtf8().constData())).removeRecursively();
        const bool file = linked.endsWith(QLatin1String(".mtl"));
        const QString target = file ? elsewhere.filePath("target.mtl") : elsewhere.path();
        QVERIFY(QFile::link(target, f.in(linked.toUtf8().constData())));
        if (!warning.isEmpty())
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QRegularExpression::escape(warning)));
        QCOMPARE(PStarterLibrary::seed(f.starter.path(), f.resources.path()), copied);
        QCOMPARE(entriesBelow(elsewhere.path()), QStringList());
        QCOMPARE(readBytes(f.in("Environments/Studio.hdr")), QByteArray("studio"));
        const QStringList record = PStarterLibrary::readRecord(f.resources.path());
        QCOMPARE(record.contains(QStringLiteral("Materials/Metals/Chrome.mtl")), file);
        if (file)
            QVERIFY(record.contains(QStringLiteral("Materials/Rubber.mtl")));

        // Once the user has taken the link away, what was behind it arrives.
        QVERIFY(QFile::remove(f.in(linked.toUtf8().constData())));
        if (!file)
            QVERIFY(QDir().mkpath(f.in(linked.toUtf8().constData())));
        QCOMPARE(PStarterLibrary::seed(f.starter.path(), f.resources.path()), 4 - copied - (file ? 1 : 0));
        if (!file)
            QCOMPARE(readBytes(f.in("Materials/Metals/Chrome.mtl")), QByteArray("chrome"));
    }

    // A full disk in the middle of a copy (here: a file size limit) leaves nothing under the
    // file's name and no half file beside it; the file is not recorded and arrives whole at
    // the next start.
    void shortWriteLeavesNothingAndCopiesAgain_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("limit");
        QTest::newRow("small file, written at once") << 8192 << 4096;
        QTest::newRow("large file, written in pieces") << 300000 << 100000;
    }
    void shortWriteLeavesNothingAndCopiesAgain()
    {
        QFETCH(int, size);
        QFETCH(int, limit);
        Fixture f;
        QVERIFY(f.make());
        QByteArray knurl(size, Qt::Uninitialized);
        for (int k = 0; k < size; ++k)
            knurl[k] = char(k * 31 + k / 256);
        QVERIFY(writeBytes(f.starter.filePath("Textures/Knurl.png"), knurl));
        QVERIFY(PStarterLibrary::makeDefaultFolders(f.resources.path(), PConfigurationContext::defaultFolderNames()));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("Could not copy \".*Knurl\\.png\" .*: .+")));
        int first = 0;
        {
            FileSizeLimit full{rlim_t(limit)};
            QVERIFY(full.applied);
            first = PStarterLibrary::seed(f.starter.path(), f.resources.path());
        }
        QCOMPARE(first, 4);
        QCOMPARE(entriesBelow(f.in("Textures")), QStringList());
        QVERIFY(!PStarterLibrary::readRecord(f.resources.path()).contains(QStringLiteral("Textures/Knurl.png")));
        QCOMPARE(readBytes(f.in("Materials/Rubber.mtl")), QByteArray("rubber"));

        QCOMPARE(PStarterLibrary::seed(f.starter.path(), f.resources.path()), 1);
        QCOMPARE(readBytes(f.in("Textures/Knurl.png")), knurl);
        QCOMPARE(entriesBelow(f.in("Textures")), QStringList{QStringLiteral("Knurl.png %1").arg(size)});
        QVERIFY(PStarterLibrary::readRecord(f.resources.path()).contains(QStringLiteral("Textures/Knurl.png")));
    }

    void shippedFolderIsBesideTheBinFolder()
    {
        QCOMPARE(PStarterLibrary::shippedFolder(QStringLiteral("/opt/prismel/bin")),
                 QStringLiteral("/opt/prismel/share/prismel/library"));
        QCOMPARE(PStarterLibrary::shippedFolder(QString()), QString());
    }
};

QTEST_GUILESS_MAIN(TestStarterSeeding)
#include "test_starter_seeding.moc"
