// Damaged copies of every fixture: cut short at several points and with bytes flipped.
// Each converter ends in time without a crash, either with 128 and a reason or with scene
// text that the engine reads; a format that carries its own length or end marker must
// see a cut.
#include <QtTest>

#include <functional>

#include "converter_fixtures.h"
#include "converter_run.h"

namespace {

// One row per converter run. make writes an undamaged fixture into the folder it is given and
// returns the file's path, where an empty path means the fixture could not be made.
struct Source {
    const char *name;
    const char *program;
    std::function<QString(const QString &)> make;
    // When true, a shortened copy must not end with exit code 0. When false, the converter may
    // accept what is left as a smaller scene.
    bool cutIsAlwaysSeen;
};

// The row index is the test data and also seeds the byte flips, so reordering the rows changes
// which bytes are damaged for each format.
const Source sources[] = {
    {"obj", "orvane_geometry_obj", fixtures::cubeObj, false},
    {"stl ascii", "orvane_geometry_stl", fixtures::stlAscii, false},
    {"stl binary", "orvane_geometry_stl", fixtures::stlBinary, true},
    {"3ds", "orvane_geometry_3ds", [](const QString &f) { return fixtures::exported(f, "3ds", "3ds"); }, false},
    {"fbx", "orvane_geometry_fbx", [](const QString &f) { return fixtures::exported(f, "fbxa", "fbx"); }, false},
    {"collada", "orvane_geometry_collada", [](const QString &f) { return fixtures::exported(f, "collada", "dae"); }, false},
    {"step", "orvane_geometry", fixtures::stepBox, true},
    {"iges", "orvane_geometry", fixtures::igesFace, true},
};

} // namespace

class TestConvertersDamaged : public QObject
{
    Q_OBJECT

    QTemporaryDir work;
    // Counts up across all rows, so the fixture and damaged copies of one row never meet those of
    // another.
    int folders = 0;

private slots:
    void damagedCopies_data()
    {
        QTest::addColumn<int>("source");
        for (int i = 0; i < int(std::size(sources)); ++i)
            QTest::newRow(sources[i].name) << i;
    }

    void damagedCopies()
    {
        QFETCH(int, source);
        const Source &s = sources[source];
        const QString folder = work.filePath(QStringLiteral("case %1").arg(++folders));
        QDir().mkpath(folder);
        const QString original = s.make(folder);
        QVERIFY(!original.isEmpty());
        QFile in(original);
        QVERIFY(in.open(QIODevice::ReadOnly));
        const QByteArray bytes = in.readAll();
        // Keeps every cut a real one: at 65 bytes, 99% leaves 64 and 10% leaves 6. It also rules
        // out a zero divisor in the flip positions below.
        QVERIFY(bytes.size() > 64);

        struct Copy {
            QByteArray bytes;
            bool cut;
            QString what;
        };
        QList<Copy> copies;
        for (int percent : {10, 50, 90, 99})
            copies.append({bytes.left(bytes.size() * percent / 100), true, QStringLiteral("cut at %1%").arg(percent)});
        // Fixed positions, so that a failure is repeated by the next run.
        quint32 state = 0x9e3779b9u ^ quint32(source);
        // The state carries on from copy to copy, so each of the twelve gets its own positions.
        for (int n = 0; n < 12; ++n) {
            QByteArray flipped = bytes;
            for (int k = 0; k < 4; ++k) {
                state = state * 1664525u + 1013904223u;
                const int at = int(state % quint32(bytes.size()));
                // Inverting all eight bits guarantees a changed value, for example 0x41 becomes
                // 0xBE. A position drawn twice in one copy is turned back, so a copy has at most
                // four changed bytes.
                flipped[at] = char(~flipped[at]);
            }
            copies.append({flipped, false, QStringLiteral("flipped %1").arg(n)});
        }

        // The damaged file keeps the fixture's extension, and each copy overwrites the one before
        // it.
        const QString extension = QFileInfo(original).suffix();
        for (const Copy &c : copies) {
            const QString path = folder + QStringLiteral("/damaged.") + extension;
            QFile out(path);
            QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
            QCOMPARE(out.write(c.bytes), qint64(c.bytes.size()));
            // Closing flushes the buffered bytes, so the converter sees the whole copy.
            out.close();
            const ConverterRun r = runConverter(s.program, path, QStringLiteral("-"), QStringLiteral("0.200000"), {}, 60000);
            const QByteArray what = c.what.toUtf8();
            QVERIFY2(r.finished, what.constData());
            QVERIFY2(!r.crashed, what.constData());
            // 128: refused; 3: read, but nothing to import in what was left.
            QVERIFY2(r.exitCode == 0 || r.exitCode == 128 || r.exitCode == 3,
                     (what + ": exit " + QByteArray::number(r.exitCode)).constData());
            if (r.exitCode != 0) {
                // A refusal must name the damaged file in its error output.
                QVERIFY2(r.err.contains(QFile::encodeName(path)), (what + ": " + r.err).constData());
            } else {
                // Flipped copies have cut set to false and pass here whatever the format. A binary
                // STL cut at 99% that exits with 0 fails, while an OBJ cut there goes on to the
                // parse check.
                QVERIFY2(!(c.cut && s.cutIsAlwaysSeen), what.constData());
                QVERIFY2(parseSceneText(r.out).parsed, what.constData());
            }
        }
    }
};

QTEST_MAIN(TestConvertersDamaged)
#include "test_converters_damaged.moc"
