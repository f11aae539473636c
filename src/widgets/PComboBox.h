// A combo box that leaves the mouse wheel to the page around it, so scrolling a page never
// changes a selection by accident.
#pragma once

#include <QComboBox>

class PComboBox : public QComboBox
{
    Q_OBJECT
public:
    explicit PComboBox(QWidget *parent = nullptr) : QComboBox(parent) {}

protected:
    void wheelEvent(QWheelEvent *event) override;
};
