/*
 * Builds two floating panels: one with the mode buttons, axis choice, Done and Cancel of a move
 * tool, and one with a title and a Done button. Clicks on the first go to hub->moveTool, and the
 * tool calls back through showMode, showForTexture and setGlobalChecked to keep the buttons in
 * step. That panel arranges one set of widgets in either a node or a texture layout and emits
 * resized when its size may have changed. The second panel is shown and hidden by actions of the
 * input context. The hub and its parts may be null; a click then changes only the panel.
 */
#include "realtime/PMoveControl.h"

#include "PContext.h"
#include "PInputContext.h"
#include "realtime/PMoveTool.h"
#include "realtime/PRealtimeContext.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QRadioButton>
#include <QToolButton>

namespace {
// The frame both panels share.
void paintPanelFrame(QWidget *widget)
{
    // drawRect reaches one pixel past the rectangle's right and bottom, so a panel 100 wide has
    // its lines at x = 1 and x = 99.
    QPainter painter(widget);
    painter.setPen(Qt::lightGray);
    painter.drawRect(QRect(QPoint(1, 1), QPoint(widget->width() - 2, widget->height() - 2)));
}

QToolButton *modeButton(const QString &text, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setText(text);
    button->setCheckable(true);
    return button;
}
} // namespace

PMoveControl::PMoveControl(PContext *hub, QWidget *parent) : QWidget(parent), hub(hub)
{
    setWindowOpacity(0.7);
    translateButton = modeButton(tr("Translate"), this);
    rotateButton = modeButton(tr("Rotate"), this);
    scaleButton = modeButton(tr("Scale"), this);
    snapButton = new QToolButton(this);
    snapButton->setText(tr("Snap to ground"));
    positionButton = modeButton(tr("Position"), this);
    positionButton->setIcon(QIcon(QStringLiteral(":ui/project/crosshair.png")));
    positionButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    doneButton = new QToolButton(this);
    doneButton->setAutoRaise(true);
    doneButton->setIcon(QIcon(QStringLiteral(":ui/check.png")));
    doneButton->setToolTip(tr("Done"));
    cancelButton = new QToolButton(this);
    cancelButton->setAutoRaise(true);
    cancelButton->setIcon(QIcon(QStringLiteral(":ui/x.png")));
    cancelButton->setToolTip(tr("Cancel"));
    localButton = new QRadioButton(tr("Local"), this);
    globalButton = new QRadioButton(tr("Global"), this);
    axisLabel = new QLabel(tr("Axis:"), this);
    rotationHint = new QLabel(tr("Shift+LMB drag to rotate by 15 degree increments"), this);
    rotationHint->setAlignment(Qt::AlignCenter);
    rotationHint->hide();

    grid = new QGridLayout(this);
    grid->setContentsMargins(5, 5, 5, 5);
    grid->setSpacing(2);
    axisBox = new QWidget(this);
    axisRow = new QHBoxLayout(axisBox);
    axisRow->setContentsMargins(0, 0, 0, 0);
    axisRow->addWidget(axisLabel);
    axisRow->addWidget(localButton);
    axisRow->addWidget(globalButton);

    // clicked is not sent by setChecked, so the tool can update the buttons without its own
    // setters being called back.
    connect(translateButton, &QToolButton::clicked, this, &PMoveControl::translateClicked);
    connect(rotateButton, &QToolButton::clicked, this, &PMoveControl::rotateClicked);
    connect(scaleButton, &QToolButton::clicked, this, &PMoveControl::scaleClicked);
    connect(positionButton, &QToolButton::clicked, this, &PMoveControl::positionClicked);
    connect(snapButton, &QToolButton::clicked, this, &PMoveControl::snapClicked);
    connect(doneButton, &QToolButton::clicked, this, &PMoveControl::doneClicked);
    connect(cancelButton, &QToolButton::clicked, this, &PMoveControl::cancelClicked);
    connect(localButton, &QRadioButton::clicked, this, &PMoveControl::localClicked);
    connect(globalButton, &QRadioButton::clicked, this, &PMoveControl::globalClicked);

    // layoutBuilt is still false, so this first call does build the grid.
    useNodeLayout();
    setGlobalChecked(hub && hub->moveTool && hub->moveTool->globalAxes);
    hide();
}

void PMoveControl::paintEvent(QPaintEvent *)
{
    paintPanelFrame(this);
}

void PMoveControl::sizeChanged()
{
    adjustSize();
    emit resized();
}

void PMoveControl::takeItemsOut()
{
    while (QLayoutItem *item = grid->takeAt(0))
        delete item; // the widgets stay; only their layout items go
}

// showMode calls this again and again, so it leaves at once when the layout is already in place.
// Otherwise the same widgets are taken out of the grid and placed anew, with the texture-only
// Position button hidden.
void PMoveControl::useNodeLayout()
{
    if (layoutBuilt && !textureLayout)
        return;
    takeItemsOut();
    snapButton->show();
    axisBox->show();
    positionButton->hide();
    grid->addWidget(rotationHint, 0, 0, 1, 5, Qt::AlignCenter);
    grid->addWidget(translateButton, 1, 0);
    grid->addWidget(rotateButton, 1, 1);
    grid->addWidget(scaleButton, 1, 2);
    grid->addWidget(snapButton, 1, 3, 1, 2);
    grid->addWidget(axisBox, 2, 0, 1, 3);
    grid->addWidget(cancelButton, 2, 3);
    grid->addWidget(doneButton, 2, 4);
    textureLayout = false;
    layoutBuilt = true;
    sizeChanged();
}

// The texture layout has no snap or axis choice, as the tool keeps to local axes there, and it
// puts the buttons in a single row under the hint.
void PMoveControl::useTextureLayout()
{
    if (layoutBuilt && textureLayout)
        return;
    takeItemsOut();
    rotationHint->hide();
    snapButton->hide();
    axisBox->hide();
    positionButton->show();
    grid->addWidget(rotationHint, 0, 0, 1, 6, Qt::AlignCenter);
    grid->addWidget(translateButton, 1, 0);
    grid->addWidget(rotateButton, 1, 1);
    grid->addWidget(scaleButton, 1, 2);
    grid->addWidget(positionButton, 1, 3);
    grid->addWidget(cancelButton, 1, 4);
    grid->addWidget(doneButton, 1, 5);
    textureLayout = true;
    layoutBuilt = true;
    sizeChanged();
}

// The buttons are in no exclusive group. A click on the button already checked unticks it, and
// this ticks it again.
void PMoveControl::checkOnly(QToolButton *on)
{
    for (QToolButton *button : {translateButton, rotateButton, scaleButton, positionButton})
        button->setChecked(button == on);
}

void PMoveControl::showMode(int kind, double, double, double)
{
    // resized is sent here because useNodeLayout returns without a signal when the layout has not
    // changed.
    if (!isVisible()) {
        show();
        emit resized();
    }
    useNodeLayout();
    // A kind other than 1 or 2 counts as translate.
    checkOnly(kind == 1 ? rotateButton : kind == 2 ? scaleButton : translateButton);
}

void PMoveControl::showForTexture()
{
    if (!isVisible()) {
        show();
        emit resized();
    }
    useTextureLayout();
    checkOnly(translateButton);
}

// Both radio buttons share a parent, so checking one unchecks the other.
void PMoveControl::setGlobalChecked(bool global)
{
    (global ? globalButton : localButton)->setChecked(true);
}

void PMoveControl::hideControl()
{
    // Listeners of closed still find the panel in place, as it is hidden only afterwards.
    emit closed();
    hide();
}

void PMoveControl::showHint(bool show)
{
    // isHidden tells the hint's own state even while the whole panel is not shown; isVisible would
    // be false then.
    if (rotationHint->isHidden() == !show)
        return;
    rotationHint->setVisible(show);
    sizeChanged();
}

void PMoveControl::translateClicked()
{
    checkOnly(translateButton);
    showHint(false);
    if (hub && hub->moveTool)
        hub->moveTool->setTranslateMode();
}

// Only rotation shows the hint, since only there does Shift snap the drag.
void PMoveControl::rotateClicked()
{
    checkOnly(rotateButton);
    showHint(true);
    if (hub && hub->moveTool)
        hub->moveTool->setRotateMode();
}

void PMoveControl::scaleClicked()
{
    checkOnly(scaleButton);
    showHint(false);
    if (hub && hub->moveTool)
        hub->moveTool->setScaleMode();
}

void PMoveControl::positionClicked()
{
    checkOnly(positionButton);
    showHint(false);
    if (hub && hub->moveTool)
        hub->moveTool->setPositionMode();
}

void PMoveControl::localClicked()
{
    if (hub && hub->moveTool)
        hub->moveTool->setGlobalAxes(!localButton->isChecked());
}

void PMoveControl::globalClicked()
{
    if (hub && hub->moveTool)
        hub->moveTool->setGlobalAxes(globalButton->isChecked());
}

void PMoveControl::snapClicked()
{
    if (hub && hub->moveTool)
        hub->moveTool->snapToGround();
}

void PMoveControl::doneClicked()
{
    // The tool's close hides this panel through hideControl.
    if (hub && hub->moveTool)
        hub->moveTool->close();
}

void PMoveControl::cancelClicked()
{
    // cancel puts the saved matrices back first, then closes in the same way.
    if (hub && hub->moveTool)
        hub->moveTool->cancel();
}

PDoneControl::PDoneControl(PContext *hub, QWidget *parent) : QWidget(parent), hub(hub)
{
    setWindowOpacity(0.7);
    QFont bold = font();
    bold.setWeight(QFont::Bold);
    bold.setPixelSize(12);
    titleLabel = new QLabel(QStringLiteral("Title"), this);
    titleLabel->setFont(bold);
    doneButton = new QToolButton(this);
    doneButton->setText(tr("Done"));
    doneButton->setFont(bold);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(5, 5, 5, 5);
    row->addWidget(titleLabel);
    row->addWidget(doneButton);
    connect(doneButton, &QToolButton::clicked, this, &PDoneControl::doneClicked);
    // The slots are named by strings, so renaming one also means changing the text here and in the
    // destructor.
    if (hub && hub->inputContext) {
        hub->inputContext->connectAction(PInput::ShowDone, this, "showDone");
        hub->inputContext->connectAction(PInput::HideDone, this, "hideDone");
    }
    hide();
}

// Takes back the two connections made in the constructor, with the same actions and names.
PDoneControl::~PDoneControl()
{
    if (hub && hub->inputContext) {
        hub->inputContext->disconnectAction(PInput::ShowDone, this, "showDone");
        hub->inputContext->disconnectAction(PInput::HideDone, this, "hideDone");
    }
}

void PDoneControl::paintEvent(QPaintEvent *)
{
    paintPanelFrame(this);
}

void PDoneControl::showDone(PInput::Action, QString title)
{
    // The text must be set before adjustSize, and resized sent last, so that listeners see the
    // final size.
    titleLabel->setText(title);
    adjustSize();
    show();
    emit resized();
}

void PDoneControl::hideDone(PInput::Action)
{
    hide();
}

// DoneClosed is sent last, after the panel is hidden and the click mode told to clear.
void PDoneControl::doneClicked()
{
    hide();
    if (hub && hub->realtimeContext)
        hub->realtimeContext->clearClickMode();
    if (hub && hub->inputContext)
        hub->inputContext->trigger(PInput::DoneClosed);
}
