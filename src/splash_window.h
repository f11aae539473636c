// The start-up picture with a loading bar and a status text, shown by the main window while
// the first scene loads and closed when its first frame is drawn. It stays up at least about
// a second so that it never just flickers.
#pragma once

#include "PAbstractProgressBar.h"

#include <QElapsedTimer>
#include <QPixmap>
#include <QWidget>

#include <functional>

class PContext;

class PSplashWindow : public QWidget, public PAbstractProgressBar
{
    Q_OBJECT
public:
    // Without a picture (or with a null one) one of the ten built-in ones is chosen at random.
    PSplashWindow(PContext *hub, const QPixmap *picture = nullptr);

    void setLabelText(const QString &text) override;
    void setValue(float value) override;
    void close() override;

    QString labelText() const { return label; }
    float value() const { return progress; }
    // The width of the stretched fill for a value (0 shows none).
    static int fillWidth(int barBackgroundWidth, float value);
    // Where the picture goes: centred in the frame the main window will have.
    static QPoint placement(QPoint windowPosition, QSize windowSize, QSize picture);

    // Tests read elapsed time from here instead of the wall clock.
    static void setClock(std::function<qint64()> elapsedMs);

public slots:
    void closeAgain();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    qint64 elapsed() const;

    QPixmap picture;
    QPixmap barBackground;
    QPixmap barFill;
    QElapsedTimer shown;
    QString label;
    float progress = 0.0f;
};
