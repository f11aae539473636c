#include "animation/PAnimationWizard.h"

#include "PContext.h"
#include "PNode.h"
#include "PSceneModel.h"
#include "animation/PAnimationWizardPages.h"
#include "project/PSceneTreeWidgetItem.h"
#include "timeline/PTimeline.h"
#include "timeline/PTimelineContext.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QSettings>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {
const char *const geometryKey = "PAnimationWizard.geometry";
} // namespace

PAnimationWizard::PAnimationWizard(PContext *context, QWidget *parent) : QDialog(parent, Qt::Tool)
{
    wizardState.context = context;
    wizardState.wizard = this;
    setWindowTitle(tr("Animation Wizard"));

    title = new QLabel(tr("Animation Type"));
    title->setStyleSheet(QStringLiteral("QLabel { color: #82a7d4; font: 16px; }"));
    title->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    auto *picture = new QLabel;
    picture->setPixmap(QPixmap(QStringLiteral(":/ui/wizard/wizard.png")));
    picture->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    auto *heading = new QHBoxLayout;
    heading->addWidget(title);
    heading->addWidget(picture);

    auto *line = new QFrame;
    line->setFrameShape(QFrame::HLine);

    pages = new QStackedWidget;
    typeWidget = new PAnimationTypeWidget(&wizardState);
    modelWidget = new PAnimationModelWidget(&wizardState);
    cameraWidget = new PAnimationCameraWidget(&wizardState);
    propertiesWidget = new PAnimationPropertiesWidget(&wizardState);
    placeholderWidget = new PAnimationNotImplementedWidget(&wizardState);
    pages->addWidget(typeWidget);
    pages->addWidget(modelWidget);
    pages->addWidget(cameraWidget);
    pages->addWidget(propertiesWidget);
    pages->addWidget(placeholderWidget);

    cancelPush = new QPushButton(tr("Cancel"));
    backPush = new QPushButton(tr("Back"));
    nextPush = new QPushButton(tr("Next"));
    // Return presses none of them: it belongs to the fields of the pages.
    for (QPushButton *b : {cancelPush, backPush, nextPush}) {
        b->setDefault(false);
        b->setAutoDefault(false);
    }
    connect(cancelPush, &QPushButton::clicked, this, &PAnimationWizard::cancel);
    connect(backPush, &QPushButton::clicked, this, &PAnimationWizard::back);
    connect(nextPush, &QPushButton::clicked, this, &PAnimationWizard::next);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(cancelPush);
    buttons->addStretch();
    buttons->addWidget(backPush);
    buttons->addWidget(nextPush);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(heading);
    layout->addWidget(line);
    layout->addWidget(pages);
    layout->addLayout(buttons);

    if (!restoreGeometry(QSettings().value(QLatin1String(geometryKey)).toByteArray()))
        setFixedSize(350, 550);
}

PAnimationWizard::~PAnimationWizard()
{
    QSettings().setValue(QLatin1String(geometryKey), saveGeometry());
}

QByteArray PAnimationWizard::installerOf(int type)
{
    switch (type) {
    case WizardTurntable:
        return "turntable";
    case WizardTranslation:
    case WizardCameraTranslation:
        return "translation";
    case WizardRotation:
        return "rotation";
    case WizardOrbit:
        return "orbit";
    case WizardZoom:
        return "dolly";
    case WizardInclination:
        return "inclination";
    default:
        return QByteArray();
    }
}

QString PAnimationWizard::animationNameOf(int type, const PContext *context)
{
    const PSceneModel *model = context ? context->sceneModel : nullptr;
    auto next = [](int count) { return QString::number(count + 1); };
    switch (type) {
    case WizardTurntable:
        return tr("turntable %1").arg(next(model ? model->turntableCount : 0));
    case WizardTranslation:
    case WizardCameraTranslation:
        return tr("translation %1").arg(next(model ? model->translationCount : 0));
    case WizardRotation:
        return tr("rotation %1").arg(next(model ? model->rotationCount : 0));
    case WizardOrbit:
        return tr("orbit %1").arg(next(model ? model->orbitCount : 0));
    case WizardZoom:
        return tr("zoom %1").arg(next(model ? model->dollyCount : 0));
    case WizardInclination:
        // Inclinations have no counter of their own; they take the orbits'.
        return tr("inclination %1").arg(next(model ? model->orbitCount : 0));
    default:
        return QString();
    }
}

void PAnimationWizard::setNextEnabled(bool on)
{
    nextPush->setEnabled(on);
}

void PAnimationWizard::setBackVisible(bool on)
{
    backPush->setVisible(on);
}

void PAnimationWizard::setNextIsFinish(bool finish)
{
    nextPush->setText(finish ? tr("Finish") : tr("Next"));
}

void PAnimationWizard::setTitle(const QString &text)
{
    title->setText(text);
}

int PAnimationWizard::currentPage() const
{
    return pages->currentIndex();
}

void PAnimationWizard::deleteCreated()
{
    if (!wizardState.created)
        return;
    PNode_animation *created = wizardState.created;
    wizardState.created = nullptr;
    if (!created->del)
        created->remove(true);
}

void PAnimationWizard::createAnimation()
{
    deleteCreated();
    PNode *target = wizardState.target;
    const QByteArray installer = installerOf(wizardState.type);
    if (!target || installer.isEmpty())
        return;
    const QByteArray name = animationNameOf(wizardState.type, wizardState.context).toUtf8();
    PNode *made = target->createAnimation(installer.constData(), name.constData(), true, true);
    if (!made || made->kind != PNode::Animation)
        return;
    wizardState.created = static_cast<PNode_animation *>(made);
    if (PSceneTreeWidgetItem *row = target->treeItem) {
        auto *animationRow = new PSceneTreeWidgetItem(made);
        row->insertChild(0, animationRow);
        row->setSelected(false);
        row->setExpanded(true);
        animationRow->setSelected(true);
    }
}

void PAnimationWizard::next()
{
    switch (pages->currentIndex()) {
    case TypePage:
        if (wizardState.type >= WizardTurntable && wizardState.type <= WizardRotation)
            pages->setCurrentIndex(ModelPage);
        else if (wizardState.type >= WizardOrbit && wizardState.type <= WizardCameraTranslation)
            pages->setCurrentIndex(CameraPage);
        else
            pages->setCurrentIndex(PlaceholderPage);
        break;
    case ModelPage:
    case CameraPage:
        createAnimation();
        pages->setCurrentIndex(PropertiesPage);
        break;
    case PropertiesPage:
        coverCreatedAnimation();
        done(1);
        break;
    default:
        done(0);
        break;
    }
}

void PAnimationWizard::coverCreatedAnimation()
{
    // The new bar set the play end to the root's end of that moment, its default length; the
    // duration typed afterwards lengthened it. Playback and the preview show all of it.
    PTimelineContext *timeline = wizardState.context ? wizardState.context->timelineContext : nullptr;
    PAnimationTimeline *bar = timeline ? timeline->itemOf(wizardState.created) : nullptr;
    if (bar && timeline->effectivePlayEnd() < bar->end())
        timeline->setPlayEnd(timeline->endTime());
}

void PAnimationWizard::back()
{
    switch (pages->currentIndex()) {
    case ModelPage:
    case CameraPage:
    case PlaceholderPage:
        pages->setCurrentIndex(TypePage);
        break;
    case PropertiesPage:
        pages->setCurrentIndex(wizardState.type <= WizardRotation ? ModelPage : CameraPage);
        break;
    default:
        break;
    }
}

void PAnimationWizard::cancel()
{
    deleteCreated();
    PTimelineContext *timeline = wizardState.context ? wizardState.context->timelineContext : nullptr;
    if (timeline && timeline->playEndFrame() < 2)
        timeline->stopPlayback();
    done(0);
}
