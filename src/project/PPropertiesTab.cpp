#include "project/PPropertiesTab.h"

#include "PContext.h"
#include "PNode.h"
#include "project/PAnimationProperties.h"
#include "project/PElementSelectionDialog.h"
#include "project/PCameraProperties.h"
#include "project/PModelProperties.h"
#include "project/PObjectProperties.h"
#include "project/PProjectMaterialView.h"
#include "project/PTransformationProperties.h"

#include <QTabWidget>
#include <QVBoxLayout>

#include <vector>

PPropertiesTab::PPropertiesTab(PProjectMaterialModel *materialModel, QWidget *parent) : QWidget(parent)
{
    PContext *hub = PContext::instance();
    // The pages live as long as the tab, whether a set shows them or not.
    modelPage = new PModelProperties(hub);
    objectPage = new PObjectProperties(hub);
    transformationPage = new PTransformationProperties(hub);
    animationPage = new PAnimationProperties(hub);
    cameraPage = new PCameraProperties(hub);
    materialPage = new PProjectMaterialView(materialModel);

    tabs = new QTabWidget;
    tabs->setStyleSheet(QStringLiteral("QTabWidget::tab-bar { alignment: center; }"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(tabs, 1);
    tabs->addTab(materialPage, tr("Materials"));

    connect(cameraPage, &PCameraProperties::showModelProperties, this, &PPropertiesTab::showModelProperties);
    // The pages keep the nodes they show; a rebuilt tree deletes them.
    connect(hub, &PContext::sceneNodesReleased, this, [this] {
        cameraPage->setCamera(nullptr);
        objectPage->setNodes({});
        transformationPage->setNodes({});
        // The model page reads the scene model, which may be going: the next scene refreshes it.
        selection.clear();
        showPages(0);
    });
    setNodes({});
}

PPropertiesTab::~PPropertiesTab()
{
    // Pages in the tab widget go with it; the others have no parent and go now: later, the hub
    // their destructors unregister from may be gone already.
    for (QWidget *page : std::vector<QWidget *>{modelPage, objectPage, transformationPage, animationPage, cameraPage,
                                                materialPage})
        if (!page->parent())
            delete page;
}

void PPropertiesTab::setNodes(const QList<PNode *> &nodes)
{
    selection = nodes;
    if (nodes.isEmpty()) {
        modelPage->refresh();
        showPages(0);
    } else if (nodes.size() == 1 && nodes.front()->kind == PNode::Animation) {
        animationPage->setAnimationNode(nodes.front(), nullptr);
        showPages(1);
    } else if (nodes.size() == 1 && nodes.front()->kind == PNode::Camera) {
        cameraPage->setCamera(nodes.front());
        showPages(2);
    } else {
        objectPage->setNodes(nodes);
        transformationPage->setNodes(nodes);
        showPages(3);
    }
}

void PPropertiesTab::showModelProperties()
{
    setNodes({});
}

void PPropertiesTab::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    setNodes(selection);
}

void PPropertiesTab::showPages(int set)
{
    struct Page {
        QWidget *widget;
        QString title;
        int set;
    };
    // In insertion order: each goes to index 0, so "Properties" ends up before "Position".
    const Page pages[] = {
        {modelPage, tr("Scene"), 0},
        {animationPage, tr("Animation"), 1},
        {cameraPage, tr("Camera"), 2},
        {transformationPage, tr("Position"), 3},
        {objectPage, tr("Properties"), 3},
    };
    QWidget *current = tabs->currentWidget();
    // The stack shows a page when it becomes current; showing it here as well would draw it
    // behind the current one.
    for (const Page &p : pages)
        if (p.set == set && tabs->indexOf(p.widget) < 0)
            tabs->insertTab(0, p.widget, p.title);
    for (const Page &p : pages) {
        const int index = tabs->indexOf(p.widget);
        if (p.set != set && index >= 0) {
            tabs->removeTab(index);
            p.widget->hide();
        }
    }
    if (current && tabs->indexOf(current) >= 0 && !selection.isEmpty())
        tabs->setCurrentWidget(current);
    else
        tabs->setCurrentIndex(0);
}
