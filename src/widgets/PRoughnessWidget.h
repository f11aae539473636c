// The roughness group of a shader: a roughness value with an optional sample count (folded
// away under the label) and a glossy switch that is always on. With the user's gloss
// preference the value is shown as gloss from 0 to 100 and converted back on every edit.
#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QWidget>

class PDoubleSliderEdit;
class PFlipLabel;
class PIntegerSliderEdit;
struct orvRT_param_entry;

class PRoughnessWidget : public QWidget
{
    Q_OBJECT
public:
    // keepRoughness: show the stored value whatever the preference (the dispersion group).
    PRoughnessWidget(const QList<QPair<QString, orvRT_param_entry *>> &items, bool keepRoughness);

    bool showsGloss() const { return gloss; }
    QString labelText() const { return shownLabel; }
    PDoubleSliderEdit *mainEdit() const { return mainSliderEdit; }
    PIntegerSliderEdit *integerEdit() const { return integerSliderEdit; }
    bool extrasVisible() const;

signals:
    void valueUpdated();

public slots:
    void roughnessUpdated();
    void widgetFlip();

private:
    bool gloss = false;
    float glossValue = 0.0f;
    orvRT_param_entry *roughnessEntry = nullptr;
    orvRT_param_entry *integerEntry = nullptr;
    PDoubleSliderEdit *mainSliderEdit = nullptr;
    PIntegerSliderEdit *integerSliderEdit = nullptr;
    QWidget *extrasPanel = nullptr;
    QWidget *mainPanel = nullptr;
    PFlipLabel *headerLabel = nullptr;
    QString shownLabel;
};
