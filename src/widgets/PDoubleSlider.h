// A horizontal slider bound to a float of its caller. Its own positions run from 0 to 1000;
// the two ends stand for the values given, and the row widget may move them.
#pragma once

#include <QSlider>

class PDoubleSlider : public QSlider
{
    Q_OBJECT
public:
    PDoubleSlider(QWidget *parent, double min, double max, float *field);

    // The values at the left and right end; takes effect at the next refresh.
    void setValueRange(double left, double right);
    double leftValue() const { return left; }
    double rightValue() const { return right; }
    // The toolkit's own wheel handling, which this slider otherwise leaves to the page.
    void standardWheelEvent(QWheelEvent *event) { QSlider::wheelEvent(event); }

signals:
    void valueUpdated();

public slots:
    void updateValue();
    void resetValue();
    void myValueChanged(int position);

protected:
    void wheelEvent(QWheelEvent *event) override;

private:
    float resetTo;
    float *field;
    double left;
    double right;
};

// The handle pictures of both slider classes.
extern const char *const sliderHandleStyleSheet;
