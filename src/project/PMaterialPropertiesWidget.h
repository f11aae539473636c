// The material parameter panel: one control per editable parameter of a shader, labelled
// and grouped from a table keyed by shader and parameter, with tags in the parameters' help
// texts hiding them, moving them to the Advanced section and setting their ranges. Controls
// write the parameter entries in place; the owning page pushes undo and commits.
#pragma once

#include <QColor>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <vector>

#include "widgets/PPendrelColorTweaker.h"

class PCheckBox;
class PColorWidget;
class PDoubleSliderEdit;
class PExpandableWidget;
class PIntegerSliderEdit;
class PTextureMapInputWidget;
class QBoxLayout;
class QLineEdit;
class QPushButton;
class orvMaterial_manager;
struct orvRT_param_entry;

// One row of the label table. The group code: 0 an ordinary control, 1 the roughness
// group, 2 the metal layer's roughness group, 3 the dispersion group, 4 the light's
// intensity, 5 the Advanced section.
struct PParameterLabel
{
    const char *shader;
    const char *parameter;
    const char *label;
    int group;
};

class PMaterialPropertiesWidget : public QWidget
{
    Q_OBJECT
public:
    // The entry vector must outlive the panel and must not reallocate meanwhile: every
    // control holds the address of its value.
    PMaterialPropertiesWidget(orvMaterial_manager *manager, std::vector<orvRT_param_entry> *parameters,
                              bool bumpMode, bool keepMargins);
    ~PMaterialPropertiesWidget() override;

    // The table as the panels read it, filled on the first panel's construction.
    static const QList<PParameterLabel> &labelTable();
    // "glossy_samples" → "Glossy Samples", before translation.
    static QString generatedLabel(const QString &name);

    bool isAdvancedCollapsed() const;
    void setAdvancedCollapsed(bool collapsed);
    void refreshValues();
    void setCheckBoxEnabled(const QString &label, bool enabled);
    void requestIesFile();

    QWidget *content() const { return contentWidget; }
    QPushButton *colorTweakerButton() const { return tweakerButton; }
    PExpandableWidget *advancedSection() const { return advanced; }
    QWidget *advancedContent() const { return advancedInner; }
    PPendrelColorTweaker *colorTweaker() const { return tweaker; }
    PTextureMapInputWidget *colorMapInput() const { return colorMap; }
    PTextureMapInputWidget *specularMapInput() const { return specularMap; }

signals:
    // updateId: the swatch or text edit behind the edit, as its address; 0 for any other control.
    void parameterUpdated(qintptr updateId = 0);
    void loadTextureMap(QWidget *origin);
    void deleteTextureMap(QWidget *origin);
    void refreshTextureMap(QWidget *origin);
    void showColorMap();
    void showSpecularMap();

public slots:
    void stringUpdateFinished(QLineEdit *le);
    void stringUpdateFinished();
    void fileButtonClicked();
    void colorUpdated(QColor c, QString name);
    void textureMapUpdated();
    void specularMapUpdated();
    void pendrelColorUpdated();
    void loadMap();
    void refreshMap();
    void deleteMap();
    void colorTweakerClicked();

protected:
    void hideEvent(QHideEvent *event) override;

private:
    struct Item
    {
        int row = -1; // in the label table; -1 unmatched
        orvRT_param_entry *entry = nullptr;
    };

    void build();
    void addControl(QBoxLayout *layout, const QString &label, orvRT_param_entry *entry);
    void addColorControl(QBoxLayout *layout, const QString &label, orvRT_param_entry *entry);
    void addTextControl(QBoxLayout *layout, const QString &label, orvRT_param_entry *entry);
    QString shaderName() const;
    void closeTweaker();

    orvMaterial_manager *manager;
    std::vector<orvRT_param_entry> *parameters;
    QMap<PColorWidget *, orvRT_param_entry *> swatches;
    QMap<QLineEdit *, orvRT_param_entry *> texts;
    QMap<QPushButton *, QLineEdit *> fileButtons;
    QList<QPushButton *> fileButtonOrder;
    QList<PDoubleSliderEdit *> floatEdits;
    QList<PIntegerSliderEdit *> integerEdits;
    QList<PCheckBox *> checkBoxes;
    PTextureMapInputWidget *colorMap = nullptr;
    orvRT_param_entry *colorMapEntry = nullptr;
    PTextureMapInputWidget *specularMap = nullptr;
    orvRT_param_entry *specularMapEntry = nullptr;
    QPointer<PPendrelColorTweaker> tweaker;
    bool iesFileEmpty = true;
    bool keepMargins;
    bool bumpMode;
    bool roughnessMade = false, secondRoughnessMade = false, dispersionMade = false, intensityMade = false;
    QPushButton *tweakerButton = nullptr;
    PExpandableWidget *advanced = nullptr;
    QWidget *advancedInner = nullptr;
    QWidget *contentWidget = nullptr;
};
