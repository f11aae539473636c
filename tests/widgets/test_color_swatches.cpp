// The swatch grid: its stored bytes, stored data it must not trust, drag previews that leave
// nothing behind, and clicks beside the grid.
#include "color_test_settings.h"

#include "widgets/PColorDialog.h"
#include "widgets/PColorSwatchLibrary.h"

#include <QDataStream>
#include <QDropEvent>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>

namespace {

// The setting the grid reads when it is built and writes when it is stored. Tests plant bytes here
// before building a grid, or read it afterwards.
const QString key = QStringLiteral("colordialog/swatches");

// Builds the stored form: a 4-byte count, then three 8-byte numbers for each cell, so a whole grid
// is 4 + 50 * 24 = 1204 bytes. The count and the number of cells written are separate arguments,
// so the two can be made to disagree.
QByteArray storedGrid(qint32 count, int cells, const PColor &colour)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    pinColorStream(stream);
    stream << count;
    for (int i = 0; i < cells; ++i)
        stream << colour.x << colour.y << colour.z;
    return bytes;
}

// White is compared exactly, which works because an untouched cell equals the same conversion of
// Qt::white. Most tests use the count to show that no cell but the intended ones has changed.
int whiteCells(const PColorSwatchLibrary &grid)
{
    int white = 0;
    for (int i = 0; i < PColorSwatchLibrary::rows; ++i)
        for (int j = 0; j < PColorSwatchLibrary::columns; ++j)
            white += grid.cell(i, j) == PColor::fromQColor(Qt::white) ? 1 : 0;
    return white;
}

QPoint centreOf(const PColorSwatchLibrary &grid, int row, int column)
{
    return grid.cellRect(row, column).center();
}

// The event borrows the mime data, so the caller must keep it alive for the call. The optional
// flag returns the grid's answer, which Qt keeps in the event.
void moveOver(QWidget *target, QMimeData *data, QPoint position, bool *accepted = nullptr)
{
    QDragMoveEvent move(position, Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &move);
    if (accepted)
        *accepted = move.isAccepted();
}

} // namespace

// The tests share one temporary folder for settings, and init runs before each test and data row.
// They count on starting without stored swatches: dropIsStored expects 50 white cells, and the
// drag test expects the key to be absent.
class TestColorSwatches : public QObject
{
    Q_OBJECT
    QTemporaryDir settingsFolder;

private slots:
    void init() { isolateColorSettings(settingsFolder, "test_color_swatches"); }

    void dropIsStored()
    {
        PColorSwatchLibrary grid;
        // 211 by 106 is 10 * 21 + 1 by 5 * 21 + 1, so the cells are 21 pixels wide and high and
        // fill the widget without margins.
        grid.resize(211, 106);
        QCOMPARE(whiteCells(grid), 50);
        QMimeData data;
        data.setColorData(QColor(255, 0, 0));
        const QPoint target = centreOf(grid, 1, 2);
        // Events go in the order Qt sends them in a real drag: enter, move, drop. The position is
        // the same each time, so the previewed cell is also the one the drop fills.
        QDragEnterEvent enter(target, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&grid, &enter);
        QVERIFY(enter.isAccepted());
        moveOver(&grid, &data, target);
        QDropEvent drop(QPointF(target), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&grid, &drop);

        QVERIFY(grid.cell(1, 2) == PColor::fromRGB(1, 0, 0));
        QCOMPARE(whiteCells(grid), 49);
        // Read while the grid still exists: a drop is stored at once and does not wait for the
        // grid to be closed.
        const QByteArray stored = QSettings().value(key).toByteArray();
        QCOMPARE(stored.size(), 4 + 50 * 24);
        // The tail is taken from the stored bytes themselves, so this compares just the first
        // four, the count of 50. The cells are checked by reading them back below.
        QCOMPARE(stored, storedGrid(50, 0, PColor()).left(4) + stored.mid(4));
        // A new grid reads back what the first wrote.
        PColorSwatchLibrary again;
        QVERIFY(again.cell(1, 2) == PColor::fromRGB(1, 0, 0));
        QCOMPARE(whiteCells(again), 49);
    }

    void droppedKinds_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QByteArray>("payload");
        const PColor green = PColor::fromRGB(0, 1, 0);
        // Both formats start from the same green. The first payload also carries the name "Green",
        // which must not disturb the reading of the colour. The second is the grid's own format
        // for dragging one cell onto another.
        QTest::newRow("library colour, name ignored") << "prismel/pcolor" << colorPayload(green, "Green");
        QTest::newRow("another cell") << "PColorSwatchLibrary-internal" << colorBytes(green);
    }
    void droppedKinds()
    {
        QFETCH(QString, format);
        QFETCH(QByteArray, payload);
        PColorSwatchLibrary grid;
        grid.resize(211, 106);
        QMimeData data;
        data.setData(format, payload);
        // The last cell of the last row, so a row and column mix-up or a wrong limit would show.
        const QPoint target = centreOf(grid, 4, 9);
        QDragEnterEvent enter(target, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&grid, &enter);
        QVERIFY(enter.isAccepted());
        moveOver(&grid, &data, target);
        QDropEvent drop(QPointF(target), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&grid, &drop);
        QVERIFY(grid.cell(4, 9) == PColor::fromRGB(0, 1, 0));
        QCOMPARE(whiteCells(grid), 49);
    }

    void otherDataIsRefused()
    {
        PColorSwatchLibrary grid;
        grid.resize(211, 106);
        QMimeData data;
        // The text spells a colour, but plain text is not among the formats the grid takes. Both
        // the enter and the move have to be refused.
        data.setText(QStringLiteral("#ff0000"));
        QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&grid, &enter);
        QVERIFY(!enter.isAccepted());
        // Starts as true, so the false checked below can only have come from the event.
        bool accepted = true;
        moveOver(&grid, &data, QPoint(20, 20), &accepted);
        QVERIFY(!accepted);
        QCOMPARE(whiteCells(grid), 50);
    }

    void storedData_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<int>("red");
        const PColor red = PColor::fromRGB(1, 0, 0);
        QTest::newRow("whole") << storedGrid(50, 50, red) << 50;
        // The forty cells are sound, yet none is used: a count other than 50 rejects the data as a
        // whole. A short tail behind the right count, as in the row with three cells, keeps what
        // could be read.
        QTest::newRow("count of 40") << storedGrid(40, 40, red) << 0;
        QTest::newRow("negative count") << storedGrid(-50, 50, red) << 0;
        QTest::newRow("three cells") << storedGrid(50, 3, red) << 3;
        // Half a cell after two whole ones: the third stays white, not half read.
        QTest::newRow("cut inside a cell") << storedGrid(50, 3, red).left(4 + 2 * 24 + 12) << 2;
        // Two bytes cannot fill the 4-byte count, so the grid stays white.
        QTest::newRow("cut inside the count") << QByteArray::fromHex("0000") << 0;
    }
    void storedData()
    {
        QFETCH(QByteArray, stored);
        QFETCH(int, red);
        // Planted before the grid is built, since the constructor is where it is read.
        QSettings().setValue(key, stored);
        PColorSwatchLibrary grid;
        int found = 0;
        for (int i = 0; i < PColorSwatchLibrary::rows; ++i)
            for (int j = 0; j < PColorSwatchLibrary::columns; ++j)
                found += grid.cell(i, j) == PColor::fromRGB(1, 0, 0) ? 1 : 0;
        QCOMPARE(found, red);
        // The rest must be pure white. Counting the red cells alone would miss a third cell made
        // from half-read numbers, which is neither red nor white.
        QCOMPARE(whiteCells(grid), 50 - red);
    }

    void leavingADragRestoresEveryCell()
    {
        {
            // The grid lives in an inner block so that its destructor has run, and stored the
            // cells, before the check after the block.
            PColorSwatchLibrary grid;
            grid.resize(211, 106);
            QMimeData data;
            data.setColorData(QColor(0, 0, 255));
            QDragEnterEvent enter(centreOf(grid, 0, 0), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(&grid, &enter);
            for (int column = 0; column < 10; ++column) {
                // column % 5 walks down the diagonal twice: (0, 0), (1, 1) up to (4, 4), then (0,
                // 5) up to (4, 9). A count of 49 after each step means the new cell is previewed
                // and the former one has its colour back.
                moveOver(&grid, &data, centreOf(grid, column % 5, column));
                QCOMPARE(whiteCells(grid), 49);
            }
            // Moving off the widget gives the preview back too.
            bool accepted = true;
            moveOver(&grid, &data, QPoint(-10, 500), &accepted);
            QVERIFY(!accepted);
            QCOMPARE(whiteCells(grid), 50);
            moveOver(&grid, &data, centreOf(grid, 3, 3));
            QCOMPARE(whiteCells(grid), 49);
            QDragLeaveEvent leave;
            QCoreApplication::sendEvent(&grid, &leave);
            QCOMPARE(whiteCells(grid), 50);
            // Previews change what the cells show, but nothing may reach the settings before a
            // drop or the closing of the grid.
            QVERIFY(!QSettings().contains(key));
        }
        // Closing the grid stores it as it is: all white.
        QCOMPARE(QSettings().value(key).toByteArray(), storedGrid(50, 50, PColor::fromQColor(Qt::white)));
    }

    void clicksPickCells_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QPoint>("position");
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("column");
        // Cells of 20 pixels; a wide grid has margins left and right (offset 30), a tall one
        // above and below (offset 25).
        const QSize wide(261, 101), tall(201, 151);
        QTest::newRow("inside") << wide << QPoint(30 + 3 * 20 + 10, 2 * 20 + 10) << 2 << 3;
        // A click in a margin goes to the nearest cell: x = 5 is left of 30 and becomes column 0,
        // and in the next row x = 255 is right of 230 and becomes column 9. The row is still taken
        // from y.
        QTest::newRow("left margin") << wide << QPoint(5, 2 * 20 + 10) << 2 << 0;
        QTest::newRow("right margin") << wide << QPoint(255, 1 * 20 + 10) << 1 << 9;
        QTest::newRow("above") << tall << QPoint(4 * 20 + 5, 3) << 0 << 4;
        QTest::newRow("below") << tall << QPoint(4 * 20 + 5, 148) << 4 << 4;
        QTest::newRow("corner") << tall << QPoint(0, 0) << 0 << 0;
    }
    void clicksPickCells()
    {
        QFETCH(QSize, size);
        QFETCH(QPoint, position);
        QFETCH(int, row);
        QFETCH(int, column);
        QByteArray stored = storedGrid(50, 0, PColor());
        // Append keeps the count already in the array and writes the cells behind it. The new
        // stream needs the same pinned format as the one that wrote the count.
        QDataStream stream(&stored, QIODevice::Append);
        pinColorStream(stream);
        for (int i = 0; i < 50; ++i) {
            // Red rises and blue falls with the index, so the fifty colours differ and a
            // neighbouring cell cannot pass for the right one.
            const PColor c = PColor::fromRGB(i / 49.0f, 0.5f, 1.0f - i / 49.0f);
            stream << c.x << c.y << c.z;
        }
        QSettings().setValue(key, stored);
        PColorSwatchLibrary grid;
        grid.resize(size);
        grid.show();
        // The rectangle begins 2 pixels inside the cell's corner: 30 + 2 and 0 + 2 for the wide
        // grid, 0 + 2 and 25 + 2 for the tall one.
        QCOMPARE(grid.cellRect(0, 0).topLeft(), size == QSize(261, 101) ? QPoint(32, 2) : QPoint(2, 27));
        QSignalSpy picked(&grid, &PColorSwatchLibrary::colorChanged);
        QSignalSpy doubled(&grid, &PColorSwatchLibrary::doubleClick);
        // QTest reads (0, 0) as the centre: send the click itself.
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(position), grid.mapToGlobal(QPointF(position)),
                          Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(position), grid.mapToGlobal(QPointF(position)),
                            Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&grid, &press);
        QCoreApplication::sendEvent(&grid, &release);
        QCOMPARE(picked.count(), 1);
        // Cells are stored row by row, so row 2, column 3 is index 23. The colour is rebuilt with
        // the same expression as above, which allows an exact comparison.
        const int index = row * 10 + column;
        QVERIFY(picked.at(0).at(0).value<PColor>() == PColor::fromRGB(index / 49.0f, 0.5f, 1.0f - index / 49.0f));
        QMouseEvent twice(QEvent::MouseButtonDblClick, QPointF(position), grid.mapToGlobal(QPointF(position)),
                          Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&grid, &twice);
        QCOMPARE(doubled.count(), 1);
        QVERIFY(doubled.at(0).at(0).value<PColor>() == grid.cell(row, column));
        // A right click picks nothing.
        const int before = int(picked.count());
        QTest::mouseClick(&grid, Qt::RightButton, {}, grid.cellRect(row, column).center());
        QCOMPARE(picked.count(), before);
    }
};

QTEST_MAIN(TestColorSwatches)
#include "test_color_swatches.moc"
