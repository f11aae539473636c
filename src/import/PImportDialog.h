// The modal dialog before an import: the file, the import mode and, behind "&Show Settings",
// the options that make sense for the file's format. Fills the caller's import record and
// remembers the choices per format in the "import" preferences. Run by the main window.
#pragma once

#include <QDialog>

#include "import/PImportFileType.h"

// Forward declarations are enough for what is held by pointer or reference; PImportFileType is a
// member by value, so its header has to be included.
class PContext;
class PDoubleSliderEdit;
class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QFrame;
class QGroupBox;
class QPushButton;
class QRadioButton;
struct PImport_parm;

class PImportDialog : public QDialog
{
    Q_OBJECT
public:
    // `parameters` is kept as a reference, not copied, so the caller's record must outlive the
    // dialog.
    PImportDialog(PContext *hub, PImport_parm &parameters, bool freshScene, QWidget *parent);

    // Refers to the dialog's own member: copy it if it is needed after the dialog is gone.
    const PImportFileType &fileType() const { return type; }
    bool importChosenFlag() const { return importChosen; }

public slots:
    void accept() override;
    // applyVisibility() also calls this without a click, so it must cope with running again for
    // the mode that is already checked.
    void modeClicked(int id);
    void bip_clicked();
    void material_template_selected(const QString &name);
    void newImporterClicked();
    void useMaterialTemplateClicked();
    void retainMaterialClicked();
    void use_keep_location_clicked();
    void do_not_use_keep_location_clicked();
    void groupTypeChanged(const QString &text);
    void adjustGeometryUnits();
    void settingsClicked();

private:
    void build(const QString &fileName, bool sceneChoice);
    void initialise();
    int checkedMode() const;
    // Goes through the click handler, so a visibility rule added there holds for both routes.
    void applyVisibility() { modeClicked(checkedMode()); }

    // `hub` and `fresh` have no initialiser and `parm` is a reference, so a constructor has to set
    // all three.
    PContext *hub;
    PImport_parm &parm;
    PImportFileType type;
    bool fresh;
    bool importChosen = false;
    // Starts at 0.5 while PImport_parm::setDefaults() puts 0.2 in the record: two separate values
    // until one is copied to the other.
    float tessellation = 0.5f;
    bool materialsGroupEmpty = true;
    bool geometryGroupWithoutSlider = true;

    // The widget pointers are null until assigned, and the class declares no destructor to delete
    // them: that rests on Qt's parent-child ownership, so a new widget needs a parent.
    QFrame *topLine = nullptr;
    QGroupBox *sceneGroup = nullptr;
    QRadioButton *openRadio = nullptr;
    QRadioButton *importRadio = nullptr;
    QWidget *modeRow = nullptr;
    // A QButtonGroup is no widget: it handles exclusive checking and ids, while placing and hiding
    // the radio buttons is done on the widgets themselves.
    QButtonGroup *modes = nullptr;
    QRadioButton *addRadio = nullptr;
    QRadioButton *newRadio = nullptr;
    QRadioButton *updateRadio = nullptr;
    QGroupBox *locationGroup = nullptr;
    QCheckBox *centerBox = nullptr;
    QCheckBox *snapBox = nullptr;
    QCheckBox *keepLocationBox = nullptr;
    QGroupBox *sizeGroup = nullptr;
    QRadioButton *sameScaleRadio = nullptr;
    QRadioButton *automaticRadio = nullptr;
    QRadioButton *keepSizeRadio = nullptr;
    QWidget *unitRow = nullptr;
    QComboBox *unitList = nullptr;
    QGroupBox *upGroup = nullptr;
    QComboBox *upList = nullptr;
    QGroupBox *cameraGroup = nullptr;
    QCheckBox *adjustCameraBox = nullptr;
    QCheckBox *adjustEnvironmentBox = nullptr;
    QCheckBox *importCamerasBox = nullptr;
    QGroupBox *materialsGroup = nullptr;
    QCheckBox *retainBox = nullptr;
    QCheckBox *keepPartsBox = nullptr;
    QWidget *groupByRow = nullptr;
    QComboBox *groupByList = nullptr;
    QCheckBox *separateLayerBox = nullptr;
    QCheckBox *useTemplateBox = nullptr;
    QComboBox *templateList = nullptr;
    QGroupBox *geometryGroup = nullptr;
    PDoubleSliderEdit *tessellationSlider = nullptr;
    QCheckBox *accurateBox = nullptr;
    QCheckBox *oldImporterBox = nullptr;
    QCheckBox *normalsBox = nullptr;
    QFrame *bottomLine = nullptr;
    QPushButton *settingsButton = nullptr;
    QPushButton *okButton = nullptr;
    QPushButton *cancelButton = nullptr;
};
