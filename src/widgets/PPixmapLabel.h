// A 98 x 98 framed picture: any picture is shown at 96 x 96 inside a soft rounded frame.
#pragma once

#include <QPixmap>
#include <QWidget>

class PPixmapLabel : public QWidget
{
    Q_OBJECT
public:
    explicit PPixmapLabel(const QPixmap &pixmap);

    void setPixmap(const QPixmap &pixmap);
    const QPixmap &pixmap() const { return picture; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPixmap picture;
};
