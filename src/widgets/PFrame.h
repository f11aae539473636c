// A rounded frame with a soft shadow, filled with a brush: the base of the colour swatch.
#pragma once

#include <QBrush>
#include <QWidget>

class PFrame : public QWidget
{
public:
    explicit PFrame(QWidget *parent = nullptr) : QWidget(parent) {}

    QSize sizeHint() const override;

    QBrush fillBrush = QBrush(QColor(240, 240, 240));
    int cornerRadius = 3;

protected:
    void paintEvent(QPaintEvent *event) override;
};
