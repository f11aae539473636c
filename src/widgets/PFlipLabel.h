// A text with an open/closed arrow that reports left clicks; its owner decides what opens.
#pragma once

#include <QWidget>

class PFlipLabel : public QWidget
{
    Q_OBJECT
public:
    PFlipLabel(const QString &text, bool open);

    void setOpen(bool open);
    bool isOpen() const { return open; }

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    bool open;
    QString text;
    QRect textRect;
};
