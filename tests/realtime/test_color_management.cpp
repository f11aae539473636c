// Display colour management over real ICC profiles made with Little CMS: pass-through when
// off, an sRGB display that changes nothing, the lookup table, and profiles it cannot use.
#include "PConfigurationContext.h"
#include "PContext.h"
#include "realtime/PColorManagement.h"

#include "../core/user_folders.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <lcms2.h>

#include <cmath>
#include <vector>

// Each test builds its own PColorManagement, but the option to use it lives in the shared
// configuration and keeps the value the previous test left. A test whose result depends on it has
// to set it first.
class TestColorManagement : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void passThroughWhenInactive_data();
    void passThroughWhenInactive();
    void srgbDisplayKeepsPixels();
    void lookupTableOfSrgbDisplay();
    void newProfileFlagFollowsLoadsAndFills();
    void reportOnProfiles_data();
    void reportOnProfiles();
    void truncatedProfileFailsCleanly();

private:
    // Takes over the profile handle and closes it whether or not saving worked. Returns the full
    // path, or an empty string on failure, which initTestCase checks.
    QString writeProfile(cmsHPROFILE profile, const QString &name);

    // Holds the isolated user folders and the profiles written by the tests; QTemporaryDir deletes
    // it all when the test object goes.
    QTemporaryDir home;
    QString srgbPath;
    QString labPath;
};

QString TestColorManagement::writeProfile(cmsHPROFILE profile, const QString &name)
{
    const QString path = home.filePath(name);
    const bool saved = cmsSaveProfileToFile(profile, QFile::encodeName(path).constData());
    // Closed only after the save, and on both outcomes; the result was kept so that the return
    // value does not need the handle.
    cmsCloseProfile(profile);
    return saved ? path : QString();
}

void TestColorManagement::initTestCase()
{
    // Comes before the first PContext::instance() call, so the context is created with the
    // isolated folders already in place.
    isolateUserFolders(home);
    QVERIFY(PContext::instance());
    srgbPath = writeProfile(cmsCreate_sRGBProfile(), "srgb.icc");
    // A Lab profile is no RGB display: neither RGB transform can be made to it.
    labPath = writeProfile(cmsCreateLab4Profile(nullptr), "lab.icc");
    QVERIFY(!srgbPath.isEmpty() && !labPath.isEmpty());
}

void TestColorManagement::passThroughWhenInactive_data()
{
    // Each row leaves out one of the two conditions for a conversion, a loaded profile or the
    // enabled option. Either one missing is enough for a pass-through.
    QTest::addColumn<bool>("loadSrgb");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("no profile, option on") << false << true;
    QTest::newRow("profile, option off") << true << false;
}

void TestColorManagement::passThroughWhenInactive()
{
    QFETCH(bool, loadSrgb);
    QFETCH(bool, enabled);
    PColorManagement cm;
    // An empty path loads nothing and returns false, so the expected result is simply whether the
    // row asked for a profile.
    QCOMPARE(cm.loadProfile(loadSrgb ? QFile::encodeName(srgbPath).constData() : ""), loadSrgb);
    PContext::instance()->configuration->enable_color_management = enabled;
    const unsigned char pixels[6] = {10, 20, 30, 200, 100, 0};
    // This compares addresses, not contents: when inactive, the caller gets its own buffer back
    // without a copy. The image is 2 by 1 pixels with three bytes each, hence six values.
    QCOMPARE(cm.transformImage(pixels, 2, 1), pixels);
    unsigned char r = 0, g = 0, b = 0;
    // The outputs start at 0 and the inputs are not 0, so the checks below also prove that a
    // pass-through writes its results.
    cm.transformColor(1, 2, 3, &r, &g, &b);
    QCOMPARE(int(r), 1);
    QCOMPARE(int(g), 2);
    QCOMPARE(int(b), 3);
}

void TestColorManagement::srgbDisplayKeepsPixels()
{
    PColorManagement cm;
    QVERIFY(cm.loadProfile(QFile::encodeName(srgbPath).constData()));
    PContext::instance()->configuration->enable_color_management = true;
    // A 4 by 3 RGB image takes 36 bytes. With steps of 7 the last value is 35 * 7 = 245, so the
    // ramp covers most of the byte range without wrapping.
    std::vector<unsigned char> pixels;
    for (int i = 0; i < 4 * 3 * 3; ++i)
        pixels.push_back((unsigned char)(i * 7));
    const unsigned char *out = cm.transformImage(pixels.data(), 4, 3);
    // An active transform writes to a buffer of its own and not over the caller's image.
    QVERIFY(out != pixels.data());
    // A difference of one step is allowed for rounding to bytes. The loop has to finish before the
    // next transformImage() call, which writes into the memory out points to.
    for (std::size_t i = 0; i < pixels.size(); ++i)
        QVERIFY2(std::abs(int(out[i]) - int(pixels[i])) <= 1, qPrintable(QString::number(i)));
    // The scratch buffer is reused: a smaller image comes back in the same memory.
    QCOMPARE(cm.transformImage(pixels.data(), 2, 1), out);

    // Off again: at once a pass-through, without reloading.
    PContext::instance()->configuration->enable_color_management = false;
    // Returning the input pointer shows that the option is read on each call, not only when a
    // profile is loaded.
    QCOMPARE(cm.transformImage(pixels.data(), 4, 3), pixels.data());
}

void TestColorManagement::lookupTableOfSrgbDisplay()
{
    PColorManagement cm;
    // The loops below read 33 * 33 * 33 entries of three floats, 107811 in all, so lookupFloats
    // must be at least that. The fill value -1 lies outside the expected range of 0 to 1, so an
    // entry left unwritten fails the comparison.
    std::vector<float> table(PColorManagement::lookupFloats, -1.0f);
    // Without a profile there is nothing to build the table from, and the call reports that by
    // returning false.
    QVERIFY(!cm.fillLookupTable(table.data()));
    QVERIFY(cm.loadProfile(QFile::encodeName(srgbPath).constData()));
    // The table does not depend on the option: the presenter decides whether to apply it.
    PContext::instance()->configuration->enable_color_management = false;
    QVERIFY(cm.fillLookupTable(table.data()));
    double worst = 0.0;
    for (int b = 0; b < 33; ++b)
        for (int g = 0; g < 33; ++g)
            for (int r = 0; r < 33; ++r) {
                // Red varies fastest, then green, then blue. For r = 1, g = 2, b = 0 the entry is
                // 1 + 66 = 67, so its floats start at 201. The expected colour is the grid
                // position itself, here 1/32, 2/32 and 0.
                const float *e = &table[std::size_t(r + 33 * g + 33 * 33 * b) * 3];
                worst = std::max({worst, std::abs(e[0] - r / 32.0), std::abs(e[1] - g / 32.0),
                                  std::abs(e[2] - b / 32.0)});
            }
    // Only the largest error is kept and printed, so a failure gives one number instead of one of
    // 35937 entries.
    QVERIFY2(worst < 1e-3, qPrintable(QString::number(worst)));
}

void TestColorManagement::newProfileFlagFollowsLoadsAndFills()
{
    PColorManagement cm;
    std::vector<float> table(PColorManagement::lookupFloats);
    const QByteArray path = QFile::encodeName(srgbPath);
    QVERIFY(cm.loadProfile(path.constData()));
    // The flag tells the user of the table that it is out of date: a load sets it and a successful
    // fill clears it.
    QVERIFY(cm.newProfile());
    QVERIFY(cm.fillLookupTable(table.data()));
    QVERIFY(!cm.newProfile());
    // Loading the same path again counts as a new profile; the path is not compared with the
    // previous one.
    QVERIFY(cm.loadProfile(path.constData()));
    QVERIFY(cm.newProfile());
    QVERIFY(cm.fillLookupTable(table.data()));
    // An empty path removes the transforms; with them goes any table the view applies.
    QVERIFY(!cm.loadProfile(""));
    // The flag is false here because no profile is left to build a table from, not because a table
    // is up to date.
    QVERIFY(!cm.newProfile());
    QVERIFY(!cm.hasFloatTransform());
    QVERIFY(!cm.fillLookupTable(table.data()));
}

void TestColorManagement::reportOnProfiles_data()
{
    QTest::addColumn<QString>("which");
    // The expected report is a list of pieces that the test joins, with %1 standing for the
    // profile's path.
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("empty") << QString() << QStringList{};
    QTest::newRow("missing") << "missing"
                             << QStringList{"Could not load color management profile: %1\n"};
    QTest::newRow("srgb") << "srgb"
                          << QStringList{"Successfully loaded icc profile: %1\n\n",
                                         "Successfully created color profile transform for RGB byte for perceptual intent.\n\n",
                                         "Successfully created color profile transform for RGB float for perceptual intent.\n\n"};
    // A Lab profile can be opened, so the report begins with a success and fails only at the two
    // transforms. The closing note has no line break.
    QTest::newRow("not rgb") << "lab"
                             << QStringList{"Successfully loaded icc profile: %1\n\n",
                                            "Failed to create color profile transform for RGB byte for perceptual intent.\n",
                                            "Failed to create color profile transform for RGB float for perceptual intent.\n",
                                            "Note: Only RGB color profiles accepted."};
}

void TestColorManagement::reportOnProfiles()
{
    QFETCH(QString, which);
    QFETCH(QStringList, expected);
    // Stays empty for the first row, and an empty path is then passed to profileReport() as a null
    // pointer.
    QString path;
    if (which == "srgb")
        path = srgbPath;
    else if (which == "lab")
        path = labPath;
    else if (which == "missing")
        path = home.filePath("no such profile.icc");
    PColorManagement cm;
    // A good profile is loaded first so that the last check can tell whether reporting on another
    // one disturbed it.
    QVERIFY(cm.loadProfile(QFile::encodeName(srgbPath).constData()));
    const QString report = cm.profileReport(path.isEmpty() ? nullptr : path.toUtf8().constData());
    QCOMPARE(report, path.isEmpty() ? QString() : expected.join(QString()).arg(path));
    // The report leaves the loaded profile alone.
    QVERIFY(cm.hasFloatTransform());
}

void TestColorManagement::truncatedProfileFailsCleanly()
{
    QFile whole(srgbPath);
    QVERIFY(whole.open(QIODevice::ReadOnly));
    const QByteArray bytes = whole.readAll();
    // Keeping the first half leaves the profile's header in place, so the failure shows up when
    // the transforms are created.
    const QString cutPath = home.filePath("cut.icc");
    QFile cut(cutPath);
    QVERIFY(cut.open(QIODevice::WriteOnly));
    cut.write(bytes.left(bytes.size() / 2));
    // Closing writes out buffered data; the profile is read from disk by path further down.
    cut.close();

    PColorManagement cm;
    // With the option on, the pass-through below can only come from the missing transform.
    PContext::instance()->configuration->enable_color_management = true;
    const QByteArray path = QFile::encodeName(cutPath);
    // Expected messages have to be announced before the call that prints them. Qt Test also fails
    // the test if one never arrives, so these two lines check that both the byte and the float
    // transform were tried.
    QTest::ignoreMessage(QtDebugMsg, qPrintable("Failed to create color profile transform: " + cutPath));
    QTest::ignoreMessage(QtDebugMsg,
                         qPrintable("Failed to create color profile transform for floating point: " + cutPath));
    QVERIFY(!cm.loadProfile(path.constData()));
    const unsigned char pixels[3] = {9, 8, 7};
    // A failed load leaves the object usable: the image comes back as the same pointer,
    // unconverted.
    QCOMPARE(cm.transformImage(pixels, 1, 1), pixels);
    QVERIFY(!cm.hasFloatTransform());
    const QString report = cm.profileReport(path.constData());
    QVERIFY2(report.contains("Failed to create color profile transform for RGB byte"), qPrintable(report));
    QVERIFY(report.endsWith("Note: Only RGB color profiles accepted."));
}

QTEST_MAIN(TestColorManagement)
#include "test_color_management.moc"
