// Assembly of the slaves' bands: complete frames swap, quarter-resolution bands expand by
// blocks, region marks, and bands that do not fit the image are dropped without touching it.
#include <QtTest>

#include <vector>

#include "rtnetwork_api/FrameBuffer.h"

namespace {

std::vector<unsigned char> band(int width, int rows, unsigned char value)
{
    return std::vector<unsigned char>(std::size_t(width) * rows * 3, value);
}

} // namespace

class TestRTFrameBuffer : public QObject {
    Q_OBJECT
private slots:
    void twoBandsCompleteAndSwap()
    {
        FrameBuffer fb;
        fb.setSize(640, 480);
        QSignalSpy complete(&fb, &FrameBuffer::newCompleteFrame);
        QCOMPARE(fb.front(), nullptr);
        const auto top = band(640, 240, 10), bottom = band(640, 240, 20);
        QVERIFY(fb.addBand(top.data(), qint64(top.size()), 1, 640, 0, 240));
        QCOMPARE(complete.count(), 0);
        QCOMPARE(fb.front(), nullptr);
        QVERIFY(fb.addBand(bottom.data(), qint64(bottom.size()), 1, 640, 240, 480));
        QCOMPARE(complete.count(), 1);
        const unsigned char* first = fb.front();
        QVERIFY(first);
        QCOMPARE(first[0], 10);
        QCOMPARE(first[std::size_t(479) * 640 * 3 + 5], 20);
        // The next band fills the other image: the front frame stays as it was.
        const auto again = band(640, 240, 99);
        QVERIFY(fb.addBand(again.data(), qint64(again.size()), 2, 640, 0, 240));
        QCOMPARE(fb.front(), first);
        QCOMPARE(first[0], 10);
        // A band for rows already there only rewrites them.
        QVERIFY(fb.addBand(again.data(), qint64(again.size()), 2, 640, 0, 240));
        QCOMPARE(complete.count(), 1);
        QVERIFY(fb.addBand(again.data(), qint64(again.size()), 2, 640, 240, 480));
        QCOMPARE(complete.count(), 2);
        QVERIFY(fb.front() != first);
        QCOMPARE(fb.front()[0], 99);
    }

    void forgottenRowsDoNotComplete()
    {
        FrameBuffer fb;
        fb.setSize(4, 4);
        QSignalSpy complete(&fb, &FrameBuffer::newCompleteFrame);
        const auto half = band(4, 2, 1);
        QVERIFY(fb.addBand(half.data(), qint64(half.size()), 1, 4, 0, 2));
        fb.clearRows();
        QVERIFY(fb.addBand(half.data(), qint64(half.size()), 1, 4, 2, 4));
        QCOMPARE(complete.count(), 0);
    }

    void quarterBandExpandsByBlocks()
    {
        FrameBuffer fb;
        fb.setSize(10, 6);
        // 3 x 2 pixels of 18 bytes: pixel p has red p.
        std::vector<unsigned char> data(18);
        for (int p = 0; p < 6; ++p) {
            data[p * 3] = static_cast<unsigned char>(p);
            data[p * 3 + 1] = 100;
            data[p * 3 + 2] = 200;
        }
        QVERIFY(fb.addBand(data.data(), 18, 1, 10, 0, 6));
        const unsigned char* image = fb.front();
        QVERIFY(image);
        for (int row = 0; row < 6; ++row)
            for (int col = 0; col < 10; ++col) {
                const unsigned char* px = image + (std::size_t(row) * 10 + col) * 3;
                QCOMPARE(int(px[0]), 3 * (row / 4) + col / 4);
                QCOMPARE(int(px[1]), 100);
                QCOMPARE(int(px[2]), 200);
            }
        // Row 5, column 9 comes from data pixel 5.
        QCOMPARE(int(image[(5 * 10 + 9) * 3]), 5);
    }

    void malformedBandsAreDropped_data()
    {
        QTest::addColumn<qint64>("length");
        QTest::addColumn<qint32>("width");
        QTest::addColumn<qint32>("first");
        QTest::addColumn<qint32>("end");
        // The image is 8 x 8; a full band of 2 rows is 48 bytes, its quarter form 6.
        QTest::newRow("rows below the image") << qint64(48) << 8 << -2 << 0;
        QTest::newRow("rows past the image") << qint64(48) << 8 << 7 << 9;
        QTest::newRow("end before first") << qint64(48) << 8 << 4 << 2;
        QTest::newRow("empty band") << qint64(0) << 8 << 3 << 3;
        QTest::newRow("narrower band") << qint64(12) << 2 << 0 << 2;
        QTest::newRow("wider band") << qint64(96) << 16 << 0 << 2;
        QTest::newRow("negative width") << qint64(48) << -8 << 0 << 2;
        QTest::newRow("less than a quarter band") << qint64(5) << 8 << 0 << 2;
        QTest::newRow("negative length") << qint64(-1) << 8 << 0 << 2;
        QTest::newRow("huge end row") << qint64(48) << 8 << 0 << 0x7fffffff;
    }
    void malformedBandsAreDropped()
    {
        QFETCH(qint64, length);
        QFETCH(qint32, width);
        QFETCH(qint32, first);
        QFETCH(qint32, end);
        FrameBuffer fb;
        fb.setSize(8, 8);
        QSignalSpy complete(&fb, &FrameBuffer::newCompleteFrame);
        // Enough bytes behind the pointer whatever the band claims: a read past them would
        // be the fault, and the sanitizer build sees it.
        const auto bytes = band(8, 8, 50);
        QVERIFY(!fb.addBand(bytes.data(), length, 1, width, first, end));
        // The rest of the image alone completes nothing that the bad band marked.
        const auto all = band(8, 6, 7);
        QVERIFY(fb.addBand(all.data(), qint64(all.size()), 1, 8, 0, 6));
        QCOMPARE(complete.count(), 0);
    }
};

QTEST_MAIN(TestRTFrameBuffer)
#include "test_rt_frame_buffer.moc"
