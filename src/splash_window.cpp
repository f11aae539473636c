/*
 * Shows a frameless picture with a progress bar and a line of text, and keeps it up for about a
 * second at least. The constructor shows the window and lets it paint, so a caller only feeds
 * setValue and setLabelText, which take effect at the next paint event. close either closes the
 * window or asks again by timer, using a clock that setClock can replace for all splash windows.
 */
#include "splash_window.h"

#include "PConfigurationContext.h"
#include "PContext.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QPainter>
#include <QTimer>

#include <cmath>
#include <cstdlib>
#include <ctime>

namespace {
std::function<qint64()> &clockOverride()
{
    static std::function<qint64()> clock;
    return clock;
}

constexpr qint64 minimumShownMs = 1000;
constexpr qint64 closeAfterMs = 1050;
} // namespace

void PSplashWindow::setClock(std::function<qint64()> elapsedMs)
{
    clockOverride() = std::move(elapsedMs);
}

qint64 PSplashWindow::elapsed() const
{
    if (clockOverride())
        return clockOverride()();
    return shown.isValid() ? shown.elapsed() : 0;
}

PSplashWindow::PSplashWindow(PContext *hub, const QPixmap *given) : QWidget(nullptr)
{
    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setAttribute(Qt::WA_TranslucentBackground);

    if (!given || given->isNull()) {
        std::srand(unsigned(std::time(nullptr)));
        picture.load(QStringLiteral(":/ui/splash/splashscreen%1.png").arg(std::rand() % 10), "PNG");
    } else {
        picture = *given;
    }
    barBackground.load(QStringLiteral(":ui/splash/loading_bar_bg.png"), "PNG");
    barFill.load(QStringLiteral(":ui/splash/loading_bar.png"), "PNG");
    label = tr("Initializing...");

    const PConfigurationContext *config = hub ? hub->configuration : nullptr;
    const QPoint position = config ? config->mainwindow_position : QPoint();
    const QSize size = config ? QSize(config->default_width, config->default_height) : QSize(800, 450);
    move(placement(position, size, picture.size()));
    resize(picture.size());

    show();
    raise();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    // Started after the first events have run, so slow painting does not eat into the minimum
    // time.
    shown.start();
}

// Centres the picture on the expected main window. Position (100, 100), size 800x450 and a 600x300
// picture give right 906 and bottom 599, hence (203, 199).
QPoint PSplashWindow::placement(QPoint p, QSize s, QSize picture)
{
    // The frame estimate: the view plus borders, title, menu and toolbar.
    const int right = p.x() + s.width() + 6;
    const int bottom = p.y() + s.height() + 49;
    return QPoint((p.x() + right) / 2 - picture.width() / 2, (p.y() + bottom) / 2 - picture.height() / 2);
}

// A 300 pixel bar at 0.5 gives 145; at 0.01 it would give -2, which becomes 0 and draws no fill.
int PSplashWindow::fillWidth(int barBackgroundWidth, float value)
{
    return qMax(0, int(std::trunc(barBackgroundWidth * value - 5.0f)));
}

void PSplashWindow::setLabelText(const QString &text)
{
    label = text;
    update();
}

void PSplashWindow::setValue(float value)
{
    progress = value;
    update();
}

// Called after 400 ms, it waits another 650 and tries again. The window deletes itself, so it must
// be created with new.
void PSplashWindow::close()
{
    const qint64 ms = elapsed();
    if (ms >= minimumShownMs) {
        QWidget::close();
        deleteLater();
        return;
    }
    raise();
    QTimer::singleShot(int(qMax<qint64>(0, closeAfterMs - elapsed())), this, &PSplashWindow::closeAgain);
}

void PSplashWindow::closeAgain()
{
    close();
}

void PSplashWindow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.drawPixmap(0, 0, picture);
    const int fill = fillWidth(barBackground.width(), progress);
    if (fill > 0)
        painter.drawPixmap(QRect(48, 282, fill, barFill.height()), barFill);
    painter.drawPixmap(45, 280, barBackground);
    QFont font = painter.font();
    font.setPointSize(8);
    painter.setFont(font);
    painter.setPen(Qt::gray);
    painter.drawText(48, 277, label);
}
