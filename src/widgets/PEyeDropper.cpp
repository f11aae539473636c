/*
 * Picks a colour from a picture of the desktop that is taken once, when the dialog is built, so
 * later changes on the screen are not seen. A 50 ms timer follows the cursor, moves the window
 * over it, magnifies the pixels around it and emits the colour as a preview. A click emits the
 * colour once more and accepts the dialog. Positions are in desktop coordinates and are multiplied
 * by the grab scale to find a pixel.
 */
#include "PEyeDropper.h"

#include "PColorSlider.h"

#include <QApplication>
#include <QBitmap>
#include <QCursor>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

namespace {
float staticGrabScale = 1.0f;

QPixmap grabDesktop(float scale)
{
    QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return QPixmap();
    const QRect desktop = screen->virtualGeometry();
    return screen->grabWindow(0, desktop.x(), desktop.y(), int(desktop.width() * scale),
                              int(desktop.height() * scale));
}
} // namespace

void PEyeDropper::setGrabScale(float scale)
{
    // A dropper copies the scale when it is built, so a change here reaches only those opened
    // later.
    staticGrabScale = scale;
}

float PEyeDropper::grabScale()
{
    return staticGrabScale;
}

bool PEyeDropper::grabAvailable()
{
    QScreen *screen = QGuiApplication::primaryScreen();
    // Tries a grab of a single pixel; a null picture means the screen cannot be read.
    return screen && !screen->grabWindow(0, 0, 0, 1, 1).isNull();
}

PEyeDropper::PEyeDropper(QWidget *parent)
    : QDialog(parent, Qt::Window | Qt::FramelessWindowHint | Qt::CustomizeWindowHint), m_grabScale(staticGrabScale)
{
    m_grab = grabDesktop(m_grabScale);
    m_grabImage = m_grab.toImage();
    resize(m_windowWidth, m_windowHeight);
    m_timer.setInterval(50);
    connect(&m_timer, &QTimer::timeout, this, &PEyeDropper::timerEvent);
    m_timer.start();
    // The pointer disappears while picking: the magnifier shows what is under it.
    QPixmap blank(11, 11);
    blank.fill(Qt::transparent);
    QApplication::setOverrideCursor(QCursor(blank, 5, 5));
}

PEyeDropper::~PEyeDropper()
{
    // Override cursors form a stack, so this pops the one the constructor pushed; without it the
    // whole program would keep an invisible pointer.
    QApplication::restoreOverrideCursor();
}

QColor PEyeDropper::pixelAt(double x, double y) const
{
    const QPoint p(nearestInt(x), nearestInt(y));
    // Positions outside the grab count as black, also when the grab failed and the image is null.
    if (!m_grabImage.valid(p))
        return QColor(0, 0, 0);
    return m_grabImage.pixelColor(p);
}

QColor PEyeDropper::sample(QPoint position, bool mean) const
{
    if (!mean)
        return pixelAt(position.x() * m_grabScale, position.y() * m_grabScale);
    // The block starts one left of and above the position but not below 0: at x = 0 it covers 0 to
    // 2. Its steps are desktop coordinates, so at scale 2 the samples lie two pixels apart.
    const int x0 = std::max(position.x() - 1, 0), y0 = std::max(position.y() - 1, 0);
    int r = 0, g = 0, b = 0;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            const QColor c = pixelAt((x0 + i) * m_grabScale, (y0 + j) * m_grabScale);
            r += c.red();
            g += c.green();
            b += c.blue();
        }
    }
    return QColor(r / 9, g / 9, b / 9);
}

void PEyeDropper::updateMagnifier(int x, int y)
{
    const QPixmap crop = m_grab.copy(int(x * m_grabScale) - m_cropWidth / 2, int(y * m_grabScale) - m_cropHeight / 2,
                                     m_cropWidth, m_cropHeight);
    // 16 pixels are blown up to 110, nearly 7 each; the fast transformation keeps them as hard
    // squares instead of blurring them.
    m_magnified = crop.scaled(m_windowWidth + 10, m_windowHeight + 10, Qt::KeepAspectRatio, Qt::FastTransformation);
    move(x - nearestInt(m_windowWidth / 2.0), y - nearestInt(m_windowHeight / 2.0));
    update();
}

void PEyeDropper::timerEvent()
{
    const QPoint cursor = QCursor::pos();
    const QPoint windowAt(cursor.x() - nearestInt(width() / 2.0), cursor.y() - nearestInt(height() / 2.0));
    // The window is kept centred on the cursor, so finding it there means the pointer has not
    // moved. The null check lets the first tick through.
    if (pos() == windowAt && !m_magnified.isNull())
        return;
    m_cursorX = cursor.x();
    m_cursorY = cursor.y();
    updateMagnifier(cursor.x(), cursor.y());
    const bool mean = QGuiApplication::queryKeyboardModifiers() == Qt::ControlModifier;
    emit colorSelected(PColor::fromQColor(removeDisplayGamma(sample(cursor, mean))));
}

void PEyeDropper::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const int w = width(), h = height();
    painter.fillRect(rect(), Qt::red);
    // The shift by 6 brings the picked pixel to the centre: number 8 of 16 spans 53 to 59.6 in a
    // width of 106, so 47 to 53.6 in the window, where the lines cross near 50.
    painter.drawPixmap(QRect(-6, -6, w + 6, h + 6), m_magnified);
    painter.setPen(Qt::gray);
    painter.drawRect(rect().adjusted(1, 1, -2, -2));
    painter.drawLine(0, 0, w - 1, h - 1);
    painter.drawLine(0, h - 1, w - 1, 0);
    QFont small = font();
    small.setPixelSize(8);
    painter.setFont(small);
    const QString text = QStringLiteral("(%1, %2)").arg(m_cursorX).arg(m_cursorY);
    painter.drawText(QPoint((w - painter.fontMetrics().horizontalAdvance(text)) / 2, h - 5), text);
}

void PEyeDropper::mousePressEvent(QMouseEvent *event)
{
    // Samples at the click's own position, which may be newer than the last tick, and emits before
    // accept() ends the dialog.
    emit colorSelected(PColor::fromQColor(removeDisplayGamma(sample(event->globalPosition().toPoint(), false))));
    accept();
}
