// The render output window, its OpenGL view and the window handle the driver uses.
// The view draws the byte image in paintGL; the driver's draws only schedule a repaint, which
// its next poll carries out.

#include "output/orvQt_win.h"

#include "output/orvQt_buffer.h"

#include <orv/core.h>
#include <orv/message.h>

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QOpenGLContext>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstring>

QString orvQt_time_text(double t)
{
    if (t < 100.0)
        return QString::asprintf("%.1f secs", t);
    const int hours = static_cast<int>(t * 0.00027777778);
    const int totalMinutes = static_cast<int>(t * 0.016666668);
    const int minutes = totalMinutes - 60 * hours;
    const int seconds = static_cast<int>(t - 60.0 * totalMinutes);
    if (t < 3600.0)
        return QString::asprintf("%2d:%02d", totalMinutes, seconds);
    return QString::asprintf("%2d:%02d:%02d", hours, minutes, seconds);
}

QString orvQt_status_line(const orvStatus_info& status, int progress)
{
    const QString first = std::strncmp(status.text, "Rendering", sizeof status.text) == 0
                              ? QString::asprintf("Rendering %d%%", progress)
                              : QString::fromUtf8(status.text, static_cast<int>(strnlen(status.text, sizeof status.text)));
    // The render's own time once the engine reports it; while it runs, the time still to go
    // at the measured rate, and nothing before there is a rate (the time since the scene was
    // made would read as a wildly wrong estimate).
    QString time;
    if (status.time > 0.0)
        time = orvQt_time_text(status.time);
    else if (status.remaining >= 0.0)
        time = orvQt_win::tr("%1 left").arg(orvQt_time_text(status.remaining).trimmed());
    const std::uint64_t m = status.memory;
    const bool megabytes = (m & ~std::uint64_t(0xFFFFF)) >= (std::uint64_t(10) << 20);
    const QString unit = megabytes ? QStringLiteral("MB") : QStringLiteral("KB");
    const QString cores = status.threads <= 1 ? orvQt_win::tr("core") : orvQt_win::tr("cores");
    // One pass over the placeholders, so a "%" inside the status text stays as it is.
    const QString line = QStringLiteral("%1 (%2 %3, %4 %5").arg(first, QString::number(megabytes ? m >> 20 : m >> 10),
                                                               unit, QString::number(status.threads), cores);
    return time.isEmpty() ? line + QLatin1Char(')') : line + QStringLiteral(", ") + time + QLatin1Char(')');
}

// ---- the GL view ------------------------------------------------------------------------

orvQt_gl::orvQt_gl(orvQt_handle* windowHandle, int w, int h, QWidget* parent)
    : QOpenGLWidget(parent), handle(windowHandle), width(w), height(h)
{
    setAutoFillBackground(false);
}

void orvQt_gl::setUpView()
{
    glDisable(GL_LINE_SMOOTH);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_COLOR_LOGIC_OP);
    glDisable(GL_BLEND);
    glDisable(GL_LIGHTING);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0.0, width, 0.0, height, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glPixelZoom(1.0f, 1.0f);
    glViewport(0, 0, width, height);
    const int alignment = (width & 1) ? 1 : (width & 3) ? 2 : (width & 7) ? 4 : 8;
    glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, width);
}

void orvQt_gl::initializeGL()
{
    setUpView();
    glClear(GL_COLOR_BUFFER_BIT);
}

void orvQt_gl::resizeGL(int w, int h)
{
    width = w;
    height = h;
    setUpView();
}

void orvQt_gl::paintGL()
{
    // The widget's frame buffer may be new after any resize, so every paint draws the whole
    // image rather than only what changed since the last one.
    setUpView();
    glClear(GL_COLOR_BUFFER_BIT);
    const orvQt_buffer* buffer = handle ? handle->buffer : nullptr;
    if (!buffer || !buffer->byte_image)
        return;
    const int w = std::min(width, buffer->width);
    const int h = std::min(height, buffer->height);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, buffer->width);
    const int alignment = (buffer->width & 1) ? 1 : (buffer->width & 3) ? 2 : (buffer->width & 7) ? 4 : 8;
    glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    glRasterPos2i(0, 0);
    glDrawPixels(w, h, GL_RGB, GL_UNSIGNED_BYTE, buffer->byte_image);
}

orvQt_raster_view::orvQt_raster_view(orvQt_handle* windowHandle, int, int, QWidget* parent)
    : QWidget(parent), handle(windowHandle)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void orvQt_raster_view::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const orvQt_buffer* buffer = handle ? handle->buffer : nullptr;
    if (!buffer || !buffer->byte_image) {
        painter.fillRect(rect(), Qt::black);
        return;
    }
    // The buffer's rows run bottom first.
    const QImage image(buffer->byte_image, buffer->width, buffer->height, buffer->width * 3, QImage::Format_RGB888);
    painter.drawImage(0, 0, image.mirrored(false, true));
}

namespace {
bool openGLAvailable()
{
    // The raster-only platforms may still make a GL context (through the X display), yet they
    // cannot compose a GL widget into a window.
    static const bool available = [] {
        const QString platform = QGuiApplication::platformName();
        if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal") ||
            platform == QLatin1String("linuxfb") || platform == QLatin1String("vnc"))
            return false;
        QOpenGLContext context;
        return context.create();
    }();
    return available;
}
} // namespace

// ---- the window -------------------------------------------------------------------------

orvQt_win::orvQt_win(orvScene* renderScene, const char* title, int w, int h, orvQt_buffer* displayBuffer,
                     orvQt_handle* windowHandle, int)
    : QWidget(nullptr), buffer(displayBuffer), handle(windowHandle), scene(renderScene), width(w), height(h)
{
    setWindowTitle(QString::fromUtf8(title ? title : ""));

    progress = new QProgressBar(this);
    progress->setRange(0, 100);
    progress->setTextVisible(true);
    progress->setMaximumWidth(200);
    progress->setMaximumHeight(12);

    label = new QLabel(tr("Rendering"), this);
    label->setMinimumWidth(350);
    label->setMaximumWidth(350);
    label->setMaximumHeight(16);

    button = new QPushButton(tr("Stop"), this);
    button->setMaximumHeight(16);

    if (openGLAvailable())
        view = new orvQt_gl(windowHandle, w, h, this);
    else
        view = new orvQt_raster_view(windowHandle, w, h, this);
    view->resize(w, h);
    view->setMinimumSize(w, h);

    auto* row = new QHBoxLayout;
    row->addSpacing(4);
    row->addWidget(label);
    row->addStretch();
    row->addWidget(progress);
    row->addStretch();
    row->addWidget(button);
    row->addSpacing(4);
    row->setContentsMargins(4, 1, 4, 1);

    auto* column = new QVBoxLayout(this);
    column->addLayout(row);
    column->addWidget(view, 0, Qt::AlignHCenter | Qt::AlignVCenter);
    column->setSpacing(0);
    column->setContentsMargins(0, 0, 0, 0);

    connect(button, &QPushButton::clicked, this, &orvQt_win::cancel_clicked);
    raise();
}

orvQt_win::~orvQt_win()
{
    // Deleted by anyone but the driver: the driver must not wait for it, nor reach it.
    if (handle && handle->window == this) {
        handle->window = nullptr;
        handle->lost = closing ? 0 : 1;
    }
}

void orvQt_win::retitle(const char* title)
{
    setWindowTitle(QString::fromUtf8(title ? title : ""));
    done = false;
    button->setText(tr("Stop"));
}

namespace {
orvQt_question installed_question = nullptr;
}

void orvQt_set_question(orvQt_question ask)
{
    installed_question = ask;
}

int orvQt_win::askStop()
{
    QMessageBox box(QMessageBox::Warning, tr("Warning"), tr("Stop rendering now?"),
                    QMessageBox::Save | QMessageBox::Yes | QMessageBox::No, this);
    box.setDefaultButton(QMessageBox::No);
    box.button(QMessageBox::Save)->setText(tr("Save and stop"));
    box.button(QMessageBox::Yes)->setText(tr("Stop"));
    box.button(QMessageBox::No)->setText(tr("Continue"));
    const int answer = installed_question ? installed_question(box) : box.exec();
    if (answer == QMessageBox::Save)
        return 2;
    if (answer == QMessageBox::Yes)
        return 1;
    return 0;
}

void orvQt_win::stopWithoutAsking()
{
    if (!stopped && !orv_rendering_is_done(scene))
        stop();
}

void orvQt_win::stop()
{
    stopped = 1;
    orv_stop_request(scene);
}

void orvQt_win::cancel_clicked()
{
    if (!stopped && !orv_rendering_is_done(scene)) {
        const int answer = askStop();
        if (answer == 0)
            return;
        if (answer == 2)
            save_and_stop = 1;
    }
    stop();
}

void orvQt_win::closeEvent(QCloseEvent* event)
{
    if (!closing && !stopped && !orv_rendering_is_done(scene)) {
        const int answer = askStop();
        if (answer == 0) {
            event->ignore();
            return;
        }
        if (answer == 2)
            save_and_stop = 1;
    }
    stop();
    event->accept();
}

void orvQt_win::keyPressEvent(QKeyEvent* event)
{
    double factor = 0.0;
    switch (event->key()) {
    case Qt::Key_Left: factor = 0.9090908765792847; break;
    case Qt::Key_Up: factor = 1.100000023841858; break;
    case Qt::Key_Right: factor = 2.0; break;
    case Qt::Key_Down: factor = 0.5; break;
    default: break;
    }
    if (factor != 0.0 && buffer) {
        float exposure = buffer->exposure;
        float gamma = buffer->gamma;
        if (event->modifiers() & Qt::ShiftModifier)
            gamma = static_cast<float>(static_cast<double>(gamma) * factor);
        else
            exposure = static_cast<float>(static_cast<double>(exposure) * factor);
        buffer->set_tone(exposure, gamma);
        buffer->remap(0, 0, buffer->width, buffer->height);
        if (handle)
            handle->draw(0, 0, buffer->width, buffer->height);
    }
    event->accept();
}

void orvQt_win::updateProgress()
{
    if (done)
        return;
    orvStatus_info status;
    if (orv_get_status(scene, &status) != 0) {
        std::memset(&status, 0, sizeof status);
        status.remaining = -1.0;
    }
    int value;
    const bool finished = orv_rendering_is_done(scene);
    if (finished) {
        done = true;
        button->setText(tr("Close"));
        connect(button, &QPushButton::clicked, this, &orvQt_win::cancel_clicked, Qt::UniqueConnection);
        raise();
        QApplication::beep();
        value = 100;
    } else {
        value = static_cast<int>(static_cast<double>(status.fraction) * 100.0 + 0.009999999776482582);
    }
    // The end is shown even at the percentage already shown: the line then gives the
    // render's own time instead of an estimate.
    if (value == last_progress && !finished)
        return;
    progress->setValue(value);
    last_progress = value;
    if (!finished && std::strncmp(status.text, last_status, sizeof last_status) == 0 &&
        std::strncmp(status.text, "Rendering", sizeof status.text) != 0)
        return;
    std::memcpy(last_status, status.text, sizeof last_status);
    label->setText(orvQt_status_line(status, value));
}

// ---- the handle -------------------------------------------------------------------------

void orvQt_handle::create_window(orvScene* scene, int w, int h, const char* title, int progress)
{
    width = w;
    height = h;
    // Without a widget application (an engine run without the program) there is no window;
    // the driver still keeps the image.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        orv_warning("GUI output window: the program has no window system; the image is not shown\n");
        return;
    }
    lost = 0;
    window = new orvQt_win(scene, title, w, h, buffer, this, progress);
    window->show();
    // Placed by the window manager, it may still reach past the bottom or the right of the
    // screen's free area: it moves back inside, up and left first.
    if (const QScreen* screen = window->screen()) {
        const QRect area = screen->availableGeometry();
        const QRect frame = window->frameGeometry();
        QPoint to = frame.topLeft();
        if (frame.right() > area.right()) to.setX(area.right() - frame.width() + 1);
        if (frame.bottom() > area.bottom()) to.setY(area.bottom() - frame.height() + 1);
        to.setX(std::max(to.x(), area.left()));
        to.setY(std::max(to.y(), area.top()));
        if (to != frame.topLeft()) window->move(to);
    }
    // A window manager keeps a new window behind the active one unless it is activated.
    window->raise();
    window->activateWindow();
    window->setFocus(Qt::OtherFocusReason);
}

void orvQt_handle::retitle(const char* title)
{
    if (window)
        window->retitle(title);
}

int orvQt_handle::poll(int* stopped, int* save)
{
    if (!window)
        return lost;
    QCoreApplication::processEvents();
    if (!window)
        return lost;
    // Hidden without its close (the window manager took it away, or anyone hid it): the user
    // can no longer see it, stop it or close it. A window the user closed has stopped, and
    // says so below with its answer.
    if (!window->isVisible() && !window->closing && !window->stopped) {
        lost = 1;
        return 1;
    }
    // The events just run have painted what the driver drew; a forced repaint of the whole
    // window on every poll would only redraw the same image again.
    *stopped = window->stopped;
    *save = window->save_and_stop;
    window->updateProgress();
    QCoreApplication::processEvents();
    return 0;
}

void orvQt_handle::close_window()
{
    if (window) {
        window->closing = true;
        window->show();
        window->close();
        delete window;
    }
    window = nullptr;
    buffer = nullptr;
}

void orvQt_handle::draw(int x, int y, int w, int h)
{
    if (window && window->view)
        window->view->update(x, y, w, h);
}
