// A label that reports a double click of the left button; the Environment page opens the
// backplate dialog from its preview with it.
#pragma once

#include <QLabel>

class PLabel : public QLabel
{
    Q_OBJECT
public:
    explicit PLabel(QWidget *parent = nullptr) : QLabel(parent) {}

signals:
    void click();

protected:
    void mouseDoubleClickEvent(QMouseEvent *event) override;
};
