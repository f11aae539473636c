// The scale of a texture or label: one uniform value, or X and Y apart, with Y counted
// relative to the picture's aspect ratio so that a uniform scale keeps the picture's shape.
#pragma once

#include <QWidget>

class PDoubleSliderEdit;

class PScaleWidget : public QWidget
{
    Q_OBJECT
public:
    // The picture's size; the aspect ratio is height / width.
    PScaleWidget(int width, int height);

    void setScale(float sx, float sy, float aspect);
    bool isNonUniform() const;

    float xScale() const { return scaleX; }
    float yScale() const { return scaleY; }
    PDoubleSliderEdit *uniformEdit() const { return uniform; }
    PDoubleSliderEdit *xEdit() const { return editX; }
    PDoubleSliderEdit *yEdit() const { return editY; }

signals:
    void scaleUpdated(float x, float y);

public slots:
    void scaleUpdated();
    void xUpdated();
    void yUpdated();
    void widgetOpen();
    void widgetClose();

private:
    float aspect;
    float ratio = 1.0f;
    PDoubleSliderEdit *uniform;
    PDoubleSliderEdit *editX;
    PDoubleSliderEdit *editY;
    QWidget *uniformPanel;
    QWidget *xyPanel;
    float scaleX = 1.0f;
    float scaleY = 1.0f;
};
