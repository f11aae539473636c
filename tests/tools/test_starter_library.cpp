// The generated starter library as the program's own readers take it: every material loads
// through the material library with its stored thumbnail, neither black nor blown out, and
// finds its textures; every image makes its library thumbnail; textures repeat without a
// seam; the colour group file and the material template parse; each kind has what ships.
#include "../scene_camera/scene_fixture.h"
#include "library/PColorLibrary.h"
#include "library/PColorLibraryGroup.h"
#include "library/PImageLibrary.h"
#include "library/PImageLibraryData.h"
#include "library/PLibraryFolder.h"
#include "library/PMaterialLibrary.h"
#include "library/PMaterialLibraryItem.h"
#include "materialtemplates/PMaterialTemplate.h"
#include "librarygen/Materials.h"

#include <QDirIterator>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>

namespace {

QString library(const QString &kind) { return QDir(QStringLiteral(PRISMEL_LIBRARY_DIR)).filePath(kind); }

QImage storedThumbnail(const QString &folder, const QString &name)
{
    PMaterialLibrary materials({new PLibraryFolder(QDir(library("Materials")).filePath(folder), true, false)},
                               QStringLiteral("*.mtl"));
    materials.startUpdate();
    materials.loadLibrary();
    if (!QTest::qWaitFor([&] { return materials.updateFinished(); }, 120000 * PRISMEL_TEST_TIME_SCALE))
        return {};
    QImage stored;
    for (PAbstractLibraryItem *base : materials.allItems())
        if (auto *item = qobject_cast<PMaterialLibraryItem *>(base); item && item->name() == name)
            stored.loadFromData(item->thumbnailBytes);
    return stored;
}

QStringList filesBelow(const QString &folder, const QStringList &patterns)
{
    QStringList files;
    QDirIterator it(folder, patterns, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    files.sort();
    return files;
}

// Mean luminance (0..255) of the covered pixels of a thumbnail, and the share of them that clip.
struct Exposure
{
    double mean = 0;
    double clipped = 0;
    int covered = 0;
};

Exposure exposureOf(const QImage &thumbnail)
{
    const QImage image = thumbnail.convertToFormat(QImage::Format_ARGB32);
    Exposure e;
    double sum = 0;
    int clipped = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            if (qAlpha(p) < 128)
                continue;
            ++e.covered;
            sum += 0.2126 * qRed(p) + 0.7152 * qGreen(p) + 0.0722 * qBlue(p);
            clipped += qRed(p) == 255 && qGreen(p) == 255 && qBlue(p) == 255;
        }
    if (e.covered) {
        e.mean = sum / e.covered;
        e.clipped = double(clipped) / e.covered;
    }
    return e;
}

double columnStep(const QImage &image, int a, int b)
{
    double sum = 0;
    for (int y = 0; y < image.height(); ++y) {
        const QRgb p = image.pixel(a, y), q = image.pixel(b, y);
        sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
    }
    return sum / image.height();
}

double rowStep(const QImage &image, int a, int b) { return columnStep(image.transformed(QTransform().rotate(90)), a, b); }

} // namespace

class TestStarterLibrary : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void materialsLoadWithTheirThumbnails();
    void materialsCoverEveryKind_data();
    void materialsCoverEveryKind();
    void grainMeasuresNoise();
    void thumbnailsAreClean_data();
    void thumbnailsAreClean();
    void polishedMetalsMirrorLightAbove_data();
    void polishedMetalsMirrorLightAbove();
    void texturedMaterialsFindTheirImages();
    void imagesMakeLibraryThumbnails_data();
    void imagesMakeLibraryThumbnails();
    void texturesRepeatWithoutSeam();
    void colourGroupFileParses();
    void materialTemplateParsesWithItsMaterials();

private:
    SceneFixture fixture;
};

void TestStarterLibrary::initTestCase()
{
    QVERIFY(QFileInfo(QStringLiteral(PRISMEL_LIBRARY_DIR)).isDir());
    QVERIFY(fixture.prepare());
    QVERIFY(fixture.start());
    QVERIFY(fixture.rc->materialsApi);
}

void TestStarterLibrary::cleanupTestCase()
{
    fixture.stop();
}

void TestStarterLibrary::materialsLoadWithTheirThumbnails()
{
    const QStringList files = filesBelow(library("Materials"), {"*.mtl"});
    QVERIFY2(files.size() >= 40, qPrintable(QString::number(files.size())));
    // Read-only, as a shared starter folder: the library must not need to write anything back.
    PMaterialLibrary materials({new PLibraryFolder(library("Materials"), true, false)}, QStringLiteral("*.mtl"));
    materials.startUpdate();
    materials.loadLibrary();
    QTRY_VERIFY_WITH_TIMEOUT(materials.updateFinished(), 120000 * PRISMEL_TEST_TIME_SCALE);

    QList<PAbstractLibraryItem *> all = materials.allItems();
    QCOMPARE(all.size(), files.size());
    QSet<QString> names;
    for (PAbstractLibraryItem *base : all) {
        auto *item = qobject_cast<PMaterialLibraryItem *>(base);
        QVERIFY(item);
        QVERIFY2(item->material, qPrintable(item->path()));
        QCOMPARE(item->fileVersion, 3);
        QVERIFY2(!item->thumbnailBytes.isEmpty(), qPrintable(item->path()));
        QImage stored;
        QVERIFY2(stored.loadFromData(item->thumbnailBytes), qPrintable(item->path()));
        QCOMPARE(stored.size(), QSize(PMaterialLibrary::thumbnailSize, PMaterialLibrary::thumbnailSize));
        QCOMPARE(item->name(), QFileInfo(item->path()).completeBaseName());
        names << item->name();

        // The preview sphere covers the middle; lit by the studio, no material is black and
        // none is a white disc.
        const Exposure e = exposureOf(stored);
        QVERIFY2(e.covered > stored.width() * stored.height() / 3, qPrintable(item->name()));
        QVERIFY2(e.mean > 12.0 && e.mean < 230.0,
                 qPrintable(QStringLiteral("%1: mean %2").arg(item->name()).arg(e.mean)));
        QVERIFY2(e.clipped < 0.2, qPrintable(QStringLiteral("%1: %2 clipped").arg(item->name()).arg(e.clipped)));
    }
    QCOMPARE(names.size(), all.size());

    // The stored thumbnails are what the library shows: nothing is rendered or written again.
    materials.updateThumbnails(all, false, false);
    for (PAbstractLibraryItem *base : all) {
        auto *item = qobject_cast<PMaterialLibraryItem *>(base);
        QCOMPARE(item->thumbnail.size(), QSize(PMaterialLibrary::thumbnailSize, PMaterialLibrary::thumbnailSize));
        QVERIFY(!item->pixmap().isNull());
    }
}

void TestStarterLibrary::materialsCoverEveryKind_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QStringList>("names");
    QTest::newRow("metals") << "Metals"
                            << QStringList{"Chrome", "Steel", "Aluminium", "Gold", "Copper", "Brass", "Titanium",
                                           "Polished", "Brushed", "Rough"};
    QTest::newRow("plastics") << "Plastics" << QStringList{"Glossy", "Satin", "Matte"};
    QTest::newRow("rubber") << "Rubber" << QStringList{"Rubber"};
    QTest::newRow("car paint") << "Car Paint" << QStringList{"Metallic", "Red Car Paint"};
    QTest::newRow("glass") << "Glass" << QStringList{"Clear", "Frosted", "Tinted"};
    QTest::newRow("gems") << "Gems" << QStringList{"Diamond", "Ruby"};
    QTest::newRow("ceramic") << "Ceramic" << QStringList{"Ceramic"};
    QTest::newRow("textured") << "Textured" << QStringList{"Carbon", "Wood", "Leather", "Knurled"};
}

void TestStarterLibrary::materialsCoverEveryKind()
{
    QFETCH(QString, folder);
    QFETCH(QStringList, names);
    const QStringList files = filesBelow(QDir(library("Materials")).filePath(folder), {"*.mtl"});
    QString all;
    for (const QString &file : files)
        all += QFileInfo(file).completeBaseName() + QLatin1Char('\n');
    for (const QString &name : names)
        QVERIFY2(all.contains(name), qPrintable(folder + ": no " + name));
}

// The grain measure reads the spread of noise laid over smooth shading, whatever the shading.
void TestStarterLibrary::grainMeasuresNoise()
{
    std::mt19937 random(7);
    for (const double sigma : {0.0, 1.0, 3.0}) {
        std::normal_distribution<double> noise(0.0, sigma);
        QImage image(128, 128, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        for (int y = 0; y < 128; ++y)
            for (int x = 0; x < 128; ++x) {
                const double dx = (x - 63.5) / 60.0, dy = (y - 63.5) / 60.0;
                if (dx * dx + dy * dy > 1.0)
                    continue;
                // A lit sphere's shading: a slope across the disc and a rim falling off.
                const double shade = 60.0 + 120.0 * std::sqrt(1.0 - dx * dx - dy * dy) + 30.0 * dx;
                const int v = std::clamp(int(std::lround(shade + noise(random))), 0, 255);
                image.setPixel(x, y, qRgba(v, v, v, 255));
            }
        const double grain = librarygen::thumbnailGrain(image);
        // Rounding to whole levels alone leaves a spread of about 0.29.
        const double expected = std::sqrt(sigma * sigma + 1.0 / 12.0);
        QVERIFY2(std::abs(grain - expected) < 0.15 * expected + 0.1,
                 qPrintable(QStringLiteral("noise %1: measured %2").arg(sigma).arg(grain)));
    }
}

void TestStarterLibrary::thumbnailsAreClean_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("name");
    QTest::addColumn<double>("limit");
    // Levels of 8-bit grain; the previews' single rate left 3.0 to 3.1 on the white plastics
    // and paint, 1.75 on the grey plastic, 1.6 on terracotta and 4.6 to 5.3 on the metallic
    // paints, whose flakes are finer than a thumbnail's pixel and so read as noise unless
    // many samples average them.
    QTest::newRow("matte white plastic") << "Plastics" << "Matte White Plastic" << 2.0;
    QTest::newRow("glossy white plastic") << "Plastics" << "Glossy White Plastic" << 2.0;
    QTest::newRow("satin grey plastic") << "Plastics" << "Satin Grey Plastic" << 1.2;
    QTest::newRow("white car paint") << "Car Paint" << "White Car Paint" << 2.0;
    QTest::newRow("terracotta") << "Ceramic" << "Terracotta" << 1.2;
    QTest::newRow("metallic blue") << "Car Paint" << "Metallic Blue Car Paint" << 2.5;
    QTest::newRow("metallic silver") << "Car Paint" << "Metallic Silver Car Paint" << 2.5;
}

void TestStarterLibrary::thumbnailsAreClean()
{
    QFETCH(QString, folder);
    QFETCH(QString, name);
    QFETCH(double, limit);
    const QImage stored = storedThumbnail(folder, name);
    QVERIFY2(!stored.isNull(), qPrintable(name));
    const double grain = librarygen::thumbnailGrain(stored);
    QVERIFY2(grain < limit, qPrintable(QStringLiteral("%1: grain %2").arg(name).arg(grain)));
}

void TestStarterLibrary::polishedMetalsMirrorLightAbove_data()
{
    QTest::addColumn<QString>("name");
    for (const char *metal : {"Polished Gold", "Polished Chrome", "Polished Silver", "Polished Copper"})
        QTest::newRow(metal) << QString::fromLatin1(metal);
}

// A mirror sphere's upper half reflects what is above and in front of it: under the previews'
// studio a soft box, not a dark ceiling. The band between the sphere's top and its middle
// measured 52 to 61 (of 255) when it mirrored near-black walls with three small highlights.
void TestStarterLibrary::polishedMetalsMirrorLightAbove()
{
    QFETCH(QString, name);
    const QImage stored = storedThumbnail(QStringLiteral("Metals"), name).convertToFormat(QImage::Format_ARGB32);
    QVERIFY2(!stored.isNull(), qPrintable(name));
    double sum = 0;
    int covered = 0;
    for (int y = stored.height() / 4; y < stored.height() / 2; ++y)
        for (int x = 0; x < stored.width(); ++x) {
            const QRgb p = stored.pixel(x, y);
            if (qAlpha(p) < 255)
                continue;
            sum += 0.2126 * qRed(p) + 0.7152 * qGreen(p) + 0.0722 * qBlue(p);
            ++covered;
        }
    QVERIFY(covered > 0);
    QVERIFY2(sum / covered > 100.0, qPrintable(QStringLiteral("%1: upper half %2").arg(name).arg(sum / covered)));
}

void TestStarterLibrary::texturedMaterialsFindTheirImages()
{
    // Images are named by file name only: the texture library's folders are search paths.
    const QRegularExpression texture(QStringLiteral("\"texture\" text \"([^\"]*)\""));
    int textured = 0;
    for (const QString &file : filesBelow(library("Materials"), {"*.mtl"})) {
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(f.readAll());
        for (auto m = texture.globalMatch(text); m.hasNext();) {
            const QString name = m.next().captured(1);
            QVERIFY2(!QFileInfo(name).isAbsolute() && !name.contains(QLatin1Char('/')), qPrintable(file + ": " + name));
            QVERIFY2(QFileInfo::exists(QDir(library("Textures")).filePath(name)), qPrintable(file + ": " + name));
            ++textured;
        }
    }
    QVERIFY(textured >= 6);
}

void TestStarterLibrary::imagesMakeLibraryThumbnails_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("filters");
    QTest::addColumn<QSize>("box");
    QTest::addColumn<int>("minimum");
    const QString images = QStringLiteral("*.jpg;*.jpeg;*.tif;*.tiff;*.png;*.hdr;*.exr;*.tga");
    QTest::newRow("environments") << "Environments" << "*.hdr;*.hdz;*.exr;*.dds" << QSize(256, 128) << 6;
    QTest::newRow("backplates") << "Backplates" << images << QSize(170, 128) << 3;
    QTest::newRow("textures") << "Textures" << images << QSize(128, 128) << 6;
}

void TestStarterLibrary::imagesMakeLibraryThumbnails()
{
    QFETCH(QString, kind);
    QFETCH(QString, filters);
    QFETCH(QSize, box);
    QFETCH(int, minimum);
    QTemporaryDir cache;
    QVERIFY(cache.isValid());
    PImageLibrary images({new PLibraryFolder(library(kind), true, false)}, box, cache.filePath("image_cache"), filters);
    QStringList patterns = filters.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    const QStringList files = filesBelow(library(kind), patterns);
    QVERIFY2(files.size() >= minimum, qPrintable(QString::number(files.size())));
    for (const QString &file : files) {
        PImageLibraryData item(file, nullptr);
        QVERIFY2(images.makeThumbnail(&item, false), qPrintable(file));
        QCOMPARE(item.thumbnailSize, box);
        QVERIFY(item.imageSize.width() >= box.width());
        // Something to see: neither black nor one flat colour.
        const QImage shown = item.pixmap().toImage();
        QVERIFY2(!shown.isNull(), qPrintable(file));
        const Exposure e = exposureOf(shown);
        QVERIFY2(e.mean > 3.0 && e.clipped < 0.5, qPrintable(QStringLiteral("%1: mean %2").arg(file).arg(e.mean)));
    }
}

void TestStarterLibrary::texturesRepeatWithoutSeam()
{
    for (const QString &file : filesBelow(library("Textures"), {"*.png"})) {
        const QImage image(file);
        QVERIFY2(!image.isNull(), qPrintable(file));
        QCOMPARE(image.width(), image.height());
        // Where one tile meets the next the picture changes no more than it does anywhere
        // between two neighbouring columns (rows) inside: a seam would be the largest step.
        const int n = image.width();
        double columns = 0, rows = 0;
        for (int k = 1; k < n; ++k) {
            columns = std::max(columns, columnStep(image, k - 1, k));
            rows = std::max(rows, rowStep(image, k - 1, k));
        }
        const double acrossU = columnStep(image, n - 1, 0), acrossV = rowStep(image, n - 1, 0);
        QVERIFY2(acrossU <= 1.1 * columns + 1.0,
                 qPrintable(QStringLiteral("%1: %2 at the seam, at most %3 inside").arg(file).arg(acrossU).arg(columns)));
        QVERIFY2(acrossV <= 1.1 * rows + 1.0,
                 qPrintable(QStringLiteral("%1: %2 at the seam, at most %3 inside").arg(file).arg(acrossV).arg(rows)));
    }
}

void TestStarterLibrary::colourGroupFileParses()
{
    const QStringList files = filesBelow(library("Colors"), {"*.pcl"});
    QCOMPARE(files.size(), 1);
    std::unique_ptr<PColorLibraryGroup> group(PColorLibrary::readGroupFile(files.first(), true, false));
    QVERIFY(group);
    QVERIFY(!group->name().isEmpty());
    QVERIFY(group->groups.size() >= 3);
    QSet<QString> names;
    for (const PColorLibraryGroup *sub : group->groups) {
        QVERIFY2(!sub->colors.isEmpty(), qPrintable(sub->name()));
        for (const PColorLibraryItem *colour : sub->colors) {
            QVERIFY(!colour->name().isEmpty());
            names << colour->name();
        }
    }
    const QList<PColorLibraryItem *> all = group->allColors();
    QVERIFY2(all.size() >= 60, qPrintable(QString::number(all.size())));
    QCOMPARE(names.size(), all.size()); // no name twice
}

void TestStarterLibrary::materialTemplateParsesWithItsMaterials()
{
    const QStringList files = filesBelow(library("MaterialTemplates"), {"*.pmt"});
    QCOMPARE(files.size(), 1);
    PMaterialTemplate rules(true);
    QVERIFY(rules.load(files.first()));
    // Its own folder, named as the template.
    QCOMPARE(QFileInfo(QFileInfo(files.first()).absolutePath()).fileName(), rules.name());
    QVERIFY(rules.rules.size() >= 2);
    QCOMPARE(rules.rules.back().src, QStringLiteral("*"));
    QSet<QString> targets;
    for (const PMaterialTemplateRule &rule : rules.rules) {
        QVERIFY(!rule.dst.isEmpty());
        targets << rule.dst;
        QVERIFY2(QFileInfo::exists(QDir(rules.folder()).filePath(rule.dst + ".mtl")), qPrintable(rule.dst));
    }
    QCOMPARE(PMaterialTemplate::loadMaterials(files.first(), fixture.rc->materialsApi), int(targets.size()));
}

QTEST_MAIN(TestStarterLibrary)
#include "test_starter_library.moc"
