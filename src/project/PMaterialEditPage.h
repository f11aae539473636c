// The Material tab of the project window: one material of the scene with its thumbnail,
// name and type, and the tabs Properties, Textures and Labels. The page holds no material
// data; the hub's material manager does, and every edit takes one path back: an undo step
// with the last committed state, the commit to the engine and a new thumbnail.
#pragma once

#include "PInputContext.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QWidget>

#include <set>

class PMaterialLabelPage;
class PMaterialMapPage;
class PMaterialPropertiesWidget;
class PPixmapLabel;
class PProjectMaterialModel;
class PProjectMaterialView;
class PSplitter;
class PTextureButton;
class QComboBox;
class QLineEdit;
class QMimeData;
class QStackedLayout;
class QTabWidget;
class QToolButton;
class orvMaterial_manager;
class orvMaterial_texture;
struct orvRT_param_tree;

class PMaterialEditPage : public QWidget
{
    Q_OBJECT
public:
    using ShaderType = QPair<QString, QString>; // label, engine shader name (empty: separator)

    explicit PMaterialEditPage(PProjectMaterialModel *model);
    ~PMaterialEditPage() override;

    // Built on first use; the conditional rows follow the configuration of that moment.
    static const QList<ShaderType> &shaderTypes();

    int materialId() const { return editedMaterial; }
    int objectId() const { return editedObject; }
    int textureSlotOf(const QObject *widget) const;

    // The widgets, for the tests; null while no material is edited.
    QTabWidget *tabs() const { return tabWidget; }
    QComboBox *typeCombo() const { return typeBox; }
    QLineEdit *nameEdit() const { return nameField; }
    QToolButton *saveButton() const { return saveToLibraryButton; }
    PPixmapLabel *thumbnailLabel() const { return thumbnail; }
    PMaterialPropertiesWidget *panel() const { return properties; }
    PMaterialLabelPage *labelPage() const { return labels; }
    PMaterialMapPage *mapPage(int slot) const { return mapPages[slot]; }
    PTextureButton *textureButton(int slot) const { return buttons[slot]; }
    QStackedLayout *mapStack() const { return stack; }
    PSplitter *splitter() const { return split; }
    QWidget *header() const { return headerWidget; }

signals:
    void showPage();

public slots:
    void editMaterial(int matId, int objId);
    void updateEditMaterial(int matId, int objId);
    void initRTApi();
    void refreshMaterial(PInput::Action action, orvRT_param_tree *edit);
    void refreshIfMaterialInSet(std::set<int> ids);
    void materialDeleted(PInput::Action action, int id);
    void materialUpdated(int id, QPixmap *px);
    void materialRenamed(int id, QString name);
    void saveMaterialName();
    void saveToLibrary();
    void shaderTypeChanged(int index);
    void parameterUpdated(qintptr updateId);
    void parameterUpdated();
    void loadTextureMap(QWidget *origin);
    void loadTextureMap();
    void refreshTextureMap(QWidget *origin);
    void refreshTextureMap();
    void deleteTextureMap(QWidget *origin);
    void deleteTextureMap();
    void visibleTextureMap();
    void loadTextureMapFromDrop(const QMimeData *data);
    void proceduralTexture(bool enable, orvMaterial_texture *map);
    void syncWithMatchingProceduralMap(orvMaterial_texture *map);
    void colorButton();
    void specularButton();
    void bumpButton();
    void opacityButton();
    void showColorMap();
    void showSpecularMap();

protected:
    bool event(QEvent *event) override;

private:
    void rebuild();
    void refreshShaderTypes();
    QWidget *buildHeader();
    QWidget *buildTabs();
    void writeBack(qintptr updateId, QObject *source);
    void setTextureFile(const QString &path, int slot, bool reload, bool resetScale);
    void loadTextureFor(int slot, QObject *source);
    QString chooseTextureFile();
    void showSlot(int slot);
    void clearSlotControls(int slot);
    void forgetUndoKey();
    QString shaderName() const;
    void refreshTreeIcon();

    orvMaterial_manager *manager = nullptr;
    int editedMaterial = -1;
    int editedObject = -1;
    qintptr lastUpdateKey = 0;
    bool haveUpdateKey = false; // cleared: the next edit pushes its own undo step
    QList<ShaderType> types;
    PProjectMaterialModel *model;
    PSplitter *split = nullptr;
    QWidget *content = nullptr;
    QWidget *headerWidget = nullptr;
    QWidget *tabsContainer = nullptr;
    QTabWidget *tabWidget = nullptr;
    PMaterialPropertiesWidget *properties = nullptr;
    PMaterialLabelPage *labels = nullptr;
    QStackedLayout *stack = nullptr;
    PMaterialMapPage *mapPages[4] = {};
    PTextureButton *buttons[4] = {};
    QLineEdit *nameField = nullptr;
    QComboBox *typeBox = nullptr;
    QToolButton *saveToLibraryButton = nullptr;
    PPixmapLabel *thumbnail = nullptr;
    bool building = false;
};
