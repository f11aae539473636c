// The timeline settings dialog: the scene's frame rate, the timeline's time unit and how
// long the animation preview refines each frame. Opened modally by the timeline window.
#pragma once

#include <QDialog>

class PContext;
class QButtonGroup;
class QComboBox;
class QDoubleSpinBox;
class QSpinBox;

class PTimelineSettings : public QDialog
{
    Q_OBJECT
public:
    PTimelineSettings(PContext *hub, QWidget *parent);

    // The frame rate the text names: the number before " - " when it has a label, read in
    // the locale the field is validated in; 0 when it names none.
    static double readFrameRate(const QString &text, const QLocale &locale);

    QComboBox *fpsBox() const { return fps; }
    QComboBox *unitBox() const { return unit; }
    QDoubleSpinBox *secondsBox() const { return seconds; }
    QSpinBox *samplesBox() const { return samples; }
    QButtonGroup *modeButtons() const { return modes; }

public slots:
    void accept() override;
    void buttonClicked(int id);

private:
    PContext *hub;
    QComboBox *fps = nullptr;
    QComboBox *unit = nullptr;
    QDoubleSpinBox *seconds = nullptr;
    QSpinBox *samples = nullptr;
    QButtonGroup *modes = nullptr;
};
