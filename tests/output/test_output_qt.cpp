// The Qt output driver without a real screen: sizing, tone curve, block drawing in every mode,
// stop events, animation windows, keys and the status line of the window.

#include "output_fixture.h"

#include "PContext.h"

#include <orv/codes.h>
#include <orv/memory.h>

#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QtTest>

#include <cmath>
#include <cstdlib>
#include <cstring>

// Drives the output driver through the calls an engine makes (open, full, replacing or coarse
// blocks, polls for events, close) and then reads the display's float and byte images, its window
// and the reported events. Tests that draw make their own engine and driver, and set options and
// parameters before open, which is when sizes, tone and coarse memory are settled. Pure helpers
// for layout, title, tone, time text and status line are called directly, mostly from data tables.
// The float image holds the linear sums and the byte image the toned result, so many checks
// compare the two.
class TestOutputQt : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test pairs a slot with the one of the same name plus "_data" and runs it once for each
    // row; the two names must change together.
    void layout_data();
    void layout();
    void title();
    void tone_data();
    void tone();
    void installer();
    void registration();
    void blocksLandUpsideDownInTheBuffer();
    void narrowOutputsReadOnlyTheirOwnFloats();
    void coarseBlockFillsBytesOnly();
    void downSampledAddReplaceAndCoarse();
    void replaceKeepsNeighbouringColumns();
    void clearBeforeBlock();
    void toneComesFromOptionsAndArgument();
    void blocksOutsideTheImageAreIgnored();
    void stopEvents_data();
    void stopEvents();
    void closingWithContinueKeepsTheWindow();
    void animationReusesTheWindow();
    void arrowKeysChangeExposureAndGamma();
    void timeText_data();
    void timeText();
    void statusLine_data();
    void statusLine();
    void progressLabel();
    void noHubIsCreated();
};

// The factor is the smallest whole number that fits the image within the limits, raised to a power
// of two up to 32 and left as it is above that. Both sides are then divided by it, rounding down.
void TestOutputQt::layout_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("fullScreen");
    QTest::addColumn<int>("fullSize");
    QTest::addColumn<int>("downSample");
    QTest::addColumn<int>("maxWidth");
    QTest::addColumn<int>("maxHeight");
    QTest::addColumn<int>("factor");
    QTest::addColumn<int>("displayWidth");
    QTest::addColumn<int>("displayHeight");
    // Every row on a 1920 x 1080 screen.
    QTest::newRow("3000x2000 halves") << 3000 << 2000 << 0 << 0 << 1 << 0 << 0 << 2 << 1500 << 1000;
    QTest::newRow("fits the screen") << 1920 << 1080 << 0 << 0 << 1 << 0 << 0 << 1 << 1920 << 1080;
    // 5000 / 1920 is 2.6, so 3 would fit, and the next power of two is 4: 5000 / 4 = 1250 and 1000
    // / 4 = 250.
    QTest::newRow("factor 3 becomes 4") << 5000 << 1000 << 0 << 0 << 1 << 0 << 0 << 4 << 1250 << 250;
    // 11000 / 1920 needs 6, which becomes 8. The height 100 / 8 = 12.5 loses its fraction and
    // gives 12.
    QTest::newRow("factor 6 becomes 8") << 11000 << 100 << 0 << 0 << 1 << 0 << 0 << 8 << 1375 << 12;
    // 61440 / 1920 is exactly 32. The height would be 100 / 32 = 3, so the minimum of 4 takes
    // over.
    QTest::newRow("factor 32 stays") << 61440 << 100 << 0 << 0 << 1 << 0 << 0 << 32 << 1920 << 4;
    // One step above 32 the factor is no longer raised to a power of two: 63000 / 1920 = 32.8
    // gives 33, and 63000 / 33 = 1909.
    QTest::newRow("factor 33 stays") << 63000 << 100 << 0 << 0 << 1 << 0 << 0 << 33 << 1909 << 4;
    QTest::newRow("down_sample off") << 3000 << 2000 << 0 << 0 << 0 << 0 << 0 << 1 << 3000 << 2000;
    // The parameter is tighter than the screen here: 3000 / 1000 = 3 becomes 4, so the display is
    // 750 wide, not the 1000 that was allowed.
    QTest::newRow("max_width limits") << 3000 << 1000 << 0 << 0 << 1 << 1000 << 0 << 4 << 750 << 250;
    QTest::newRow("max_height limits") << 800 << 600 << 0 << 0 << 1 << 0 << 300 << 2 << 400 << 300;
    // With the maxima of 500 in force the factor would have been 8 (3000 / 500 = 6, raised). The
    // expected 2 comes from the screen alone.
    QTest::newRow("full_screen ignores maxima") << 3000 << 2000 << 1 << 0 << 1 << 500 << 500 << 2 << 1500 << 1000;
    QTest::newRow("full_size shows all") << 3000 << 2000 << 0 << 1 << 1 << 500 << 500 << 1 << 3000 << 2000;
    // 100 / 10 = 10 becomes 16, giving 100 / 16 = 6 columns. 10 / 16 would give no row at all,
    // which the minimum of 4 prevents.
    QTest::newRow("at least 4 pixels") << 100 << 10 << 0 << 0 << 1 << 10 << 0 << 16 << 6 << 4;
}

void TestOutputQt::layout()
{
    QFETCH(int, width);
    QFETCH(int, height);
    orvQt_parameters p;
    QFETCH(int, fullScreen);
    QFETCH(int, fullSize);
    QFETCH(int, downSample);
    QFETCH(int, maxWidth);
    QFETCH(int, maxHeight);
    p.full_screen = fullScreen;
    p.full_size = fullSize;
    p.down_sample = downSample;
    p.max_width = maxWidth;
    p.max_height = maxHeight;
    const orvQt_layout l = orvQt_display_layout(p, width, height, 1920, 1080);
    QTEST(l.factor, "factor");
    QTEST(l.display_width, "displayWidth");
    QTEST(l.display_height, "displayHeight");
    // The flag must agree with the factor, since a factor of 1 means samples and display pixels
    // are the same grid.
    QCOMPARE(l.down_sampled != 0, l.factor != 1);
}

void TestOutputQt::title()
{
    orvQt_parameters p;
    const orvQt_layout big = orvQt_display_layout(p, 3000, 2000, 1920, 1080);
    QCOMPARE(orvQt_window_title("studio", 3000, 2000, big), std::string("\"studio\" [3000 x 2000] shown at [1500 x 1000]"));
    const orvQt_layout small = orvQt_display_layout(p, 800, 600, 1920, 1080);
    // A null name leaves the quotes out but keeps both spaces after the colon, and an image shown
    // at full size has no "shown at" part.
    QCOMPARE(orvQt_window_title(nullptr, 800, 600, small), std::string("Graphics output:  [800 x 600]"));
}

void TestOutputQt::tone_data()
{
    QTest::addColumn<float>("exposure");
    QTest::addColumn<float>("gamma");
    QTest::addColumn<float>("value");
    QTest::addColumn<int>("byte");
    QTest::newRow("zero") << 1.0f << 2.0f << 0.0f << 0;
    QTest::newRow("negative") << 1.0f << 2.0f << -0.5f << 0;
    // NaN fails ordinary comparisons, so a range check written the wrong way round would let it
    // through to the table index. It has to come out as black.
    QTest::newRow("NaN") << 1.0f << 2.0f << std::nanf("") << 0;
    QTest::newRow("one reaches 1023") << 1.0f << 2.0f << 1.0f << 255;
    // The product with the scale is far beyond the int range, so the value must be limited before
    // it is turned into an index.
    QTest::newRow("huge") << 1.0f << 2.0f << 1e30f << 255;
    QTest::newRow("infinity") << 1.0f << 2.0f << INFINITY << 255;
    // sqrt(256 / 1023) × 255 = 127.56 at an exact table entry.
    QTest::newRow("gamma 2 entry") << 1.0f << 2.0f << 256.0f / 1023.0f << 127;
    // 0.5 × 1023 = 511.5 lies between two entries. Entry 511 gives 127.4 and entry 512 gives
    // 127.6, so the byte is 127 with either one.
    QTest::newRow("gamma 1 midway") << 1.0f << 1.0f << 0.5f << 127;
    QTest::newRow("exposure 2 doubles") << 2.0f << 1.0f << 0.25f << 127;
}

void TestOutputQt::tone()
{
    QFETCH(float, exposure);
    QFETCH(float, gamma);
    QFETCH(float, value);
    orvQt_buffer buffer{};
    buffer.set_tone(exposure, gamma);
    // The scale folds the exposure into the index computation, so a change of exposure alone
    // changes which entry is read, not the table's curve.
    QCOMPARE(buffer.scale, exposure * 1023.0f);
    QTEST(int(buffer.lookup(value)), "byte");
}

void TestOutputQt::installer()
{
    outqt_installer installer;
    QCOMPARE(installer.version(), 0x20005);
    QVERIFY(installer.reserved == nullptr);
    QCOMPARE(installer.parameter_count(), 8);
    // Null is the answer expected for a null request, and the next check wants initialize_object
    // to hand back the very memory it was given.
    QVERIFY(installer.construct_object(nullptr, nullptr) == nullptr);
    int dummy = 0;
    QCOMPARE(installer.initialize_object(nullptr, &dummy), static_cast<void*>(&dummy));

    const char* names[] = {"full_screen", "full_size", "down_sample", "progress_bar",
                           "animation_mode", "animation_end", "max_height", "max_width"};
    // Order matters in this table: position i describes the i-th int of the parameter block, as
    // the loop over the defaults further down confirms.
    const orvInstaller_parameter* table = installer.parameter_table();
    for (int i = 0; i < 8; ++i) {
        QCOMPARE(table[i].name, names[i]);
        QCOMPARE(table[i].type, i < 6 ? 7 : 6);
        QVERIFY(std::strlen(table[i].description) > 0);
    }
    // The entry after the eight real ones has type 0 and closes the table, so the array holds one
    // more entry than parameter_count() reports.
    QCOMPARE(table[8].type, 0);
    QCOMPARE(table[8].name, "");

    // The engine finds each value at its table position within the parameter block.
    Driver driver;
    // The block is read as a plain run of ints from its first member. A member inserted, reordered
    // or given another size would shift the values after it.
    const int* words = &driver->parameters.full_screen;
    const int defaults[] = {0, 0, 1, 1, 0, 0, 0, 0};
    for (int i = 0; i < 8; ++i)
        QCOMPARE(words[i], defaults[i]);
    // The engine writes the parameters right after the driver's base part.
    QCOMPARE(reinterpret_cast<const char*>(&driver->parameters) - reinterpret_cast<const char*>(driver.d),
             ptrdiff_t(sizeof(orvOutput_driver)));
    // Seven ints of 4 bytes come before max_width, the last entry of the table, so its offset of
    // 28 shows there is no padding between them.
    QCOMPARE(reinterpret_cast<const char*>(&driver->parameters.max_width) -
                 reinterpret_cast<const char*>(&driver->parameters),
             ptrdiff_t(7 * 4));
    QCOMPARE(driver->is_open, 0);
}

void TestOutputQt::registration()
{
    TestEngine engine;
    QVERIFY(orv_find_output(engine.scene, "qtgui") == nullptr);
    orv_register_qt_output(engine.scene);
    orvInstaller* program = orv_find_output(engine.scene, "qtgui");
    QVERIFY(dynamic_cast<outqt_installer*>(program));
    QVERIFY(orv_find_output(engine.scene, "glgui") == nullptr);
    // Registering again must not replace the installer: the lookup below has to return the same
    // pointer as before.
    orv_register_qt_output(engine.scene);
    QCOMPARE(orv_find_output(engine.scene, "qtgui"), program);

    // As a module: both names, one installer of its own, and the running application kept.
    QCoreApplication* running = QCoreApplication::instance();
    // Unlike the direct registration, which knows only "qtgui", this puts one new installer under
    // both names and takes "qtgui" over from the earlier one.
    orv_initialize(engine.scene);
    orvInstaller* module = orv_find_output(engine.scene, "glgui");
    QVERIFY(dynamic_cast<outqt_installer*>(module));
    QCOMPARE(orv_find_output(engine.scene, "qtgui"), module);
    QVERIFY(module != program);
    QCOMPARE(QCoreApplication::instance(), running);
    QVERIFY(orvQt_create_application());
    shader_init();
}

// Checks the row order and the channel choice when image and display have the same size.
// Coordinates given to bytePixel are image coordinates; the float image is indexed by hand once to
// pin down the flip itself.
void TestOutputQt::blocksLandUpsideDownInTheBuffer()
{
    TestEngine engine(4);
    Driver driver;
    // The last two arguments are the first channel and the channel count. Samples have four floats
    // here and channels 0 to 2 are shown, so the 9.0 in the blocks must not appear.
    QVERIFY(driver->open(engine.scene, 16, 8, 1.0f, "blocks", 0, 3));
    QVERIFY(driver->display);
    QCOMPARE(driver->down_sampled, 0);
    QCOMPARE(driver->display->width, 16);
    QCOMPARE(driver->display->height, 8);
    QCOMPARE(driver->display->c, 3);

    TestBlock top(0, 0, 16, 2, {1.0f, 0.0f, 0.5f, 9.0f});
    driver->put_block(top.get());
    TestBlock lower(4, 6, 2, 2, {0.0f, 0.25f, 0.0f, 9.0f});
    driver->replace_block(lower.get());

    // Image row 0 is the last buffer row.
    const float* f = driver->display->float_image + (7 * 16 + 3) * 3;
    QCOMPARE(f[0], 1.0f);
    QCOMPARE(f[2], 0.5f);
    const std::uint8_t* b = bytePixel(driver->display, 3, 0);
    QCOMPARE(int(b[0]), 255);
    QCOMPARE(int(b[1]), 0);
    QCOMPARE(int(b[2]), 127);
    // The second block covers columns 4 to 5 and rows 6 to 7. Its green of 0.25 becomes 255 / 4 =
    // 63, and column 6 just outside it stays 0.
    QCOMPARE(int(bytePixel(driver->display, 5, 7)[1]), 255 / 4);
    QCOMPARE(int(bytePixel(driver->display, 6, 7)[1]), 0);
    QCOMPARE(int(bytePixel(driver->display, 3, 3)[0]), 0);
    driver->close(engine.scene);
    QVERIFY(driver->display == nullptr);
    QCOMPARE(driver->is_open, 0);
}

void TestOutputQt::narrowOutputsReadOnlyTheirOwnFloats()
{
    // A one-channel output at the end of a sample: grey from its own float, nothing read past it.
    TestEngine engine(4);
    Driver driver;
    // First channel 3 with a count of 1 picks the last float of each four-float sample. Reading
    // three floats from there would run into the next sample, and past the block's end on the last
    // one.
    driver->open(engine.scene, 8, 8, 1.0f, nullptr, 3, 1);
    TestBlock block(0, 0, 8, 8, {1.0f, 1.0f, 1.0f, 0.25f});
    driver->put_block(block.get());
    const std::uint8_t* b = bytePixel(driver->display, 7, 7);
    QCOMPARE(int(b[0]), 63);
    QCOMPARE(int(b[1]), 63);
    QCOMPARE(int(b[2]), 63);
    // Grey is spread over the three bytes only. The float image keeps the single channel in its
    // first component and leaves the others at 0.
    QCOMPARE(floatPixel(driver->display, 7, 7)[1], 0.0f);
    driver->close(engine.scene);

    // Two channels: red and green, blue 0.
    driver->open(engine.scene, 8, 8, 1.0f, nullptr, 0, 2);
    TestBlock two(0, 0, 8, 8, {1.0f, 0.25f, 1.0f, 1.0f});
    driver->put_block(two.get());
    b = bytePixel(driver->display, 0, 0);
    QCOMPARE(int(b[0]), 255);
    QCOMPARE(int(b[1]), 63);
    QCOMPARE(int(b[2]), 0);
    QCOMPARE(floatPixel(driver->display, 0, 0)[2], 0.0f);
    driver->close(engine.scene);
}

// Without down-sampling a coarse block is a preview in the byte image alone. The float image stays
// at 0, so the preview never mixes with real samples.
void TestOutputQt::coarseBlockFillsBytesOnly()
{
    TestEngine engine(3);
    Driver driver;
    driver->open(engine.scene, 16, 16, 1.0f, nullptr, 0, 3);
    TestBlock coarse(4, 4, 8, 4, {0.0f, 0.0f, 1.0f});
    driver->put_coarse_block(coarse.get());
    QCOMPARE(int(bytePixel(driver->display, 4, 4)[2]), 255);
    // The block spans columns 4 to 11 and rows 4 to 7, so (11, 7) is its last pixel, and the next
    // two checks step just outside it.
    QCOMPARE(int(bytePixel(driver->display, 11, 7)[2]), 255);
    QCOMPARE(int(bytePixel(driver->display, 12, 7)[2]), 0);
    QCOMPARE(int(bytePixel(driver->display, 4, 8)[2]), 0);
    QCOMPARE(floatPixel(driver->display, 4, 4)[2], 0.0f);
    driver->close(engine.scene);
}

// Follows one down-sampled image through its block kinds. A full block adds its weighted samples,
// a replacing block first clears its pixels, and a coarse block is remembered so that the full
// block of the same cell can take its place.
void TestOutputQt::downSampledAddReplaceAndCoarse()
{
    TestEngine engine(3);
    engine.options()->coarse_memory = 1;
    engine.options()->preview_cell_size = 4;
    Driver driver;
    // A limit of 32 on a 64 wide image forces factor 2, so each display pixel gathers 2 × 2
    // samples and each sample counts 1 / 4.
    driver->parameters.max_width = 32;
    driver->open(engine.scene, 64, 64, 1.0f, nullptr, 0, 3);
    QCOMPARE(driver->down_sampled, 1);
    QCOMPARE(driver->factor, 2);
    QCOMPARE(driver->weight, 0.25f);
    QCOMPARE(driver->display->width, 32);
    QCOMPARE(driver->column_map[63], 31);
    // The map goes on past the last image column, 63, so the position just after a block at the
    // right edge can be looked up too.
    QCOMPARE(driver->column_map[64], 32);
    QCOMPARE(driver->column_map[65], 32);

    // Four samples of 0.5 average to 0.5 in one display pixel.
    TestBlock half(0, 0, 4, 4, {0.5f, 0.5f, 0.5f});
    driver->put_block(half.get());
    QCOMPARE(floatPixel(driver->display, 1, 1)[0], 0.5f);
    // The same block again adds a second time, 0.5 + 0.5 = 1.0, which shows that put_block
    // accumulates. The replacing block below must then give 0.25 and not 1.25.
    driver->put_block(half.get());
    QCOMPARE(floatPixel(driver->display, 1, 1)[0], 1.0f);
    TestBlock quarter(0, 0, 4, 4, {0.25f, 0.25f, 0.25f});
    driver->replace_block(quarter.get());
    QCOMPARE(floatPixel(driver->display, 0, 0)[0], 0.25f);
    QCOMPARE(floatPixel(driver->display, 1, 1)[0], 0.25f);
    QCOMPARE(int(bytePixel(driver->display, 1, 1)[0]), 63);

    // A coarse block remembers its value; the full block of its cell replaces it instead of
    // adding to it.
    TestBlock coarse(8, 8, 4, 4, {0.5f, 0.0f, 0.0f}, 3);
    driver->put_coarse_block(coarse.get());
    QCOMPARE(floatPixel(driver->display, 4, 4)[0], 0.5f);
    // Coarse memory holds three floats for each cell, so cell 3 starts at index 9. The index is
    // the one the block carries, not one worked out from its position.
    QCOMPARE(driver->coarse_memory[3 * 3], 0.5f);
    TestBlock fine(8, 8, 4, 4, {1.0f, 0.0f, 0.0f}, 3);
    driver->put_block(fine.get());
    // Plain adding would give 0.5 + 1.0 = 1.5. The remembered 0.5 has to go before the full block
    // counts.
    QCOMPARE(floatPixel(driver->display, 4, 4)[0], 1.0f);
    QCOMPARE(floatPixel(driver->display, 5, 5)[0], 1.0f);

    // A cell index beyond the coarse memory is treated as none.
    TestBlock lost(16, 16, 2, 2, {0.5f, 0.0f, 0.0f}, 1 << 28);
    driver->put_coarse_block(lost.get());
    driver->put_block(lost.get());
    // With no remembered cell both calls simply add: 0.5 + 0.5 = 1.0. An index used unchecked
    // would reach far outside the memory.
    QCOMPARE(floatPixel(driver->display, 8, 8)[0], 1.0f);

    driver->close(engine.scene);
    QVERIFY(driver->column_map == nullptr);
    QVERIFY(driver->coarse_memory == nullptr);
}

// Replacing clears display pixels before it adds, and this shows the cleared range ends with the
// block. The right block is drawn first, so that clearing one column too many for the left one
// would wipe it.
void TestOutputQt::replaceKeepsNeighbouringColumns()
{
    TestEngine engine(3);
    Driver driver;
    driver->parameters.max_width = 8;
    driver->open(engine.scene, 16, 16, 1.0f, nullptr, 0, 3);
    QCOMPARE(driver->factor, 2);
    TestBlock right(4, 0, 4, 4, {0.5f, 0.5f, 0.5f});
    driver->replace_block(right.get());
    TestBlock left(0, 0, 4, 4, {1.0f, 1.0f, 1.0f});
    driver->replace_block(left.get());
    QCOMPARE(floatPixel(driver->display, 1, 0)[0], 1.0f);
    // Samples 4 to 7 land in display columns 2 and 3, and the left block's samples 0 to 3 in
    // columns 0 and 1, so column 2 is the first one that must survive.
    QCOMPARE(floatPixel(driver->display, 2, 0)[0], 0.5f);
    QCOMPARE(floatPixel(driver->display, 3, 1)[0], 0.5f);
    // Odd-sized blocks at the image edge stay inside the display.
    TestBlock edge(13, 13, 3, 3, {0.75f, 0.75f, 0.75f});
    driver->replace_block(edge.get());
    QCOMPARE(floatPixel(driver->display, 7, 7)[0], 0.75f);
    // Display pixel (6, 6) covers samples 12 to 13 both ways, but the block starts at 13. One
    // sample of four gives 0.75 / 4 = 0.1875, while (7, 7) gets all four.
    QCOMPARE(floatPixel(driver->display, 6, 6)[0], 0.1875f);
    driver->close(engine.scene);
}

void TestOutputQt::clearBeforeBlock()
{
    TestEngine engine(3);
    engine.options()->clear_before_block = 1;
    engine.options()->coarse_memory = 1;
    Driver driver;
    driver->parameters.max_width = 8;
    driver->open(engine.scene, 16, 16, 1.0f, nullptr, 0, 3);
    // Coarse memory was asked for, yet it stays off: with the display cleared before each full
    // block there is no preview left for that block to replace.
    QCOMPARE(driver->coarse_memory_on, 0);
    TestBlock first(0, 0, 4, 4, {1.0f, 1.0f, 1.0f});
    driver->put_block(first.get());
    QCOMPARE(floatPixel(driver->display, 0, 0)[0], 1.0f);
    TestBlock second(8, 8, 4, 4, {0.5f, 0.5f, 0.5f});
    driver->put_block(second.get());
    // The first block lies outside the second one, so a 0 here shows that the whole display was
    // cleared and not just the new block's area.
    QCOMPARE(floatPixel(driver->display, 0, 0)[0], 0.0f);
    QCOMPARE(floatPixel(driver->display, 4, 4)[0], 0.5f);
    // Replacing does not clear.
    driver->replace_block(first.get());
    QCOMPARE(floatPixel(driver->display, 4, 4)[0], 0.5f);
    driver->close(engine.scene);
}

void TestOutputQt::toneComesFromOptionsAndArgument()
{
    TestEngine engine(3);
    engine.options()->display_exposure = 2.0f;
    Driver driver;
    driver->open(engine.scene, 8, 8, 2.2f, nullptr, 0, 3);
    QCOMPARE(driver->display->exposure, 2.0f);
    QCOMPARE(driver->display->gamma, 2.2f);
    QCOMPARE(driver->display->scale, 2046.0f);
    driver->close(engine.scene);
}

// A block that sticks out of the image is dropped whole, not clipped: pixels 6 and 7 of the first
// one are inside the 8 × 8 image and still must stay 0.
void TestOutputQt::blocksOutsideTheImageAreIgnored()
{
    TestEngine engine(3);
    Driver driver;
    driver->open(engine.scene, 8, 8, 1.0f, nullptr, 0, 3);
    TestBlock outside(6, 6, 4, 4, {1.0f, 1.0f, 1.0f});
    driver->put_block(outside.get());
    driver->replace_block(outside.get());
    driver->put_coarse_block(outside.get());
    TestBlock negative(-1, 0, 2, 2, {1.0f, 1.0f, 1.0f});
    driver->put_block(negative.get());
    for (int i = 0; i < 8 * 8 * 3; ++i)
        QCOMPARE(int(driver->display->byte_image[i]), 0);
    driver->close(engine.scene);
    // Without an open image nothing is drawn at all.
    TestBlock inside(0, 0, 2, 2, {1.0f, 1.0f, 1.0f});
    driver->put_block(inside.get());
    orvOutput_event event{0, 0};
    // A closed driver has no window to ask, so a poll reports no event.
    QCOMPARE(driver->check_input(&event), 0);
}

void TestOutputQt::stopEvents_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<int>("firstType");
    QTest::newRow("stop") << "Stop" << ORV_EVENT_STOP;
    QTest::newRow("save and stop") << "Save and stop" << ORV_EVENT_SAVE_AND_STOP;
}

// A stop travels from the button through the question box to a request on the scene, and from
// there to the event of the next poll. Answering "Continue" leaves no trace of it.
void TestOutputQt::stopEvents()
{
    QFETCH(QString, answer);
    TestEngine engine(3);
    Driver driver;
    driver->open(engine.scene, 64, 32, 1.0f, "stop", 0, 3);
    orvQt_win* window = driver->display->handle.window;
    QVERIFY(window);
    QCOMPARE(window->button->text(), QString("Stop"));

    orvOutput_event event{0, 0};
    QCOMPARE(driver->check_input(&event), 0);

    QString question;
    // The answer must be arranged before the click, because the click returns only after the
    // question has been answered.
    answerNextQuestion("Continue", &question);
    window->button->click();
    QCOMPARE(question, QString("Warning|Stop rendering now?"));
    QCOMPARE(driver->check_input(&event), 0);
    QCOMPARE(orv_stop_requested(engine.scene), 0);

    answerNextQuestion(answer);
    window->button->click();
    QCOMPARE(orv_stop_requested(engine.scene), 1);
    QCOMPARE(driver->check_input(&event), 1);
    // Only the first poll after the answer carries the chosen kind. Later ones report a plain
    // stop, so "Save and stop" is reported once.
    QTEST(event.type, "firstType");
    for (int i = 0; i < 2; ++i) {
        event = {0, 0};
        QCOMPARE(driver->check_input(&event), 1);
        QCOMPARE(event.type, ORV_EVENT_STOP);
    }
    // Once stopped, the button stops without asking again.
    window->button->click();
    driver->close(engine.scene);
    QVERIFY(driver->display == nullptr);
}

void TestOutputQt::closingWithContinueKeepsTheWindow()
{
    TestEngine engine(3);
    Driver driver;
    driver->open(engine.scene, 32, 32, 1.0f, "close", 0, 3);
    orvQt_win* window = driver->display->handle.window;
    answerNextQuestion("Continue");
    // close() returns false when the window refuses it, which is how "Continue" shows up here.
    QVERIFY(!window->close());
    QVERIFY(window->isVisible());
    orvOutput_event event{0, 0};
    QCOMPARE(driver->check_input(&event), 0);
    QCOMPARE(orv_stop_requested(engine.scene), 0);

    answerNextQuestion("Save and stop");
    QVERIFY(window->close());
    QCOMPARE(driver->check_input(&event), 1);
    QCOMPARE(event.type, ORV_EVENT_SAVE_AND_STOP);
    driver->close(engine.scene);

    // A finished render closes without a question.
    orv_stop_request_clear(engine.scene);
    orv_rendering_done(engine.scene, true);
    driver->open(engine.scene, 32, 32, 1.0f, "done", 0, 3);
    window = driver->display->handle.window;
    QVERIFY(window->close());
    QCOMPARE(driver->check_input(&event), 1);
    QCOMPARE(event.type, ORV_EVENT_STOP);
    driver->close(engine.scene);
}

// In animation mode closing the driver leaves the window and its record in the scene's repository
// for the next frame. The test runs through what allows reuse (same channels, same size) and what
// ends it.
void TestOutputQt::animationReusesTheWindow()
{
    TestEngine engine(3);
    engine.options()->animation_mode = 1;
    Driver first;
    first->open(engine.scene, 40, 20, 1.0f, "frame 1", 0, 3);
    orvQt_buffer* record = first->display;
    orvQt_win* window = record->handle.window;
    TestBlock block(0, 0, 4, 4, {1.0f, 1.0f, 1.0f});
    first->put_block(block.get());
    orv_rendering_done(engine.scene, true);
    orvOutput_event event{0, 0};
    first->check_input(&event);
    QCOMPARE(window->button->text(), QString("Close"));
    first->close(engine.scene);
    QVERIFY(window->isVisible());

    // Takes back the finished state before the next frame opens, which is why the reused window's
    // button reads "Stop" again.
    orv_rendering_done(engine.scene, false);
    Driver second;
    second->open(engine.scene, 40, 20, 1.0f, "frame 2", 0, 3);
    QCOMPARE(second->display, record);
    QCOMPARE(record->handle.window, window);
    QCOMPARE(window->windowTitle(), QString("\"frame 2\" [40 x 20]"));
    QCOMPARE(window->button->text(), QString("Stop"));
    // The reused record is emptied on open. Otherwise the 1.0 of frame 1 would still be there and
    // frame 2 would add to it.
    QCOMPARE(floatPixel(record, 0, 0)[0], 0.0f);

    // Another channel set gets its own window.
    Driver other;
    other->open(engine.scene, 40, 20, 1.0f, "alpha", 3, 1);
    QVERIFY(other->display != record);
    other->close(engine.scene);

    // A frame of another size cannot reuse the record.
    second->close(engine.scene);
    Driver bigger;
    bigger->open(engine.scene, 80, 20, 1.0f, "frame 3", 0, 3);
    QCOMPARE(bigger->display->width, 80);
    // Columns 60 to 79 exist only in the new size. With the 40 wide record still in use, this
    // block would be written outside its images.
    TestBlock wide(60, 0, 20, 4, {1.0f, 1.0f, 1.0f});
    bigger->put_block(wide.get());

    engine.options()->animation_end = 1;
    bigger->close(engine.scene);
    // The key ends in the first channel and the channel count, here 0 and 3, which is also why the
    // alpha output above had a window of its own.
    orvRepository* repository = orv_repository_open(engine.scene, "output_qt_window_0_3");
    QVERIFY(orv_repository_get_pointer(repository) == nullptr);

    // After the end frame a new window opens.
    engine.options()->animation_end = 0;
    Driver fresh;
    fresh->open(engine.scene, 40, 20, 1.0f, "again", 0, 3);
    QVERIFY(fresh->display->handle.window);
    // The driver's own parameter ends the animation just as the scene option does, and it is read
    // at close, so setting it after open is early enough.
    fresh->parameters.animation_end = 1;
    fresh->close(engine.scene);
    QVERIFY(fresh->display == nullptr);
    QVERIFY(orv_repository_get_pointer(repository) == nullptr);
}

// Plain arrows change the exposure and Shift turns them to gamma. A change recomputes the bytes
// from the stored floats, so no block has to be drawn again.
void TestOutputQt::arrowKeysChangeExposureAndGamma()
{
    TestEngine engine(3);
    Driver driver;
    driver->open(engine.scene, 8, 8, 1.0f, nullptr, 0, 3);
    orvQt_buffer* buffer = driver->display;
    orvQt_win* window = buffer->handle.window;
    QCOMPARE(buffer->exposure, 1.0f);
    QCOMPARE(buffer->gamma, 1.0f);
    TestBlock block(0, 0, 8, 8, {0.25f, 0.25f, 0.25f});
    driver->put_block(block.get());
    QCOMPARE(int(bytePixel(buffer, 0, 0)[0]), 63);

    QTest::keyClick(window, Qt::Key_Up);
    QTest::keyClick(window, Qt::Key_Up);
    // Each Up multiplies in double by the float nearest to 1.1 and rounds back to float. Two steps
    // are therefore computed one by one; a single product with 1.21 could differ in the last bit
    // and fail the exact comparison.
    const float once = static_cast<float>(1.0 * 1.100000023841858);
    QCOMPARE(buffer->exposure, static_cast<float>(static_cast<double>(once) * 1.100000023841858));
    QTest::keyClick(window, Qt::Key_Right);
    QTest::keyClick(window, Qt::Key_Left);
    QCOMPARE(buffer->scale, buffer->exposure * 1023.0f);
    const float exposure = buffer->exposure;
    QCOMPARE(int(bytePixel(buffer, 0, 0)[0]), int(buffer->lookup(0.25f)));
    QVERIFY(bytePixel(buffer, 0, 0)[0] > 63);

    QTest::keyClick(window, Qt::Key_Down, Qt::ShiftModifier);
    QCOMPARE(buffer->gamma, 0.5f);
    QCOMPARE(buffer->exposure, exposure);
    QTest::keyClick(window, Qt::Key_Right, Qt::ShiftModifier);
    QCOMPARE(buffer->gamma, 1.0f);
    QTest::keyClick(window, Qt::Key_Down);
    QCOMPARE(buffer->exposure, exposure * 0.5f);
    // A key that is not an arrow must leave the tone as it was.
    QTest::keyClick(window, Qt::Key_A);
    QCOMPARE(buffer->exposure, exposure * 0.5f);
    driver->close(engine.scene);
}

void TestOutputQt::timeText_data()
{
    QTest::addColumn<double>("seconds");
    QTest::addColumn<QString>("text");
    // The form is chosen from the unrounded value: 59.96 is below 60 and stays in seconds,
    // although one decimal turns it into 60.0.
    QTest::newRow("under a minute") << 59.96 << "60.0 secs";
    QTest::newRow("zero") << 0.0 << "0.0 secs";
    QTest::newRow("minutes") << 150.0 << " 2:30";
    // 3725 = 1 × 3600 + 2 × 60 + 5. The leading number is padded to two places with a space, the
    // ones after it with a zero.
    QTest::newRow("hours") << 3725.0 << " 1:02:05";
    QTest::newRow("ten hours") << 36000.0 << "10:00:00";
}

void TestOutputQt::timeText()
{
    QFETCH(double, seconds);
    QTEST(orvQt_time_text(seconds), "text");
}

void TestOutputQt::statusLine_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<qulonglong>("memory");
    QTest::addColumn<int>("threads");
    QTest::addColumn<double>("time");
    QTest::addColumn<double>("remaining");
    QTest::addColumn<QString>("line");
    const qulonglong mib = 1 << 20;
    // Before the engine has a rate it gives no estimate, and the line gives no time: the time
    // since the scene was made would read as the time still to go.
    QTest::newRow("9 MiB in KB, no rate yet") << "Rendering" << 9 * mib << 1 << 0.0 << -1.0
                                              << "Rendering 40% (9216 KB, 1 core)";
    // From 10 MiB on the unit is MB, and the 5 extra bytes are dropped. One row earlier 9 × 1024 =
    // 9216 is still given in KB.
    QTest::newRow("10 MiB in MB, estimate") << "Rendering" << 10 * mib + 5 << 2 << 0.0 << 19.5
                                            << "Rendering 40% (10 MB, 2 cores, 19.5 secs left)";
    // 559 = 9 × 60 + 19. The padding space that the time text puts before a single digit is left
    // out of an estimate.
    QTest::newRow("long estimate") << "Rendering" << 10 * mib << 8 << 0.0 << 559.0
                                   << "Rendering 40% (10 MB, 8 cores, 9:19 left)";
    // A time above 0 is shown instead of the estimate and keeps its padding, hence the two spaces.
    // The percentage goes only with the text "Rendering".
    QTest::newRow("engine time wins") << "Photons" << 1024 * mib << 8 << 150.0 << 30.0
                                      << "Photons (1024 MB, 8 cores,  2:30)";
    // The mode text may hold percent signs and digits. It has to be inserted as it is, not taken
    // for a placeholder that a later argument fills in.
    QTest::newRow("percent in text") << "100% %2" << qulonglong(2048) << 0 << 0.0 << -1.0
                                     << "100% %2 (2 KB, 0 core)";
}

void TestOutputQt::statusLine()
{
    QFETCH(QString, mode);
    QFETCH(qulonglong, memory);
    QFETCH(int, threads);
    QFETCH(double, time);
    QFETCH(double, remaining);
    orvStatus_info status{};
    // Copies at most one byte less than the field holds. The struct starts as zeros, so the text
    // stays terminated even when it is cut.
    std::strncpy(status.text, mode.toUtf8().constData(), sizeof status.text - 1);
    status.memory = memory;
    status.threads = threads;
    status.time = time;
    // What the old line showed: the time since the scene was made.
    status.elapsed = 559.0;
    status.remaining = remaining;
    QTEST(orvQt_status_line(status, 40), "line");
}

// The bar follows the progress at each update, while the label is rewritten only when its text
// would have a reason to change. Overwriting the label with "untouched" makes a rewrite visible.
void TestOutputQt::progressLabel()
{
    TestEngine engine(3);
    Driver driver;
    driver->open(engine.scene, 16, 16, 1.0f, "progress", 0, 3);
    orvQt_win* window = driver->display->handle.window;
    orv_mode_set(engine.scene, "Rendering");
    orv_progress_set(engine.scene, 0.4f);
    window->updateProgress();
    QCOMPARE(window->progress->value(), 40);
    QVERIFY(window->label->text().startsWith("Rendering 40% ("));

    // Nothing changed: the label is left alone.
    window->label->setText("untouched");
    window->updateProgress();
    QCOMPARE(window->label->text(), QString("untouched"));
    // "Rendering" shows every new percentage.
    orv_progress_set(engine.scene, 0.5f);
    window->updateProgress();
    QVERIFY(window->label->text().startsWith("Rendering 50% ("));
    orv_mode_set(engine.scene, "Photons");
    orv_progress_set(engine.scene, 0.6f);
    window->updateProgress();
    QVERIFY(window->label->text().startsWith("Photons ("));
    // Another text stays until it changes, whatever the progress.
    window->label->setText("untouched");
    orv_progress_set(engine.scene, 0.7f);
    window->updateProgress();
    QCOMPARE(window->progress->value(), 70);
    QCOMPARE(window->label->text(), QString("untouched"));

    // The end shows the render's own time, even when the last poll already showed 100%.
    orv_mode_set(engine.scene, "Rendering");
    orv_progress_set(engine.scene, 1.0f);
    window->updateProgress();
    QCOMPARE(window->progress->value(), 100);
    // The time is set before the render is marked done, so it is there when the next poll writes
    // the final label.
    orv_set_render_time(engine.scene, 21.0);
    orv_rendering_done(engine.scene, true);
    orvOutput_event event{0, 0};
    // A finished render is not a stop: the poll refreshes the window and still reports no event
    // until the user closes it.
    QCOMPARE(driver->check_input(&event), 0);
    QCOMPARE(window->button->text(), QString("Close"));
    QCOMPARE(window->progress->value(), 100);
    QVERIFY2(window->label->text().endsWith(", 21.0 secs)"), qPrintable(window->label->text()));
    orv_progress_set(engine.scene, 0.1f);
    window->updateProgress();
    // After the end the bar stays full, so a late progress value cannot move it back.
    QCOMPARE(window->progress->value(), 100);
    // "Close" ends the render without a question.
    window->button->click();
    QCOMPARE(driver->check_input(&event), 1);
    QCOMPARE(event.type, ORV_EVENT_STOP);
    driver->close(engine.scene);
}

// Without an existing context the colour passes through unchanged, and asking for it must not
// create one as a side effect.
void TestOutputQt::noHubIsCreated()
{
    std::uint8_t out[3] = {0, 0, 0};
    orvQt_display_color(10, 20, 30, out);
    QCOMPARE(int(out[0]), 10);
    QCOMPARE(int(out[1]), 20);
    QCOMPARE(int(out[2]), 30);
    QVERIFY(PContext::existingInstance() == nullptr);
}

// Builds the application object before the slots run. The windows need it, and the registration
// test checks that loading the module keeps it.
QTEST_MAIN(TestOutputQt)
#include "test_output_qt.moc"
