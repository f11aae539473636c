// The colour dialog's eye dropper: a small magnifier that follows the pointer over a picture
// of the whole desktop and reports the colour under it; a click takes it, Escape gives up.
#pragma once

#include "PColor.h"

#include <QDialog>
#include <QPixmap>
#include <QTimer>

class PEyeDropper : public QDialog
{
    Q_OBJECT
public:
    explicit PEyeDropper(QWidget *parent = nullptr);
    ~PEyeDropper() override;

    // Desktop pixels per desktop coordinate; the main window sets it once from the hub.
    static void setGrabScale(float scale);
    static float grabScale();
    // Whether this platform lets the program read the screen at all.
    static bool grabAvailable();

    // The colour the dropper would report at this desktop position (Ctrl: the 3 x 3 mean).
    QColor sample(QPoint position, bool mean) const;

signals:
    void colorSelected(const PColor &colour);

protected slots:
    void timerEvent();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    void updateMagnifier(int x, int y);
    QColor pixelAt(double x, double y) const;

    QPixmap m_grab;
    QPixmap m_magnified;
    QImage m_grabImage;
    QTimer m_timer;
    int m_windowWidth = 100, m_windowHeight = 100;
    int m_cropWidth = 16, m_cropHeight = 16;
    int m_cursorX = 0, m_cursorY = 0;
    float m_grabScale;
};
