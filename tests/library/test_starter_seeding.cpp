// Filling the user's resources folder from the starter library: what a new folder gets, what
// a later start adds, and what is never touched (the user's own files, files the user
// deleted, default folders the user removed).
#include "PConfigurationContext.h"
#include "library/PStarterLibrary.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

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

    void shippedFolderIsBesideTheBinFolder()
    {
        QCOMPARE(PStarterLibrary::shippedFolder(QStringLiteral("/opt/prismel/bin")),
                 QStringLiteral("/opt/prismel/share/prismel/library"));
        QCOMPARE(PStarterLibrary::shippedFolder(QString()), QString());
    }
};

QTEST_GUILESS_MAIN(TestStarterSeeding)
#include "test_starter_seeding.moc"
