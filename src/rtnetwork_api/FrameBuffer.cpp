// Bands are written in place into the back image; a complete frame swaps by index.
#include "rtnetwork_api/FrameBuffer.h"
#include "rtnetwork_api/RTSlave.h"
#include "rtnetwork_api/RTSlaveManager.h"

#include <algorithm>
#include <cstring>

// Gathers horizontal bands of 8-bit RGB rows until the whole image is covered, then publishes it
// and signals the listeners. setSize has to come first, since addBand refuses data while width or
// height is zero. One flag per row is the only record of progress, so clearRows forgets the rows
// received but leaves their pixels. A pointer obtained from front() should not be kept across
// setSize, which refills or reallocates the storage.
FrameBuffer::FrameBuffer(RTSlaveManager* slaveManager, QObject* parent) : QObject(parent), manager(slaveManager) {}

void FrameBuffer::setSize(quint32 width, quint32 height)
{
    w = width;
    h = height;
    frontIndex = -1;
    const std::size_t bytes = std::size_t(w) * h * 3;
    imageA.assign(bytes, 0);
    // The second image gets its memory here, so setDoubleBuffered must be called before setSize to
    // take effect.
    imageB.assign(doubleBuffered ? bytes : 0, 0);
    rowFlags.assign(h, 0);
}

void FrameBuffer::clearRows()
{
    std::fill(rowFlags.begin(), rowFlags.end(), 0);
}

const unsigned char* FrameBuffer::front() const
{
    if (frontIndex < 0)
        return nullptr;
    return frontIndex == 0 ? imageA.data() : imageB.data();
}

bool FrameBuffer::addBand(const unsigned char* pixels, qint64 length, quint32, qint32 bandWidth, qint32 firstRow,
                          qint32 endRow)
{
    // Slaves send only bands of the image's width inside its rows; anything else would
    // write outside the images or mark rows that were never drawn.
    if (w == 0 || h == 0 || !pixels || length < 0 || bandWidth != qint32(w) || firstRow < 0 ||
        firstRow >= endRow || quint32(endRow) > h)
        return false;
    const qint64 rows = endRow - firstRow;
    const qint64 full = rows * bandWidth * 3;
    const qint64 columns = (qint64(bandWidth) + 3) / 4;
    // Rounded up both ways: 8 rows of 10 pixels need 2 x 3 samples, 18 bytes instead of 240.
    const qint64 quarter = ((rows + 3) / 4) * columns * 3;
    if (length < quarter)
        return false;

    int target = 0;
    if (doubleBuffered)
        target = frontIndex == 0 ? 1 : 0;
    unsigned char* image = target == 0 ? imageA.data() : imageB.data();
    unsigned char* band = image + std::size_t(firstRow) * w * 3;
    if (length >= full) {
        std::memcpy(band, pixels, std::size_t(full));
    } else {
        // Each sample fills a 4 x 4 block. In that example pixel 9 of row 5 takes sample 2 of
        // source row 1, at byte 15.
        for (qint64 k = 0; k < rows; ++k) {
            const unsigned char* source = pixels + (k / 4) * columns * 3;
            unsigned char* row = band + std::size_t(k) * w * 3;
            for (qint64 i = 0; i < bandWidth; ++i)
                std::memcpy(row + i * 3, source + (i / 4) * 3, 3);
        }
    }
    std::fill(rowFlags.begin() + firstRow, rowFlags.begin() + endRow, 1);

    // The marks go over the pixels just written and are redrawn with each band, because a later
    // band may cover them.
    if (showRegions && manager) {
        const qint64 marks = qint64(bandWidth * 0.2);
        for (RTSlave* slave : manager->slaves()) {
            if (slave->yMin < 0 || quint32(slave->yMin) >= h)
                continue;
            unsigned char* row = image + std::size_t(slave->yMin) * w * 3;
            for (qint64 i = 0; i < marks; ++i) {
                row[i * 3] = 255;
                row[i * 3 + 1] = 80;
                row[i * 3 + 2] = 60;
            }
        }
    }

    if (std::all_of(rowFlags.begin(), rowFlags.end(), [](unsigned char f) { return f != 0; })) {
        // The index changes before the signal, so a listener that calls front() already gets the
        // new frame.
        frontIndex = target;
        clearRows();
        emit newCompleteFrame();
    }
    return true;
}
