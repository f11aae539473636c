// An angle dial with a text field. It is bound to nothing: it emits its value in degrees,
// which keeps counting whole turns as the dial passes its 0/360 mark.
#pragma once

#include <QWidget>

class QDial;
class QLineEdit;

class PDialWidget : public QWidget
{
    Q_OBJECT
public:
    PDialWidget(const QSize &dialSize, bool vertical);

    // Emits valueChanged also when called by the program.
    void setValue(double degrees);
    double value() const { return degrees; }
    void setAllowNegative(bool allow);

    QDial *dial() const { return dialWidget; }
    QLineEdit *edit() const { return editWidget; }

signals:
    void valueChanged(double degrees);
    void sliderReleased();

public slots:
    void onValueChanged(int position);
    void onEditingFinished();

private:
    void showPosition(int position);
    void showText();

    double degrees = 0.0;
    bool allowNegative = false;
    QDial *dialWidget;
    QLineEdit *editWidget;
};
