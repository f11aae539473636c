// The ambient file: the modes r, w, c and a, the choice of blocks around the current frame,
// broken and lying files, and the lock that lets only one process write.
#include <QtTest>

#include "globillum/orvAmbient_cache.h"
#include "message_log.h"

#include <orv/core.h>
#include <orv/options.h>
#include <orv/orvrender.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

const double origin[3] = {0.0, 0.0, 0.0};

struct Engine {
    orvEngine* engine = orv_init(0);
    orvScene* scene = orv_engine_scene(engine);
    orvOptions* options = orv_options_get(scene);
    QTemporaryDir dir;
    QByteArray path = dir.filePath("scene.amb").toUtf8();
    Engine()
    {
        std::strcpy(options->ambient_file, path.constData());
        options->skip_ambient_load = 0;
        options->uncached_indirect = 0;
    }
    ~Engine() { orv_exit(engine, 0); }
    std::unique_ptr<orvAmbient_cache> cache() { return std::make_unique<orvAmbient_cache>(origin, 1.0, options); }
    // Saves records of the given irradiances (and weights) in mode at frame.
    void save(char mode, int frame, const std::vector<float>& values, float weight = 1.0f)
    {
        options->ambient_file_mode = mode;
        options->frame = frame;
        auto c = cache();
        for (float v : values) {
            orvAmbient_record* r = c->new_record();
            std::memset(r, 0, sizeof *r);
            r->weight = weight;
            r->inverse_radius = 20.0f;
            r->reuse_radius = 0.05f;
            for (int a = 0; a < 3; ++a) {
                r->position[a] = 0.5f;
                r->irradiance[a] = v;
            }
            r->normal[2] = 1.0f;
            QVERIFY(c->insert(r, 1.0f));
        }
        c->save(scene);
    }
    // The irradiances a load at frame puts into a new cache, in the order it filed them.
    std::vector<float> load(char mode, int frame, bool* ok = nullptr)
    {
        options->ambient_file_mode = mode;
        options->frame = frame;
        auto c = cache();
        const bool loaded = c->load(scene, 0.5f);
        if (ok) *ok = loaded;
        std::vector<float> out;
        for (const orvAmbient_cache::Log* l = c->log_head; l; l = l->next)
            for (int i = 0; i < l->count; ++i) {
                out.push_back(l->records[i]->irradiance[0]);
                if (l->records[i]->marker != -1.0f) out.push_back(-999.0f);   // loaded records are marked
            }
        return out;
    }
    QByteArray bytes() const
    {
        QFile f(QString::fromUtf8(path));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    void write(const QByteArray& b) const
    {
        QFile f(QString::fromUtf8(path));
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(b);
    }
};

QByteArray int32(std::int32_t v)
{
    QByteArray b(4, 0);
    for (int i = 0; i < 4; ++i) b[i] = char((std::uint32_t(v) >> (8 * i)) & 0xff);
    return b;
}

constexpr int RECORD = 188;

// One record the cache accepts: inside its box, with a sane radius.
QByteArray goodRecord()
{
    float f[47] = {};
    f[0] = 1.0f;
    f[2] = 0.05f;
    f[3] = 20.0f;
    f[4] = f[5] = f[6] = 0.5f;
    f[12] = 1.0f;
    return QByteArray(reinterpret_cast<const char*>(f), RECORD);
}

}  // namespace

class TestAmbientFile : public QObject {
    Q_OBJECT
private slots:
    // Blocks keyed 0, 3, 5 and 9, read at frame 6: the base block and the nearest below and
    // above (a block of the current frame itself is passed over).
    void blockChoice_data()
    {
        QTest::addColumn<int>("frame");
        QTest::addColumn<QList<float>>("loaded");
        QTest::newRow("frame 6") << 6 << QList<float>{0, 5, 9};
        QTest::newRow("frame 5 skips its own block") << 5 << QList<float>{0, 3, 9};
        QTest::newRow("frame 20") << 20 << QList<float>{0, 9};
        QTest::newRow("frame 1") << 1 << QList<float>{0, 3};
    }
    void blockChoice()
    {
        QFETCH(int, frame);
        QFETCH(QList<float>, loaded);
        Message_log log;
        Engine e;
        e.save('a', 0, {0.0f});
        for (int key : {3, 5, 9}) e.save('a', key, {float(key)});
        const QByteArray b = e.bytes();
        QCOMPARE(b.size(), 8 + 4 * (12 + RECORD));
        QCOMPARE(b.left(4), QByteArray("orvA"));
        bool ok = false;
        const std::vector<float> got = e.load('a', frame, &ok);
        QVERIFY(ok);
        QCOMPARE(QList<float>(got.begin(), got.end()), loaded);
        QCOMPARE(log.count(QString("Loaded ambient cache from \"%1\"\n").arg(QString::fromUtf8(e.path))), 1);
    }

    // Mode a: a missing file gets the header; a key above 0 keeps only records above 0.9 in
    // weight, key 0 keeps every record.
    void appendMode()
    {
        Message_log log;
        Engine e;
        e.save('a', 0, {1.0f, 2.0f}, 0.5f);
        QCOMPARE(e.bytes().size(), 8 + 12 + 2 * RECORD);
        QCOMPARE(e.bytes().mid(8, 12), int32(0x12345678) + int32(0) + int32(2));
        e.save('a', 4, {3.0f}, 0.5f);
        e.save('a', 4, {4.0f}, 0.95f);
        const QByteArray b = e.bytes();
        QCOMPARE(b.size(), 8 + 3 * 12 + 3 * RECORD);
        QCOMPARE(b.mid(8 + 12 + 2 * RECORD, 12), int32(0x12345678) + int32(4) + int32(0));
        QCOMPARE(b.mid(8 + 24 + 2 * RECORD, 12), int32(0x12345678) + int32(4) + int32(1));
    }

    // Mode w rewrites from the start and ends the file at its block; it does not save what it
    // loaded in the same frame. Mode c never loads and truncates; mode r never saves.
    void rewriteModes()
    {
        Message_log log;
        Engine e;
        e.save('c', 0, {1.0f, 2.0f, 3.0f});
        QCOMPARE(e.bytes().size(), 8 + 12 + 3 * RECORD);
        e.save('w', 0, {7.0f});
        QCOMPARE(e.bytes().size(), 8 + 12 + RECORD);   // no stale tail of the longer file
        bool ok = true;
        QCOMPARE(e.load('w', 0, &ok), std::vector<float>{7.0f});
        QVERIFY(ok);
        QVERIFY(e.load('c', 0, &ok).empty());
        QVERIFY(!ok);
        {
            // A cache that loaded in mode w keeps the file as it is.
            e.options->ambient_file_mode = 'w';
            auto c = e.cache();
            QVERIFY(c->load(e.scene, 0.5f));
            const QByteArray before = e.bytes();
            c->save(e.scene);
            QCOMPARE(e.bytes(), before);
        }
        const QByteArray before = e.bytes();
        e.save('r', 0, {5.0f});
        QCOMPARE(e.bytes(), before);
        e.save('c', 0, {8.0f, 9.0f});
        QCOMPARE(e.bytes().size(), 8 + 12 + 2 * RECORD);
        // Loaded records (marker -1) are never written again.
        {
            e.options->ambient_file_mode = 'x';   // any other letter saves like w, also after a load
            auto c = e.cache();
            QVERIFY(c->load(e.scene, 0.5f));
            c->save(e.scene);
            QCOMPARE(e.bytes().size(), 8 + 12);
        }
        e.options->skip_ambient_load = 1;
        QVERIFY(e.load('a', 0, &ok).empty());
        QVERIFY(!ok);
    }

    void brokenFiles_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("warning");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("records");
        const QByteArray header = QByteArray("orvA") + int32(1);
        const QByteArray rec = goodRecord();
        const QByteArray block1 = int32(0x12345678) + int32(0) + int32(1) + rec;
        QTest::newRow("short header") << QByteArray("or") << "Error reading header from" << false << 0;
        QTest::newRow("not an ambient file") << QByteArray("PHOT") + int32(1) << "is not an ambient file" << false << 0;
        QTest::newRow("version 2") << QByteArray("orvA") + int32(2) << "Unsupported version for ambient file" << false
                                   << 0;
        QTest::newRow("bad identifier after a block")
            << header + block1 + int32(0x7777) + int32(3) << "Bad identifier in ambient file!\n" << true << 1;
        // A cut block keeps its whole records and the warning names the file.
        QTest::newRow("count beyond the file")
            << header + block1 + int32(0x12345678) + int32(3) + int32(0x7fffffff) + rec
            << "scene.amb\" is truncated: a block of 2147483647 records holds only 1" << true << 2;
        QTest::newRow("negative count")
            << header + block1 + int32(0x12345678) + int32(3) + int32(-5) << "Something is wrong with the ambient file??\n"
            << true << 1;
        QTest::newRow("truncated record")
            << header + block1 + int32(0x12345678) + int32(3) + int32(2) + rec + rec.left(100)
            << "scene.amb\" is truncated: a block of 2 records holds only 1" << true << 2;
    }
    // A broken file is reported and loads what came before the fault; nothing crashes or
    // allocates what the file only claims.
    void brokenFiles()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, warning);
        QFETCH(bool, ok);
        QFETCH(int, records);
        Message_log log;
        Engine e;
        e.write(content);
        bool loaded = !ok;
        const std::vector<float> got = e.load('a', 6, &loaded);
        QCOMPARE(loaded, ok);
        QCOMPARE(int(got.size()), records);
        QVERIFY2(log.contains(warning), qPrintable(log.texts.join("|")));
    }

    void missingFile()
    {
        Message_log log;
        Engine e;
        bool ok = true;
        QVERIFY(e.load('a', 0, &ok).empty());
        QVERIFY(!ok);
        QCOMPARE(log.count(QString("Could not open \"%1\" for reading\n").arg(QString::fromUtf8(e.path))), 1);
        // No path: nothing is read or written.
        e.options->ambient_file[0] = 0;
        log.clear();
        e.save('c', 0, {1.0f});
        QVERIFY(e.load('a', 0, &ok).empty());
        QVERIFY(log.texts.isEmpty());
    }

    // Another process holds the lock: this one does not write and says why; once it is
    // released this one writes. The lock file stays, so every writer locks the same file.
    void onlyOneProcessWrites()
    {
        Message_log log;
        Engine e;
        e.save('c', 0, {1.0f});
        const QByteArray before = e.bytes();
        int to_child[2], to_parent[2];
        QVERIFY(pipe(to_child) == 0 && pipe(to_parent) == 0);
        const pid_t child = fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            const int lock = orvAmbient_file_lock(e.path.constData());
            const char got = lock >= 0 ? 'L' : 'F';
            (void)!write(to_parent[1], &got, 1);
            char go;
            (void)!read(to_child[0], &go, 1);
            orvAmbient_file_unlock(lock);
            (void)!write(to_parent[1], &got, 1);
            _exit(lock >= 0 ? 0 : 1);
        }
        char c = 0;
        QCOMPARE(read(to_parent[0], &c, 1), ssize_t(1));
        QCOMPARE(c, 'L');
        QCOMPARE(orvAmbient_file_lock(e.path.constData()), -1);
        e.save('c', 0, {2.0f, 3.0f});
        QCOMPARE(e.bytes(), before);
        QCOMPARE(log.count(QString("Cannot write to ambient file \"%1\" (already in use)\n").arg(QString::fromUtf8(e.path))),
                 1);
        (void)!write(to_child[1], "g", 1);
        QCOMPARE(read(to_parent[0], &c, 1), ssize_t(1));
        int status = 0;
        QCOMPARE(waitpid(child, &status, 0), child);
        QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        e.save('c', 0, {2.0f, 3.0f});
        QCOMPARE(e.bytes().size(), 8 + 12 + 2 * RECORD);
        QVERIFY(QFile::exists(QString::fromUtf8(e.path) + "l"));
        for (int fd : {to_child[0], to_child[1], to_parent[0], to_parent[1]}) close(fd);
    }
};

QTEST_GUILESS_MAIN(TestAmbientFile)
#include "test_ambient_file.moc"
