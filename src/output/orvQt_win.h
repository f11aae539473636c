// The render output window: a status row (label, progress bar, Stop button) above an OpenGL
// view of the image the Qt output driver fills. The driver drives it from its own calls; the
// window's events run only while the driver polls it.
#pragma once

#include <QOpenGLWidget>
#include <QString>
#include <QWidget>

class QLabel;
class QMessageBox;
class QProgressBar;
class QPushButton;
struct orvQt_buffer;
struct orvQt_handle;
struct orvScene;
struct orvStatus_info;

// How the window asks its stop question: the program installs its own way of asking (so
// that its tests can answer for the user); without one the box runs as it is. Returns the
// clicked standard button.
using orvQt_question = int (*)(QMessageBox& box);
void orvQt_set_question(orvQt_question ask);

// The status line for a status and a progress value, as the window's label shows it.
QString orvQt_status_line(const orvStatus_info& status, int progress);
// The time part of the status line: "%.1f secs", "%2d:%02d" or "%2d:%02d:%02d".
QString orvQt_time_text(double seconds);

class orvQt_gl : public QOpenGLWidget
{
    Q_OBJECT
public:
    orvQt_gl(orvQt_handle* handle, int width, int height, QWidget* parent);

protected:
    void initializeGL() override;
    void resizeGL(int w, int h) override;
    void paintGL() override;

private:
    void setUpView();

    orvQt_handle* handle;
    int width;
    int height;
};

// The same view without OpenGL, for platforms that have none: paints the byte image with
// the raster engine.
class orvQt_raster_view : public QWidget
{
    Q_OBJECT
public:
    orvQt_raster_view(orvQt_handle* handle, int width, int height, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    orvQt_handle* handle;
};

class orvQt_win : public QWidget
{
    Q_OBJECT
public:
    orvQt_win(orvScene* scene, const char* title, int width, int height, orvQt_buffer* buffer,
              orvQt_handle* handle, int progress);

    void updateProgress();
    void retitle(const char* title);
    // Ends the render as Stop does, without asking; the program is ending.
    void stopWithoutAsking();
    ~orvQt_win() override;

    orvQt_buffer* buffer;
    orvQt_handle* handle;
    orvScene* scene;
    int width;
    int height;
    int save_and_stop = 0;
    int stopped = 0;
    int last_progress = -1;
    char last_status[64] = {};
    bool done = false;
    // Set by the driver's own close, which must not ask the stop question.
    bool closing = false;
    // An orvQt_gl, or an orvQt_raster_view where OpenGL is missing.
    QWidget* view;
    QProgressBar* progress;
    QLabel* label;
    QPushButton* button;

public slots:
    void cancel_clicked();

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // 0 Continue, 1 Stop, 2 Save and stop.
    int askStop();
    void stop();
};
