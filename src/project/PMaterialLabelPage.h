// The Labels tab of the material edit page: the edited material's labels in stacking order,
// adding, duplicating, deleting, reordering, loading and reloading them, placing the current
// one by a click in the real-time view or with the move tool, and its parameters. Every
// change goes into the material manager's labels and is committed with an undo step.
#pragma once

#include "PInputContext.h"
#include "realtime/PRealtimeContext.h"

#include <QColor>
#include <QString>
#include <QWidget>

class PColorWidget;
class PComboBox;
class PContext;
class PDoubleSliderEdit;
class PListWidget;
class PScaleWidget;
class PTextureButton;
class QCheckBox;
class QGroupBox;
class QLineEdit;
class QMimeData;
class QPushButton;
class QToolButton;
class orvMaterial_manager;
class orvMaterial_texture;

class PMaterialLabelPage : public QWidget
{
    Q_OBJECT
public:
    PMaterialLabelPage(PContext *hub, orvMaterial_manager *manager, int objectId);
    ~PMaterialLabelPage() override;

    int currentRow() const;
    void setCurrentRow(int row);

    // The last edit's source is shared by every label page; a new material or a change made
    // elsewhere starts a new undo step.
    static void forgetLastSource();

    // The widgets, for the tests.
    PListWidget *list() const { return labelList; }
    PTextureButton *imageButton() const { return image; }
    QLineEdit *fileField() const { return fileName; }
    PComboBox *projectionCombo() const { return projection; }
    QToolButton *positionButton() const { return positioning; }
    QPushButton *addButton() const { return add; }
    QPushButton *deleteButton() const { return remove; }
    QPushButton *upButton() const { return up; }
    QPushButton *downButton() const { return down; }
    QPushButton *loadButton() const { return loadFile; }
    QPushButton *refreshButton() const { return refresh; }
    PScaleWidget *scaleWidget() const { return scale; }
    PDoubleSliderEdit *control(const QString &label) const;
    QCheckBox *checkBox(const QString &text) const;
    QGroupBox *mappingGroup() const { return mapping; }
    QGroupBox *propertiesGroup() const { return properties; }
    orvMaterial_texture *currentLabel() const { return current; }

public slots:
    void addLabel();
    void duplicateLabel();
    void deleteLabel();
    void moveUp();
    void moveDown();
    void position();
    void positionLabel(RealtimeImageClickMode mode, PRealtimeImageClickData &data);
    void positionDoneClosed(PInput::Action action);
    void closeMoveControl();
    void labelSelectionChanged();
    void scaleUpdated(float x, float y);
    void parametersChanged(int updateId);
    void parametersChanged();
    void projectionChanged(int index);
    void flipClicked();
    void repeatClicked();
    void twoSidedClicked();
    void specularColorUpdated(QColor colour);
    void loadLabel();
    void visibleLabel();
    void refreshLabel();
    void loadTextureFromDrop(const QMimeData *data);
    void texturePositionUpdated(orvMaterial_texture *label);

protected:
    void hideEvent(QHideEvent *event) override;

private:
    void loadPreview(orvMaterial_texture *label, bool reload);
    void refreshList();
    void updatePositionButton();
    void showLabel();
    void commit(const void *source);
    QString chooseFile();
    void resetImageCheck();
    void enableDepth();

    PContext *hub;
    orvMaterial_manager *manager;
    int objectId;
    QGroupBox *mapping = nullptr;
    QGroupBox *properties = nullptr;
    PListWidget *labelList = nullptr;
    PTextureButton *image = nullptr;
    PScaleWidget *scale = nullptr;
    QLineEdit *fileName = nullptr;
    PComboBox *projection = nullptr;
    QPushButton *add = nullptr, *remove = nullptr, *up = nullptr, *down = nullptr;
    QPushButton *loadFile = nullptr, *refresh = nullptr;
    QToolButton *positioning = nullptr;
    QCheckBox *flipH = nullptr, *flipV = nullptr, *repeat = nullptr, *twoSided = nullptr;
    PDoubleSliderEdit *shiftXEdit = nullptr, *shiftYEdit = nullptr, *angleEdit = nullptr, *intensityEdit = nullptr,
                      *depthEdit = nullptr, *iorEdit = nullptr, *contrastEdit = nullptr;
    PColorWidget *specular = nullptr;
    orvMaterial_texture *current = nullptr;
    float shiftX = 0.0f, shiftY = 0.0f, angle = 0.0f, intensity = 0.0f, depth = 0.0f, ior = 0.0f, contrast = 0.0f;
    QString pendingPath;
};
