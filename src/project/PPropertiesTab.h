// The tab widget under the scene page's tree: the properties of what the tree selects (the
// scene information, an animation, a camera, or the object and position pages), always
// followed by the view of the scene's materials. The scene page holds one; GUI thread only.
#pragma once

#include <QList>
#include <QWidget>

class PAnimationProperties;
class PCameraProperties;
class PModelProperties;
class PNode;
class PObjectProperties;
class PProjectMaterialModel;
class PProjectMaterialView;
class PTransformationProperties;
class QTabWidget;

class PPropertiesTab : public QWidget
{
    Q_OBJECT
public:
    explicit PPropertiesTab(PProjectMaterialModel *materialModel, QWidget *parent = nullptr);
    ~PPropertiesTab() override;

    // The tree's selected nodes; an empty list shows the scene information.
    void setNodes(const QList<PNode *> &nodes);
    const QList<PNode *> &nodes() const { return selection; }

    QTabWidget *tabWidget() const { return tabs; }
    PModelProperties *modelProperties() const { return modelPage; }
    PObjectProperties *objectProperties() const { return objectPage; }
    PTransformationProperties *transformationProperties() const { return transformationPage; }
    PAnimationProperties *animationProperties() const { return animationPage; }
    PCameraProperties *cameraProperties() const { return cameraPage; }
    PProjectMaterialView *materialView() const { return materialPage; }

public slots:
    void showModelProperties();

protected:
    void showEvent(QShowEvent *event) override;

private:
    // The page sets: 0 scene, 1 animation, 2 camera, 3 properties and position.
    void showPages(int set);

    QTabWidget *tabs;
    PModelProperties *modelPage;
    PObjectProperties *objectPage;
    PTransformationProperties *transformationPage;
    PAnimationProperties *animationPage;
    PCameraProperties *cameraPage;
    PProjectMaterialView *materialPage;
    QList<PNode *> selection;
};
