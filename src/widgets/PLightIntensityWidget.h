// The intensity of a light material: its power with a choice of unit, watt or lumen. Only
// the unit switch is written when the unit changes; the number stays as typed.
#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QWidget>

class PDoubleSliderEdit;
class QComboBox;
struct orvRT_param_entry;

class PLightIntensityWidget : public QWidget
{
    Q_OBJECT
public:
    explicit PLightIntensityWidget(const QList<QPair<QString, orvRT_param_entry *>> &items);

    QComboBox *unitBox() const { return unit; }
    PDoubleSliderEdit *powerEdit() const { return power; }

signals:
    void valueUpdated();

public slots:
    void lumenChanged(int index);

private:
    orvRT_param_entry *powerEntry = nullptr;
    orvRT_param_entry *lumenEntry = nullptr;
    QComboBox *unit = nullptr;
    PDoubleSliderEdit *power = nullptr;
};
