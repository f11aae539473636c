// A small tool window with a label and one or two progress bars (packing and unpacking
// scene packages).
#pragma once

#include <QDialog>

class QLabel;
class QProgressBar;

class PProgressDialog : public QDialog
{
    Q_OBJECT
public:
    PProgressDialog(const QString &labelText, QWidget *parent);

    void setRange(int minimum, int maximum);
    void setRange2(int minimum, int maximum);
    void setSecondBarVisible(bool visible);

    QProgressBar *firstBar() const { return bar; }
    QProgressBar *secondBar() const { return bar2; }
    QLabel *label() const { return text; }

public slots:
    void setValue(int value);
    void setValue2(int value);

private:
    QProgressBar *bar;
    QProgressBar *bar2;
    QLabel *text;
};
