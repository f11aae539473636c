// The network frame buffer: the slaves' bands assembled into one 8-bit RGB image, with a
// second image so that the view always reads a complete frame while the next one fills.
#pragma once

#include <QObject>

#include <vector>

class RTSlaveManager;

class FrameBuffer : public QObject {
    Q_OBJECT
public:
    explicit FrameBuffer(RTSlaveManager* manager = nullptr, QObject* parent = nullptr);

    void setSize(quint32 width, quint32 height);
    void clearRows();
    // Bands that do not fit the image, or whose data is neither the full band nor its
    // quarter-resolution form, are dropped; true when the band was written.
    bool addBand(const unsigned char* pixels, qint64 length, quint32 frames, qint32 bandWidth, qint32 firstRow,
                 qint32 endRow);
    // The last complete frame (rows in the order the bands number them), or null.
    const unsigned char* front() const;
    void setShowRegions(bool on) { showRegions = on; }
    void setDoubleBuffered(bool on) { doubleBuffered = on; }
    quint32 width() const { return w; }
    quint32 height() const { return h; }

signals:
    void newCompleteFrame();

private:
    RTSlaveManager* manager;
    quint32 w = 0, h = 0;
    std::vector<unsigned char> imageA, imageB;
    std::vector<unsigned char> rowFlags;
    int frontIndex = -1;   // -1 none, 0 image A, 1 image B
    bool doubleBuffered = true;
    bool showRegions = false;
};
