// The editor of one texture slot of the edited material: none, an image file or a
// procedural texture, its placement on the object and the slot's own controls. The material
// edit page makes one per slot and commits what it reports through valueUpdated.
#pragma once

#include "PInputContext.h"
#include "realtime/PRealtimeContext.h"

#include <QWidget>

// Pointer members and parameters need only these declarations. PInput::Action and
// RealtimeImageClickMode are passed by value in the slots below, so their real headers are
// included above.
class PCheckBox;
class PComboBox;
class PContext;
class PDoubleSliderEdit;
class PMaterialPropertiesWidget;
class PScaleWidget;
class QCheckBox;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;
class orvMaterial_manager;
class orvMaterial_texture;

class PMaterialMapPage : public QWidget
{
    Q_OBJECT
public:
    // There is no parent parameter, so a new page belongs to its creator until it is put into a
    // layout, tab or stack, which then takes over its deletion.
    PMaterialMapPage(orvMaterial_texture *slot, orvMaterial_manager *manager, int objectId, bool bumpPage,
                     bool opacityPage);
    ~PMaterialMapPage() override;

    void setTexture(const QString &path, int width, int height, bool createProcedural);
    void syncFrom(orvMaterial_texture *source);
    void setControlsEnabled(bool enabled);

    // Hands out the page's own pointer, not a copy, so a write through it changes the very slot
    // this page edits.
    orvMaterial_texture *slot() const { return map; }
    // The slot's index as the move tool counts: 0 colour, 1 specular, 2 bump, 3 opacity.
    int slotIndex() const;

    // The widgets, for the edit page's tests.
    PComboBox *typeCombo() const { return typeBox; }
    // These getters return the raw members, which start as null, so a widget that has not been
    // built comes back as a null pointer.
    PComboBox *projectionCombo() const { return projectionBox; }
    PComboBox *opacityCombo() const { return opacityBox; }
    QToolButton *mappingToolButton() const { return toolButton; }
    QStackedWidget *stack() const { return pages; }
    QLineEdit *fileField() const { return fileName; }
    QPushButton *reloadButton() const { return reload; }
    PScaleWidget *scaleWidget() const { return scale; }
    PDoubleSliderEdit *shiftXEdit() const { return shiftX; }
    PDoubleSliderEdit *shiftYEdit() const { return shiftY; }
    QCheckBox *syncBox() const { return sync; }
    PMaterialPropertiesWidget *proceduralPanel() const { return procedural; }

signals:
    // The two valueUpdated signals differ only in their argument, so a connect by member pointer
    // has to choose one with qOverload.
    void valueUpdated(int updateId);
    void valueUpdated();
    void loadTexture();
    void refreshTexture();
    void deleteTexture();
    void proceduralTexture(bool enable, orvMaterial_texture *map);
    void syncWithMatchingProceduralMap(orvMaterial_texture *map);

public slots:
    void projectionTypeChanged(int index);
    void scaleUpdated(float x, float y);
    void shiftUpdated();
    void angleUpdated();
    void horizontalUpdated();
    void verticalUpdated();
    void repeatUpdated();
    void normalMapUpdated();
    void bumpHeightUpdated();
    void onPositionTexture();
    void opacityModeChanged(int index);
    void closeMoveControl();
    void closedDoneControl(PInput::Action action);
    // The click data is a non-const reference, so this slot can write into the caller's object.
    // That needs a direct connection, because a queued one would have to copy its arguments.
    void positionTexture(RealtimeImageClickMode mode, PRealtimeImageClickData &data);
    void textureTypeActivated(int index);
    void syncTexturesClicked();
    void proceduralParameterUpdated(int type);

protected:
    void hideEvent(QHideEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    QWidget *buildTexturePage();
    QWidget *buildProceduralPage();
    void updateToolButton();
    void makeProceduralPanel();
    void removeProceduralPanel();
    void enableProceduralSync();
    void stopPositioning();
    void rereadShift();
    void setScaleFromSlot();
    int kind() const;
    bool mappingToolKind() const;

    // The members down to opacityPage have no default value, unlike the widget pointers after
    // them, so the constructor has to set each one before it is read.
    PContext *hub;
    orvMaterial_texture *map;
    orvMaterial_manager *manager;
    int objectId;
    // Two independent flags, so the type itself does not stop both from being true.
    bool bumpPage;
    bool opacityPage;

    PComboBox *typeBox = nullptr;
    QToolButton *toolButton = nullptr;
    QStackedWidget *pages = nullptr;
    QWidget *texturePage = nullptr;
    QVBoxLayout *proceduralLayout = nullptr;
    // Has its own make and remove methods, so its lifetime is separate from the page's other
    // widgets. Test it for null before use.
    PMaterialPropertiesWidget *procedural = nullptr;

    QLineEdit *fileName = nullptr;
    QPushButton *reload = nullptr;
    QPushButton *load = nullptr;
    QPushButton *remove = nullptr;
    PComboBox *projectionBox = nullptr;
    PComboBox *opacityBox = nullptr;
    PScaleWidget *scale = nullptr;
    PDoubleSliderEdit *shiftX = nullptr;
    PDoubleSliderEdit *shiftY = nullptr;
    PDoubleSliderEdit *angle = nullptr;
    PDoubleSliderEdit *bumpHeight = nullptr;
    PDoubleSliderEdit *brightness = nullptr;
    PDoubleSliderEdit *contrast = nullptr;
    PCheckBox *flipH = nullptr;
    PCheckBox *flipV = nullptr;
    PCheckBox *repeat = nullptr;
    PCheckBox *normalMap = nullptr;
    QCheckBox *sync = nullptr;
};
