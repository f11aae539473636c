// Every writer of user files, put through what the file system can do to a save: a full
// disk, a link planted where the temporary file goes, a target only its owner may read and a
// target reached through a symbolic link. Whatever happens, the old file stays whole or the
// new one is complete, mode and link are kept, and a failure says why.
#include <QtTest>

#include "PConfigurationContext.h"
#include "engine/orvRT_background.h"
#include "engine/orvRT_material_file.h"
#include "engine/orvRT_preferences.h"
#include "engine/orvRT_render_job.h"
#include "engine/orvRT_scene_file.h"
#include "engine/orvRT_scene_writer.h"
#include "globillum/orvAmbient_cache.h"
#include "libs/utility/Zip.h"
#include "globillum/orvPhoton_map.h"
#include "output/output_stage.h"
#include "../core/user_folders.h"

#include <orv/orvrender.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Registers itself with the engine for as long as it lives and unregisters with null, so one
// instance must span the writes it listens to. Warnings count the same as errors; the quieter
// levels are dropped.
struct Messages final : orvMessages {
    QStringList errors;  // warnings, errors and worse
    Messages() { orv_register_messages_class(this); }
    ~Messages() override { orv_register_messages_class(nullptr); }
    void vnote(const char*) override {}
    void note(const char*) override {}
    void important(const char*) override {}
    void info(const char*) override {}
    void warning(const char* t) override { errors << QString::fromUtf8(t); }
    void error(const char* t) override { errors << QString::fromUtf8(t); }
    void critical(const char* t) override { errors << QString::fromUtf8(t); }
    void fatal(const char* t) override { errors << QString::fromUtf8(t); }
    void debug(const char*) override {}
    void progress(const char*) override {}
};

// Qt's own warnings (the configuration reports through them), collected like the engine's.
QStringList* qtWarnings = nullptr;
// Does nothing while qtWarnings is null, so a warning raised outside a running row is neither kept
// nor printed.
void collectQtWarnings(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    if (qtWarnings && type != QtDebugMsg && type != QtInfoMsg) *qtWarnings << text;
}

// Member order matters: scene is initialised from engine, so engine must stay declared first. The
// destructor shuts down the parts that take the scene before orv_exit ends the engine itself, and
// it runs on each early return of writeFile.
struct Engine {
    orvEngine* engine = orv_init(0);
    orvScene* scene = orv_engine_scene(engine);
    ~Engine()
    {
        orv_image_tiles_exit(scene);
        orv_output_exit(scene);
        orv_exit(engine, 0);
    }
};

// The header has to be the first thing in the text, so it follows the opening parenthesis
// directly. The material name "Red" is looked up by the material kind in writeFile; rename both
// together.
const char* sceneText = R"(//---orvane:tvo:26---
group "Product" 1 {
  object "Cube" 0 {
    geometry "triangles" {
      "vertices" float[] 9 [ 0 0 0 1 0 0 1 1 0 ]
      "triangles" int[] 3 [ 0 1 2 ]
    }
    #define material "Red" 1 {
      #define shader "" "orv_plastic" {
        "diffuse" rgb 0.8 0.1 0.1
        "roughness" float 0.3
      }
      shader #1
    }
  }
}
)";

// A file size limit for this process: writes past it fail with EFBIG, as on a full disk.
struct FullDisk {
    rlimit old{};
    explicit FullDisk(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &old);
        rlimit cut = old;
        // Only the soft limit is lowered. The hard limit stays as it was, which lets an
        // unprivileged process raise the soft one again in the destructor.
        cut.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &cut);
    }
    ~FullDisk() { setrlimit(RLIMIT_FSIZE, &old); }
};

// An unreadable file and an empty one both give an empty array, so callers that compare contents
// need to know first that the file held something.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// Hidden and System make dot files and dangling links show up too, so a leftover can't escape the
// comparison. The result is sorted by name, and expected lists must be in that order.
QStringList filesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Writes a small but complete file of the given kind at path; true when the writer says so.
bool writeFile(const QString& kind, const QString& path, int variant, const Messages& messages)
{
    const QByteArray name = QFile::encodeName(path);
    if (kind == "scene" || kind == "job" || kind == "material") {
        Engine e;
        // The scene, job and material kinds share this parsed scene; between variants they differ
        // only in the version text set below.
        if (!orv_scene_text_parse_buffer(e.scene, "fixture.bip", sceneText, std::strlen(sceneText),
                                         orv_scene_api_live(e.scene)))
            return false;
        orvRT_render_job job;
        orvRT_writer_context ctx;
        ctx.scene = e.scene;
        ctx.options = orv_rt_opt_get(e.scene);
        ctx.job = &job;
        ctx.version_text = variant ? "4.0 second" : "4.0 first";
        if (kind == "scene") return orvRT_save_scene_file(ctx, name.constData());
        if (kind == "job") return orvRT_write_job_file(ctx, name.constData(), false);
        orvMaterial* m = orv_material_find(e.scene, "Red", ORV_MATERIALS_ALL);
        orvMaterial* const list[1] = {m};
        // The null test comes first, so the writer never gets a list holding a null material when
        // the lookup fails.
        return m && orvRT_write_material_file(ctx.version_text, name.constData(), 0, nullptr, list, 1, nullptr, 0,
                                              e.scene);
    }
    if (kind == "mesh") {
        std::vector<float> vertices;
        std::vector<std::int32_t> triangles;
        // Builds a strip: 200 vertices, and from the third one on a triangle with the two before
        // it, so 198 triangles from (0, 1, 2) to (197, 198, 199). The variant shifts the y
        // coordinate.
        for (int i = 0; i < 200; ++i) {
            vertices.insert(vertices.end(), {float(i), float(variant), 0.0f});
            if (i >= 2) triangles.insert(triangles.end(), {i - 2, i - 1, i});
        }
        orvMesh_file mesh;
        // The mesh holds plain pointers into the two vectors, so these must stay alive and
        // unresized until the save returns.
        mesh.vertices = vertices.data();
        mesh.vertex_count = int(vertices.size() / 3);
        mesh.triangles = triangles.data();
        mesh.triangle_count = int(triangles.size() / 3);
        return orv_mesh_file_save(name.constData(), &mesh) == ORV_OK;
    }
    if (kind == "photon") {
        orvOptions o;
        orv_options_defaults(&o);
        std::strncpy(o.photon_map_file, name.constData(), sizeof o.photon_map_file - 1);
        o.photon_map_mode = 'w';
        orvPhoton_maps maps(nullptr);
        auto* m = new orvPhoton_map(300, 50, 0.01f, 0);
        for (int i = 0; i < 300; ++i) {
            orvPhoton p{};
            // x cycles through 0 to 1.6 in steps of 0.1, while y is the variant, which makes the
            // two files differ.
            p.position[0] = float(i % 17) * 0.1f;
            p.position[1] = float(variant);
            p.power[0] = p.power[1] = p.power[2] = 1.0f;
            p.kind = 3;
            m->photons[i] = p;
        }
        // The range must match the 300 photons allocated and filled above.
        m->commit(0, 300, 1.0f);
        maps.global = m;
        return maps.save(&o);
    }
    if (kind == "ambient") {
        Engine e;
        orvOptions* o = orv_options_get(e.scene);
        std::strncpy(o->ambient_file, name.constData(), sizeof o->ambient_file - 1);
        o->ambient_file_mode = 'c';
        const double origin[3] = {0.0, 0.0, 0.0};
        orvAmbient_cache cache(origin, 1.0, o);
        for (int i = 0; i < 20; ++i) {
            orvAmbient_record* r = cache.new_record();
            // Clears the whole record first, so the fields not set below have a fixed value and
            // don't vary from run to run.
            std::memset(r, 0, sizeof *r);
            r->weight = 1.0f;
            r->inverse_radius = 20.0f;
            r->reuse_radius = 0.05f;
            r->position[0] = 0.01f * float(i);
            // 1 for the first variant and 2 for the second: the irradiance differs between them
            // and is never zero.
            r->irradiance[0] = float(variant + 1);
            r->normal[2] = 1.0f;
            cache.insert(r, 1.0f);
        }
        // The save says nothing back but its messages.
        const qsizetype before = messages.errors.size();
        // Messages arrive in the registered object during this call, so even a single warning
        // makes the save count as failed. The count taken beforehand leaves out earlier messages.
        cache.save(e.scene);
        return messages.errors.size() == before;
    }
    if (kind == "configuration") {
        PConfigurationContext c(4);
        c.setFlag(false);
        c.configuration_file = path;
        c.default_width = 100 + variant;
        return c.save();
    }
    if (kind == "preferences") {
        const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
        // This class is given the folder, not the file, and picks the file name itself. The name
        // in fileNameOf must agree with it, or the test would look at the wrong file.
        orvRT_preferences p(folder.constData());
        p.read();
        p.width = 100 + variant;
        return p.write();
    }
    if (kind == "zip entry") {
        // An entry of an archive made elsewhere, extracted over the target. The archives
        // are made once, by the first (unlimited) writes, so a file size limit cuts only
        // the extraction.
        static QTemporaryDir source;
        // The entry carries the target's own name, because extraction is asked for that name in
        // the target's folder. Both variants therefore share a name and are kept apart by a
        // subfolder, 0 or 1.
        const QString name = QFileInfo(path).fileName();
        const QString archive = source.filePath(QString("pack%1.zip").arg(variant));
        if (!QFileInfo::exists(archive)) {
            QDir(source.path()).mkpath(QString::number(variant));
            const QString entry = source.filePath(QString("%1/%2").arg(variant).arg(name));
            QFile data(entry);
            if (!data.open(QIODevice::WriteOnly)) return false;
            // 400 lines of numbers, shifted by 31 between variants: the second line is 7919 in one
            // and 7950 in the other.
            for (int i = 0; i < 400; ++i) data.write(QByteArray::number(i * 7919 + variant * 31) + "\n");
            // Closed before packing, so that buffered bytes have reached the file Zip reads.
            data.close();
            Zip zip(archive, false, false);
            if (!zip.addFile(entry, QString())) return false;
        }
        Zip zip(archive, false, false);
        return zip.extractFile(name, QFileInfo(path).absolutePath(), true, false);
    }
    if (kind == "screenshot jpeg" || kind == "screenshot tiff") {
        std::vector<unsigned char> rgb(std::size_t(48) * 32 * 3);
        // The cast wraps the pattern at 256: byte 40 of variant 0 is 280, stored as 24.
        for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<unsigned char>(i * 7 + variant * 50);
        return kind == "screenshot jpeg" ? orvRT_write_jpeg(name.constData(), 48, 32, rgb.data())
                                         : orvRT_write_tiff_rgba(name.constData(), 48, 32, rgb.data());
    }
    // An image output of a render: the render's image saving must fail with it.
    Engine e;
    // Reached by png, jpeg, tiff and exr, whose kind string is also passed on as the output's
    // format. A new kind without a branch above would end up here too.
    orvOptions* o = orv_options_get(e.scene);
    o->width = 48;
    o->height = 32;
    o->block_size = 16;
    for (int& r : o->region) r = -1;
    if (orv_output_add(e.scene, name.constData(), kind.toLatin1().constData(), "rgba") != 0 ||
        orv_output_init(e.scene) != 0)
        return false;
    const int stride = o->sample_stride;
    orvImage_block* b = orv_image_block_alloc(48, 32, stride);
    if (!b) return false;
    // The samples stay from 0 to 96/97. Pixel 10, channel 1, variant 1 gives 130 + 5 + 3 = 138,
    // which leaves 41 after the modulo, so about 0.42.
    for (int i = 0; i < 48 * 32; ++i)
        for (int c = 0; c < stride; ++c) b->samples[std::size_t(i) * stride + c] = float((i * 13 + c * 5 + variant * 3) % 97) / 97.0f;
    // Kept for the end instead of returning at once, so the block is freed and the save still runs
    // after a refused block.
    const bool fed = orv_output_block(e.scene, b) == 0;
    orv_image_block_free(b);
    const bool saved = orv_output_save_images(e.scene) == 0;
    return fed && saved;
}

QString fileNameOf(const QString& kind)
{
    if (kind == "configuration") return "prismel4.xml";
    if (kind == "preferences") return "prismel.xml";
    if (kind == "scene") return "scene.bip";
    if (kind == "job") return "job.bip";
    if (kind == "material") return "shiny.mat";
    if (kind == "mesh") return "part.orvt";
    if (kind == "photon") return "scene.phot";
    if (kind == "ambient") return "scene.amb";
    if (kind == "screenshot jpeg") return "shot.jpg";
    if (kind == "zip entry") return "unpacked.txt";
    if (kind == "screenshot tiff") return "shot.tif";
    return "image." + kind;
}

// What the folder of a target holds after a save: the file, and the ambient file's lock.
QStringList folderAfterSave(const QString& kind)
{
    QStringList names{fileNameOf(kind)};
    // Gives "scene.amb" and "scene.ambl", already in the sorted order filesIn returns.
    if (kind == "ambient") names << fileNameOf(kind) + "l";
    return names;
}

}  // namespace

// initTestCase runs once before everything else; everyWriter then runs once per row, 15 kinds
// times 4 troubles, each in a fresh temporary folder. A row first saves variant 0 as the old file,
// then sets up its trouble and saves variant 1 over it.
class TestFileWriters : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(home.isValid());
        isolateUserFolders(home);
        // The limit must make writes fail, not end the process.
        std::signal(SIGXFSZ, SIG_IGN);
        qInstallMessageHandler(collectQtWarnings);
    }
    void cleanupTestCase() { qInstallMessageHandler(nullptr); }

    void everyWriter_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("trouble");
        const QStringList kinds = {"scene", "job", "material", "mesh", "photon", "ambient", "configuration",
                                   "preferences", "png", "jpeg", "tiff", "exr", "screenshot jpeg", "screenshot tiff", "zip entry"};
        for (const QString& kind : kinds)
            for (const char* trouble : {"full disk", "planted link", "private target", "linked target"})
                QTest::newRow(qPrintable(kind + " / " + trouble)) << kind << QString(trouble);
    }
    void everyWriter()
    {
        QFETCH(QString, kind);
        QFETCH(QString, trouble);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // The watched folder is a subfolder, so the reference, the victim and the real file of a
        // link can sit beside it without appearing in its listing.
        const QString folder = dir.filePath("files");
        QVERIFY(QDir().mkpath(folder));
        const QString target = folder + "/" + fileNameOf(kind);
        Messages messages;
        QStringList qt;
        qtWarnings = &qt;
        // The QVERIFY macros return from the function on failure. The guard clears the pointer on
        // those paths too, before the list it points at is destroyed.
        const auto cleanup = qScopeGuard([] { qtWarnings = nullptr; });

        // What each writer makes undisturbed: the old file, and the size of a new one.
        QVERIFY2(writeFile(kind, target, 0, messages), qPrintable(messages.errors.join("|") + qt.join("|")));
        const QByteArray old = readAll(target);
        // Guarantees that the later comparison with old means something, and that half the size is
        // still a limit a writer can run into.
        QVERIFY(old.size() > 64);
        const QString reference = dir.filePath("reference");
        QVERIFY(QDir().mkpath(reference));
        QVERIFY(writeFile(kind, reference + "/" + fileNameOf(kind), 1, messages));
        const qint64 newSize = QFileInfo(reference + "/" + fileNameOf(kind)).size();
        // Drops what the undisturbed saves said, so only messages of the troubled save can explain
        // its failure.
        messages.errors.clear();
        qt.clear();

        if (trouble == "full disk") {
            bool written;
            {
                // Half of the smaller file, so neither version fits: sizes 400 and 500 give a
                // limit of 200. The inner scope lifts the limit before the checks, which may
                // themselves write output.
                FullDisk full(rlim_t(std::min(old.size(), newSize) / 2));
                written = writeFile(kind, target, 1, messages);
            }
            QVERIFY2(!written, qPrintable(QString("%1 bytes before, %2 after; ").arg(old.size()).arg(QFileInfo(target).size()) +
                                          messages.errors.join("|") + qt.join("|")));
            QCOMPARE(readAll(target), old);
            QCOMPARE(filesIn(folder), folderAfterSave(kind));  // no temporary left
            const QStringList all = messages.errors + qt;
            // The filters are chained, so a single message must hold both the file name and the
            // system's text for EFBIG.
            QVERIFY2(!all.filter(fileNameOf(kind)).filter(std::strerror(EFBIG)).isEmpty(), qPrintable(all.join("|")));
        } else if (trouble == "planted link") {
            // Links at every name a temporary of this process could take next, and at the
            // fixed names writers once used, all pointing at a file that must not change.
            const QString victim = dir.filePath("victim");
            QVERIFY(writeAll(victim, "not yours\n"));
            QStringList planted;
            for (const QString& suffix : {QString(".part"), QString(".tmp"), QString(".part-%1").arg(getpid())})
                planted << target + suffix;
            // The serial has moved on with earlier rows in the same process, so a wide range is
            // covered. For process 4242 the names run from .tmp4242_0 to .tmp4242_511.
            for (int serial = 0; serial < 512; ++serial)
                planted << target + QString(".tmp%1_%2").arg(getpid()).arg(serial);
            for (const QString& link : planted)
                QVERIFY(QFile::link(victim, link));
            QVERIFY2(writeFile(kind, target, 1, messages), qPrintable(messages.errors.join("|") + qt.join("|")));
            QCOMPARE(readAll(victim), QByteArray("not yours\n"));
            QCOMPARE(QFileInfo(target).size(), newSize);
            // Had a writer renamed a planted link into place, the target would now be a link.
            QVERIFY(!QFileInfo(target).isSymLink());
            // Each link must still be there, neither replaced nor cleared away. Removing it
            // deletes the link, not the victim, and leaves the folder ready for the listing below.
            for (const QString& link : planted)
                QVERIFY(QFileInfo(link).isSymLink() && QFile::remove(link));
            QCOMPARE(filesIn(folder), folderAfterSave(kind));
        } else if (trouble == "private target") {
            QVERIFY(::chmod(QFile::encodeName(target).constData(), 0600) == 0);
            QVERIFY(writeFile(kind, target, 1, messages));
            struct stat st{};
            QVERIFY(::stat(QFile::encodeName(target).constData(), &st) == 0);
            // The mask drops the file type bits and keeps the permissions along with setuid,
            // setgid and sticky.
            QCOMPARE(st.st_mode & 07777, mode_t(0600));
            QCOMPARE(QFileInfo(target).size(), newSize);
        } else {
            // The file lives elsewhere and the folder holds a link to it: the save writes the
            // file and keeps the link.
            const QString elsewhere = dir.filePath("elsewhere");
            QVERIFY(QDir().mkpath(elsewhere));
            const QString real = elsewhere + "/" + fileNameOf(kind);
            QVERIFY(QFile::rename(target, real));
            // A relative link is resolved from the folder that holds it, so a writer that took its
            // text as relative to the working directory would miss the file.
            QVERIFY(QFile::link("../elsewhere/" + fileNameOf(kind), target));
            QVERIFY(writeFile(kind, target, 1, messages));
            QVERIFY(QFileInfo(target).isSymLink());
            QCOMPARE(QFileInfo(real).size(), newSize);
            QVERIFY(readAll(real) != old || newSize == old.size());
            // The file alone, for the ambient kind as well: no temporary or lock may appear beside
            // the real file.
            QCOMPARE(filesIn(elsewhere), QStringList{fileNameOf(kind)});
        }
    }

    // A killed save leaves its temporary behind; the next save in that folder removes such
    // leftovers once they are a day old, and nothing else.
    void staleTemporariesAreRemoved()
    {
        QTemporaryDir dir;
        const QString target = dir.filePath("scene.bip");
        // Two names of the temporary shape, told apart only by age, and two old files that merely
        // resemble it: one has a letter where the serial goes, the other no numbers at all.
        const QString stale = target + ".tmp4242_7", fresh = target + ".tmp4242_8",
                      other = dir.filePath("notes.tmp1_x"), foreign = dir.filePath("old.tmp");
        for (const QString& f : {stale, fresh, other, foreign})
            QVERIFY(writeAll(f, "left over\n"));
        const QDateTime twoDaysAgo = QDateTime::currentDateTime().addDays(-2);
        for (const QString& f : {stale, other, foreign}) {
            QFile file(f);
            // ReadWrite keeps the contents, and setFileTime needs an open file.
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.setFileTime(twoDaysAgo, QFileDevice::FileModificationTime));
        }
        Messages messages;
        QVERIFY(writeFile("scene", target, 0, messages));
        QVERIFY(!QFileInfo::exists(stale));
        for (const QString& f : {fresh, other, foreign})
            QVERIFY2(QFileInfo::exists(f), qPrintable(f));
    }

private:
    // A member, so the folder outlasts all tests and is removed with the object.
    QTemporaryDir home;
};

QTEST_GUILESS_MAIN(TestFileWriters)
#include "test_file_writers.moc"
