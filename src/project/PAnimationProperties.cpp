/*
 * Edits one animation node: its name, its times and its engine parameters. setAnimationNode takes
 * a parameter list as current, clones it into saved, and build makes controls that write straight
 * into current. After a write, commit copies the values to the animations with the same id, hands
 * current to the engine and pushes saved as an undo step when a new kind of edit begins. Controls
 * hold pointers into current, so they must be deleted before it is released. Timeline signals and
 * undo or deletion actions bring outside changes back into the panel.
 */
#include "project/PAnimationProperties.h"

#include "PContext.h"
#include "PNode.h"
#include "PRenderContext.h"
#include "PSceneModel.h"
#include "PUndo.h"
#include "engine/orvRT_api.h"
#include "engine/orvRT_param_tree.h"
#include "project/PElementSelectionDialog.h"
#include "timeline/PTimeline.h"
#include "timeline/PTimelineContext.h"
#include "widgets/PDialWidget.h"
#include "widgets/PDoubleSliderEdit.h"
#include "widgets/PEaseChooser.h"
#include "widgets/PPendrelColorTweaker.h"
#include "widgets/PTimeEdit.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>

namespace {

bool named(const orvRT_param_entry &e, const char *name)
{
    return std::strcmp(e.name, name) == 0;
}

// Returns a reference into the entry, so assigning to it edits the parameter list itself. The
// caller must know that the entry holds a float.
float &floatOf(orvRT_param_entry *e)
{
    return *e->as<float>();
}

std::int32_t &intOf(orvRT_param_entry *e)
{
    return *e->as<std::int32_t>();
}

// Looks at the first byte only, so it reads a one-byte boolean without touching the bytes behind
// it.
bool boolOf(const orvRT_param_entry *e)
{
    return e->value[0] != 0;
}

// Booleans are one byte in a snapshot and a whole word in the engine's animation blocks;
// writing the word serves both.
void setBool(orvRT_param_entry *e, bool on)
{
    const std::int32_t word = on ? 1 : 0;
    std::memcpy(e->value, &word, sizeof word);
}

// Values that are plain bytes: those of matrices, texts and shaders point at memory that
// each snapshot owns or shares, and are never copied between animations.
bool plainValue(int type)
{
    return type == ORV_TYPE_COLOR || type == ORV_TYPE_FLOAT || type == ORV_TYPE_INT || type == ORV_TYPE_BOOL ||
           type == ORV_TYPE_QUAD;
}

// Matching by name and type: a copy made by another installer, or one that has fewer
// entries, takes only the values it has room for.
void copyValues(orvRT_param_list *to, const orvRT_param_list *from)
{
    // Entries of the target without a counterpart keep their value. If the source has degrees and
    // axis but the target only degrees, degrees alone is copied.
    for (orvRT_param_entry &e : to->entries) {
        if (!plainValue(e.type))
            continue;
        for (const orvRT_param_entry &s : from->entries)
            if (s.type == e.type && std::strcmp(s.name, e.name) == 0) {
                std::memcpy(e.value, s.value, sizeof e.value);
                // The first match wins if a name occurs twice in the source.
                break;
            }
    }
}

// Lays the widgets out from the left with the spacing between them, none before the first. The
// layout has no parent yet: the caller must add it to another layout, which is also what gives the
// widgets their parent.
QHBoxLayout *row(std::initializer_list<QWidget *> widgets, int spacing)
{
    auto *layout = new QHBoxLayout;
    bool first = true;
    for (QWidget *w : widgets) {
        if (!first)
            layout->addSpacing(spacing);
        layout->addWidget(w);
        first = false;
    }
    layout->addStretch(1);
    return layout;
}

QString apiText(const char *text)
{
    return QCoreApplication::translate("API", text);
}

// The engine names its animation parameters for programs; a row shows a designer's words.
QString parameterLabel(const char *name)
{
    // The table holds untranslated texts that are only marked for translation; apiText translates
    // them at each call, so a label follows the language in use when the panel is built.
    static const struct
    {
        const char *key, *label;
    } labels[] = {
        {"begin_angle", QT_TRANSLATE_NOOP("API", "Start angle")},
        {"end_angle", QT_TRANSLATE_NOOP("API", "End angle")},
        {"hframes", QT_TRANSLATE_NOOP("API", "Horizontal frames")},
        {"vframes", QT_TRANSLATE_NOOP("API", "Vertical frames")},
        {"axis", QT_TRANSLATE_NOOP("API", "Axis")},
    };
    for (const auto &l : labels)
        if (std::strcmp(name, l.key) == 0)
            return apiText(l.label);
    // A name missing from the table is looked up as it stands and shows unchanged if it has no
    // translation.
    return apiText(name);
}

// An axis number shown by the axis's name; numbers past Z stay numbers.
class AxisSpinBox : public QSpinBox
{
protected:
    QString textFromValue(int value) const override
    {
        // 0, 1 and 2 become X, Y and Z: for 1, 'X' + 1 is 'Y'. A value such as 3 or -1 is shown as
        // a number.
        return value >= 0 && value <= 2 ? QString(QLatin1Char(char('X' + value))) : QSpinBox::textFromValue(value);
    }
    // The inverse of textFromValue, which must stay in step with it: "y" gives 1. Other text is
    // read as a number.
    int valueFromText(const QString &text) const override
    {
        const QString t = text.trimmed().toUpper();
        if (t.size() == 1 && t[0] >= QLatin1Char('X') && t[0] <= QLatin1Char('Z'))
            return t[0].unicode() - 'X';
        return QSpinBox::valueFromText(text);
    }
    // The base class accepts only numeric input, so without this override a typed letter would be
    // refused before valueFromText sees it.
    QValidator::State validate(QString &text, int &pos) const override
    {
        const QString t = text.trimmed().toUpper();
        if (t.size() == 1 && t[0] >= QLatin1Char('X') && t[0] <= QLatin1Char('Z'))
            return QValidator::Acceptable;
        return QSpinBox::validate(text, pos);
    }
};

} // namespace

// Starts on the hint shown by clear() and then subscribes to changes from outside. Each part of
// the hub may be missing; its connections are then left out.
PAnimationProperties::PAnimationProperties(PContext *hub) : QWidget(nullptr), hub(hub)
{
    // The contents live in an inner widget's layout, so clearLayout can empty that layout
    // completely while the outer one stays.
    auto *inner = new QWidget;
    mainLayout = new QVBoxLayout(inner);
    mainLayout->setContentsMargins(0, 0, 0, 0);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(inner, 1);
    clear();
    if (hub && hub->timelineContext)
        connect(hub->timelineContext, &PTimelineContext::timelineChanged, this, &PAnimationProperties::timelineChanged);
    // The panel keeps bare node pointers in node and linked; they have to go when the scene's
    // nodes are released.
    if (hub)
        connect(hub, &PContext::sceneNodesReleased, this, &PAnimationProperties::clear);
    if (hub && hub->inputContext) {
        // The handlers are given as strings, which the compiler can't check: renaming
        // timelineDeleted or undo means changing these calls and those in the destructor.
        hub->inputContext->connectAction(PInput::AnimationDeleted, this, "timelineDeleted");
        hub->inputContext->connectAction(PInput::UndoApplied, this, "undo");
    }
}

// Disconnects first, so that no action reaches the panel while its picker and parameter lists are
// being released.
PAnimationProperties::~PAnimationProperties()
{
    if (hub && hub->inputContext) {
        hub->inputContext->disconnectAction(PInput::AnimationDeleted, this, "timelineDeleted");
        hub->inputContext->disconnectAction(PInput::UndoApplied, this, "undo");
    }
    closeDialog();
    releaseCurrent();
    releaseSaved();
}

// Null while there is no hub or renderer, so callers must test the result.
orvRT_api *PAnimationProperties::api() const
{
    return hub && hub->renderContext ? hub->renderContext->generalApi : nullptr;
}

// Gives up the list being edited. currentApplied decides the way: a list that was handed to the
// engine is freed through the engine, one that never was is freed directly.
void PAnimationProperties::releaseCurrent()
{
    if (!current)
        return;
    // The render thread may still have to write it: the release goes into the same queue.
    if (currentApplied && api())
        api()->free_module_params(current);
    else
        orvRT_free_module_params(current);
    current = nullptr;
    currentApplied = false;
}

void PAnimationProperties::releaseSaved()
{
    orvRT_free_module_params(saved);
    saved = nullptr;
}

// Clears the member before closing the window, so a nested call during close() finds no dialog and
// can't delete it a second time.
void PAnimationProperties::closeDialog()
{
    if (!dialog)
        return;
    PElementSelectionDialog *d = dialog;
    dialog = nullptr;
    d->close();
    delete d;
}

// The picker is a window of its own and would otherwise stay open after the panel is hidden.
void PAnimationProperties::hideEvent(QHideEvent *event)
{
    closeDialog();
    QWidget::hideEvent(event);
}

// Only resets pointers and deletes nothing, so it must follow the deletion of the controls. The
// nulls also tell the slots and build which controls and entries the present animation has.
void PAnimationProperties::forgetControls()
{
    plainEntries.clear();
    degreesEntry = easeEntry = axisEntry = worldSpaceEntry = nullptr;
    pivotIdEntry = pivotModeEntry = centerModeEntry = translationEntry = nullptr;
    nameEdit = nullptr;
    startEdit = endEdit = durationEdit = nullptr;
    translate[0] = translate[1] = translate[2] = nullptr;
    distanceEdit = nullptr;
    dial = nullptr;
    easeChooser = nullptr;
    axisButtons = worldSpaceButtons = centerButtons = orientationButtons = pivotModeButtons = nullptr;
    clockwise = nullptr;
    helperField = nullptr;
    dynamicPivot = nullptr;
    helperSet = false;
}

namespace {
// Empties a layout recursively. takeAt hands the item to the caller, and a layout item doesn't own
// its widget, so both are deleted. A nested layout is its own item: it is emptied first and then
// deleted with the final line.
void deleteLayoutItems(QLayout *layout)
{
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *w = item->widget())
            delete w;
        else if (QLayout *l = item->layout())
            deleteLayoutItems(l);
        delete item;
    }
}
} // namespace

void PAnimationProperties::clearLayout()
{
    deleteLayoutItems(mainLayout);
    // Button groups are children of this widget, not of the deleted controls.
    for (QButtonGroup *g : findChildren<QButtonGroup *>(QString(), Qt::FindDirectChildrenOnly))
        delete g;
    forgetControls();
}

// Returns to the state without an animation. The controls go before releaseCurrent, because they
// point into that list.
void PAnimationProperties::clear()
{
    closeDialog();
    node = nullptr;
    linked.clear();
    runKind = RunNone;
    clearLayout();
    releaseCurrent();
    releaseSaved();
    auto *box = new QVBoxLayout;
    box->addWidget(new QLabel(tr("Select an animation node to edit")));
    box->addStretch(1);
    mainLayout->addLayout(box);
}

// Shows an animation and takes ownership of the snapshot, which the caller must not free or use
// afterwards. A null snapshot makes the panel read the values from the engine. Passing the list
// that is already current keeps it and just rebuilds the controls.
void PAnimationProperties::setAnimationNode(PNode *animation, orvRT_param_list *snapshot)
{
    if (!animation || !animation->engineAnimation()) {
        // Without an engine animation the snapshot is still released here, unless it is current,
        // which clear() releases.
        if (snapshot != current)
            orvRT_free_module_params(snapshot);
        clear();
        return;
    }
    closeDialog();
    runKind = RunNone;
    linked.clear();
    // An id of -1 means that the animation is not shared. The list found here may contain the node
    // itself, so the loops over linked skip it.
    if (animation->animationId() != -1 && animation->sceneModel)
        animation->sceneModel->nodesWithAnimationId(linked, animation->animationId(), true);
    node = animation;

    // The controls point into the old snapshot: they go before it does.
    clearLayout();
    if (snapshot != current) {
        releaseCurrent();
        current = snapshot;
    }
    if (!current && api())
        current = api()->get_module_params(node->engineAnimation());
    // saved holds the values before the next edit; commit gives it to the undo step.
    releaseSaved();
    saved = orvRT_param_list::clone(current);

    // Both are set before build, which uses parentIsCamera to choose the axis control and to leave
    // out the pivot group.
    iconKind = node->iconKind();
    parentIsCamera = node->parent && node->parent->kind == PNode::Camera;
    build();
}

// Works in two passes. The loop makes a control for each usable entry or just remembers the entry;
// the code after it arranges them into groups. So the entries may come in any order, although a
// group such as the pivot needs two of them.
void PAnimationProperties::build()
{
    const float start = node->animationStart();
    const float duration = node->animationDuration();
    startEdit = new PTimeEdit(start);
    startEdit->setObjectName(QStringLiteral("start"));
    endEdit = new PTimeEdit(start + duration);
    endEdit->setObjectName(QStringLiteral("end"));
    durationEdit = new PTimeEdit(duration);
    durationEdit->setObjectName(QStringLiteral("duration"));
    for (PTimeEdit *e : {startEdit, endEdit, durationEdit})
        connect(e, &PTimeEdit::timeChanged, this, &PAnimationProperties::timeChanged);

    auto *nameRow = new QHBoxLayout;
    nameRow->addWidget(new QLabel(tr("Name")));
    nameRow->addSpacing(5);
    nameEdit = new QLineEdit(node->name);
    nameEdit->setObjectName(QStringLiteral("name"));
    nameRow->addWidget(nameEdit);
    connect(nameEdit, &QLineEdit::editingFinished, this, &PAnimationProperties::nameEditingFinished);

    QVBoxLayout *plainBox = nullptr;
    // Creates the box at the first plain control, so an animation without such parameters gets no
    // empty layout.
    auto plain = [&plainBox]() {
        if (!plainBox)
            plainBox = new QVBoxLayout;
        return plainBox;
    };
    auto plainRow = [&](QWidget *label, QWidget *control) {
        auto *r = new QHBoxLayout;
        r->addWidget(label);
        r->addWidget(control);
        r->addStretch(1);
        plain()->addLayout(r);
    };

    std::vector<orvRT_param_entry> noEntries;
    // Must stay a reference: the addresses of its entries are stored below and used by the slots,
    // so a copy would lose the edits and resizing the list would leave them dangling. With no list
    // the panel still offers name and times.
    std::vector<orvRT_param_entry> &entries = current ? current->entries : noEntries;
    for (orvRT_param_entry &e : entries) {
        const QString name = QString::fromUtf8(e.name);
        switch (e.type) {
        case ORV_TYPE_COLOR:
            if (named(e, "translation")) {
                translationEntry = &e;
                const char *labels[3] = {"Translate X", "Translate Y", "Translate Z"};
                for (int k = 0; k < 3; ++k) {
                    // Each editor receives the address of one of the three floats, k = 2 being the
                    // third. It writes there itself, which is why translationChanged has nothing
                    // to store and only commits.
                    translate[k] = new PDoubleSliderEdit(tr(labels[k]), -10.0, 10.0, e.as<float>() + k, -FLT_MAX,
                                                         FLT_MAX, nullptr);
                    translate[k]->setAdaptiveRange(true, false);
                    connect(translate[k], &PDoubleSliderEdit::valueUpdated, this,
                            &PAnimationProperties::translationChanged);
                }
            }
            break;
        case ORV_TYPE_FLOAT:
            if (named(e, "degrees")) {
                degreesEntry = &e;
                dial = new PDialWidget(QSize(48, 48), false);
                if (isTurntable()) {
                    // A turntable's dial shows the size of the angle and the direction buttons
                    // show its sign: -360 appears as 360 with Counter Clockwise checked. Elsewhere
                    // the dial takes negative values itself.
                    dial->setValue(std::fabs(floatOf(&e)));
                } else {
                    dial->setAllowNegative(true);
                    dial->setValue(floatOf(&e));
                }
                connect(dial, &PDialWidget::valueChanged, this, &PAnimationProperties::degreesChanged);
            } else if (named(e, "distance")) {
                distanceEdit = new PDoubleSliderEdit(apiText("Distance"), -10.0, 10.0, e.as<float>(), -FLT_MAX,
                                                     FLT_MAX, nullptr);
                distanceEdit->setAdaptiveRange(true, false);
                connect(distanceEdit, &PDoubleSliderEdit::valueUpdated, this,
                        &PAnimationProperties::cameraDistanceChanged);
                plain()->addWidget(distanceEdit);
            } else if (!named(e, "start_time") && !named(e, "duration")) {
                // Floats without a special control end up here. start_time and duration are left
                // out because the time editors cover them.
                auto *spin = new QDoubleSpinBox;
                spin->setFixedWidth(70);
                spin->setRange(-100000000.0, 100000000.0);
                spin->setSingleStep(1.0);
                spin->setValue(floatOf(&e));
                spin->setObjectName(name);
                // The slots of the plain controls find their entry through sender() in this map,
                // so a control missing from it would change nothing.
                plainEntries.insert(spin, &e);
                connect(spin, &QDoubleSpinBox::valueChanged, this, &PAnimationProperties::floatChanged);
                plainRow(new QLabel(parameterLabel(e.name)), spin);
            }
            break;
        case ORV_TYPE_INT:
            if (named(e, "ease")) {
                easeEntry = &e;
                easeChooser = new PEaseChooser;
                easeChooser->setFixedWidth(150);
                easeChooser->setEase(intOf(&e));
                connect(easeChooser, &PEaseChooser::easeChanged, this, &PAnimationProperties::easeChanged);
            } else if (named(e, "axis") && !parentIsCamera) {
                // Under a camera this branch is not taken, and the axis becomes a spin box below
                // that can also show numbers past Z.
                axisEntry = &e;
                axisButtons = new QButtonGroup(this);
                const char *labels[3] = {"X", "Y", "Z"};
                for (int k = 0; k < 3; ++k) {
                    auto *b = new QRadioButton(tr(labels[k]));
                    axisButtons->addButton(b, k);
                    b->setChecked(intOf(&e) == k);
                }
                // idClicked reports clicks by the user, not setChecked, so setting the initial
                // button causes no commit.
                connect(axisButtons, &QButtonGroup::idClicked, this, &PAnimationProperties::axisClicked);
            } else if (named(e, "pivot_id")) {
                // The pivot and center entries are only noted here; their controls are made later,
                // once it is known which entries exist.
                pivotIdEntry = &e;
            } else if (named(e, "pivot_mode")) {
                pivotModeEntry = &e;
            } else if (named(e, "center_mode")) {
                centerModeEntry = &e;
            } else {
                if (named(e, "axis"))
                    axisEntry = &e;
                auto *spin = named(e, "axis") ? new AxisSpinBox : new QSpinBox;
                spin->setFixedWidth(70);
                // Typing 120 then commits once with 120, not with 1, 12 and 120 in turn.
                spin->setKeyboardTracking(false);
                spin->setSingleStep(1);
                // Any value the engine holds shows as it is and survives the next edit.
                spin->setRange(INT_MIN, INT_MAX);
                spin->setValue(intOf(&e));
                spin->setObjectName(name);
                plainEntries.insert(spin, &e);
                connect(spin, &QSpinBox::valueChanged, this, &PAnimationProperties::intChanged);
                plainRow(new QLabel(parameterLabel(e.name)), spin);
            }
            break;
        case ORV_TYPE_BOOL:
            if (named(e, "world_space")) {
                worldSpaceEntry = &e;
                worldSpaceButtons = new QButtonGroup(this);
                auto *local = new QRadioButton(tr("Original local"));
                auto *global = new QRadioButton(tr("Global"));
                worldSpaceButtons->addButton(local, 0);
                worldSpaceButtons->addButton(global, 1);
                (boolOf(&e) ? global : local)->setChecked(true);
                connect(worldSpaceButtons, &QButtonGroup::idClicked, this, &PAnimationProperties::worldSpaceClicked);
            } else {
                auto *check = new QCheckBox;
                check->setChecked(boolOf(&e));
                check->setObjectName(name);
                plainEntries.insert(check, &e);
                connect(check, &QCheckBox::clicked, this, &PAnimationProperties::checkChanged);
                plainRow(new QLabel(parameterLabel(e.name)), check);
            }
            break;
        default:
            // An unhandled type gets no control, but its entry stays in the list and goes back to
            // the engine with the others.
            qWarning("Unknown orvShader_edit_parm::typ : %d", e.type);
            break;
        }
    }

    auto worldSpaceRows = [this](QVBoxLayout *layout) {
        layout->addSpacing(10);
        layout->addWidget(new QLabel(tr("Axis orientation:")));
        layout->addLayout(row({worldSpaceButtons->button(0), worldSpaceButtons->button(1)}, 5));
    };
    // A button can sit in one place only. The translation group takes the orientation buttons if
    // it exists; otherwise a rotation group that is no turntable does.
    bool worldSpacePlaced = false;

    QGroupBox *translationGroup = nullptr;
    if (translate[0] && translate[1] && translate[2]) {
        translationGroup = new QGroupBox(tr("Translation"));
        auto *layout = new QVBoxLayout(translationGroup);
        layout->setSpacing(0);
        for (PDoubleSliderEdit *t : translate) {
            layout->addSpacing(5);
            layout->addWidget(t);
        }
        if (worldSpaceButtons) {
            worldSpaceRows(layout);
            worldSpacePlaced = true;
        }
    }

    QGroupBox *rotationGroup = nullptr;
    if (dial) {
        rotationGroup = new QGroupBox(tr("Rotation"));
        auto *layout = new QVBoxLayout(rotationGroup);
        layout->setSpacing(0);
        auto *degreesRow = new QHBoxLayout;
        degreesRow->addWidget(new QLabel(tr("Degrees:")));
        degreesRow->addWidget(dial);
        degreesRow->addStretch(1);
        layout->addLayout(degreesRow);
        if (isTurntable()) {
            if (centerModeEntry) {
                centerButtons = new QButtonGroup(this);
                auto *model = new QRadioButton(tr("Model"));
                auto *environment = new QRadioButton(tr("Environment"));
                // The button ids are the values of center_mode that centerModeClicked stores: 1
                // for the model, 0 for the environment. A value other than 1 shows as Environment.
                centerButtons->addButton(model, 1);
                centerButtons->addButton(environment, 0);
                (intOf(centerModeEntry) == 1 ? model : environment)->setChecked(true);
                connect(centerButtons, &QButtonGroup::idClicked, this, &PAnimationProperties::centerModeClicked);
                layout->addSpacing(5);
                layout->addWidget(new QLabel(tr("Center of rotation:")));
                layout->addLayout(row({model, environment}, 5));
            }
            // The direction is not a parameter of its own but the sign of degrees: zero or more is
            // clockwise. degreesEntry can't be null here, since it is set together with the dial.
            orientationButtons = new QButtonGroup(this);
            auto *cw = new QRadioButton(tr("Clockwise"));
            auto *ccw = new QRadioButton(tr("Counter Clockwise"));
            orientationButtons->addButton(cw, 0);
            orientationButtons->addButton(ccw, 1);
            clockwise = cw;
            (floatOf(degreesEntry) >= 0.0f ? cw : ccw)->setChecked(true);
            connect(orientationButtons, &QButtonGroup::idClicked, this, &PAnimationProperties::orientationClicked);
            layout->addSpacing(10);
            layout->addWidget(new QLabel(tr("Direction:")));
            layout->addLayout(row({cw, ccw}, 5));
        } else {
            if (axisButtons) {
                layout->addWidget(new QLabel(tr("Axis:")));
                layout->addLayout(row({axisButtons->button(0), axisButtons->button(1), axisButtons->button(2)}, 5));
            }
            if (worldSpaceButtons && !worldSpacePlaced) {
                worldSpaceRows(layout);
                worldSpacePlaced = true;
            }
        }
    }

    QGroupBox *pivotGroup = nullptr;
    // Both entries are needed, because choosing a helper writes the id and the mode together.
    if (pivotModeEntry && pivotIdEntry && !parentIsCamera) {
        pivotGroup = new QGroupBox(tr("Pivot point"));
        auto *layout = new QVBoxLayout(pivotGroup);
        helperField = new QLineEdit;
        helperField->setObjectName(QStringLiteral("helper"));
        helperField->setReadOnly(true);
        auto *pick = new QToolButton;
        pick->setText(tr("Pick"));
        pick->setToolButtonStyle(Qt::ToolButtonTextOnly);
        auto *reset = new QToolButton;
        reset->setText(tr("Reset"));
        reset->setToolButtonStyle(Qt::ToolButtonTextOnly);
        auto *helperRow = new QHBoxLayout;
        helperRow->addWidget(new QLabel(tr("Helper object:")));
        helperRow->addWidget(helperField);
        helperRow->addWidget(pick);
        helperRow->addWidget(reset);
        layout->addLayout(helperRow);

        pivotModeButtons = new QButtonGroup(this);
        auto *origin = new QRadioButton(tr("Origin"));
        auto *centre = new QRadioButton(tr("Center"));
        pivotModeButtons->addButton(origin, 0);
        pivotModeButtons->addButton(centre, 1);
        // The mode is a set of bits: 1 for the center instead of the origin, 2 for a helper
        // object, 4 for a dynamic pivot. With 5, Center and Dynamic are checked and the field
        // shows Self.
        const std::int32_t mode = intOf(pivotModeEntry);
        ((mode & 1) ? centre : origin)->setChecked(true);
        layout->addLayout(row({origin, centre}, 5));
        dynamicPivot = new QCheckBox(tr("Dynamic Pivot Point"));
        dynamicPivot->setChecked(mode & 4);
        layout->addWidget(dynamicPivot);

        // The id counts only while bit 2 is set. If the bit is clear or no node has that id, the
        // field shows Self.
        PNode *helper = (mode & 2) && node->sceneModel ? node->sceneModel->nodeByGroupId(intOf(pivotIdEntry)) : nullptr;
        if (helper) {
            helperField->setText(helper->name);
            helperSet = true;
        } else {
            showSelf();
        }
        connect(pivotModeButtons, &QButtonGroup::idClicked, this, &PAnimationProperties::pivotModeClicked);
        connect(pick, &QToolButton::clicked, this, &PAnimationProperties::pickPivot);
        connect(reset, &QToolButton::clicked, this, &PAnimationProperties::disablePivot);
        connect(dynamicPivot, &QCheckBox::clicked, this, &PAnimationProperties::pivotDynamicClicked);
    }

    // Buttons that no group shows (a turntable's axis) belong to nothing: they go now.
    for (QButtonGroup **unplaced : {&axisButtons, &worldSpaceButtons}) {
        // Placing a button in a group box's layout gave it a parent, so a first button without one
        // means that the whole set was never placed. This happens with the world space buttons of
        // a turntable that has no translation.
        if (!*unplaced || (*unplaced)->buttons().value(0)->parent())
            continue;
        // A button group doesn't own its buttons, so unplaced ones would leak if only the group
        // were deleted.
        qDeleteAll((*unplaced)->buttons());
        delete *unplaced;
        *unplaced = nullptr;
    }

    auto *timeGroup = new QGroupBox(tr("Time Settings"));
    auto *form = new QFormLayout(timeGroup);
    if (easeChooser)
        form->addRow(tr("Motion ease"), easeChooser);
    form->addRow(tr("Start"), startEdit);
    form->addRow(tr("End"), endEdit);
    form->addRow(tr("Duration"), durationEdit);

    auto *content = new QWidget;
    auto *contentLayout = new QVBoxLayout(content);
    contentLayout->addLayout(nameRow);
    if (plainBox)
        contentLayout->addLayout(plainBox);
    // Groups that this animation doesn't need are still null and are skipped. The time group
    // always exists.
    for (QGroupBox *g : {translationGroup, rotationGroup, pivotGroup, timeGroup})
        if (g)
            contentLayout->addWidget(g);
    contentLayout->addStretch(1);
    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The scroll area takes ownership of the content, so clearLayout deletes the controls along
    // with it.
    scroll->setWidget(content);
    mainLayout->insertWidget(0, scroll);
}

// Marks that the animation turns about its own object. The italics set the word apart from a
// helper's name, which pivotNodeSelected shows upright.
void PAnimationProperties::showSelf()
{
    if (!helperField)
        return;
    QFont italic = helperField->font();
    italic.setItalic(true);
    helperField->setFont(italic);
    helperField->setText(tr("Self"));
}

// ---- committing ---------------------------------------------------------------------------

void PAnimationProperties::evaluate()
{
    // Sets the scene to the timeline's present time once more, so that an edit shows without the
    // time having to move.
    if (hub && hub->sceneModel && hub->timelineContext)
        hub->sceneModel->setAnimationTime(hub->timelineContext->currentTime);
}

void PAnimationProperties::announceChanged()
{
    // The cast gives null if the node is not a PNode_animation.
    if (hub && hub->timelineContext && node)
        hub->timelineContext->animationChanged(dynamic_cast<PNode_animation *>(node));
}

// Brings the plain values of one list to the other animations in copies. Each one's own list is
// fetched, overwritten and applied, so its matrices, texts and shaders stay its own. The node in
// except, normally the source, is skipped.
void PAnimationProperties::copyToLinked(const orvRT_param_list *source, const PNode *except,
                                        const std::vector<PNode *> &copies)
{
    orvRT_api *a = api();
    if (!a || !source)
        return;
    for (PNode *copy : copies) {
        if (copy == except || !copy->engineAnimation())
            continue;
        orvRT_param_list *list = a->get_module_params(copy->engineAnimation());
        if (!list)
            continue;
        copyValues(list, source);
        // Freed behind its own application in the render thread's queue.
        if (a->apply_module_params(list))
            a->free_module_params(list);
        else
            orvRT_free_module_params(list);
    }
}

// Expects the new value to be in current already. Commits of one kind in a row form a single undo
// step: dragging a translation from 0 over 1 to 2 pushes the list with 0 at the first commit and
// nothing at the second, so undo returns to 0. A change of ease afterwards starts a new step,
// which holds 2.
void PAnimationProperties::commit(int kind)
{
    if (!node || !current)
        return;
    if (node->animationId() != -1)
        copyToLinked(current, node, linked);
    if (orvRT_api *a = api())
        currentApplied = a->apply_module_params(current) || currentApplied;
    evaluate();
    if (kind != runKind) {
        if (hub && hub->undo) {
            PUndo_elem *element = hub->undo->push(PUndo::AnimationParameters, 0, node);
            element->snapshot = saved; // the element owns it now
            // Without this, releaseSaved below would free the list that the undo element now owns.
            saved = nullptr;
        }
        runKind = kind;
    }
    releaseSaved();
    // Refreshed after each commit, also within a run, so that the next kind of edit begins from
    // the latest values.
    saved = orvRT_param_list::clone(current);
}

// ---- slots --------------------------------------------------------------------------------

void PAnimationProperties::showTimes()
{
    if (!node || !startEdit)
        return;
    startEdit->setSeconds(node->animationStart(), false);
    durationEdit->setSeconds(node->animationDuration(), false);
    // The end is not stored anywhere; it is worked out from start and duration.
    endEdit->setSeconds(node->animationStart() + node->animationDuration(), false);
}

// Moves the animation and keeps its duration, so the end moves along: with a duration of 3,
// changing the start from 2 to 4 takes the end from 5 to 7. The first change of a run records the
// old start; later ones add no undo step.
void PAnimationProperties::setStart(float seconds)
{
    const float old = node->animationStart();
    node->setAnimationStart(seconds);
    if (runKind != RunStart) {
        if (hub && hub->undo) {
            PUndo_elem *element = hub->undo->push(PUndo::AnimationStart, 0, node);
            // The step names the engine animation, so undo can find its copies even when the panel
            // shows another animation by then.
            element->animation = node->engineAnimation();
            element->seconds = old;
        }
        runKind = RunStart;
    }
    if (node->animationId() != -1)
        for (PNode *copy : linked)
            if (copy != node)
                copy->setAnimationStart(seconds);
    evaluate();
    announceChanged();
}

// The counterpart of setStart, with a run kind of its own: a start edit between two duration edits
// makes three undo steps. The old duration has to be read before the new one is set.
void PAnimationProperties::setDuration(float seconds)
{
    const float old = node->animationDuration();
    node->setAnimationDuration(seconds);
    if (runKind != RunDuration) {
        if (hub && hub->undo) {
            PUndo_elem *element = hub->undo->push(PUndo::AnimationDuration, 0, node);
            element->animation = node->engineAnimation();
            element->seconds = old;
        }
        runKind = RunDuration;
    }
    if (node->animationId() != -1)
        for (PNode *copy : linked)
            if (copy != node)
                copy->setAnimationDuration(seconds);
    evaluate();
    announceChanged();
}

// Serves all three time editors and tells them apart by sender(), so it must be called through
// their signals.
void PAnimationProperties::timeChanged(PTime t)
{
    if (!node || !startEdit)
        return;
    QObject *edit = sender();
    const float seconds = t.value();
    if (edit == startEdit) {
        setStart(seconds);
        // Worked out from the node's values rather than the typed one, so the field shows what the
        // node really holds.
        endEdit->setSeconds(node->animationStart() + node->animationDuration(), false);
    } else if (edit == durationEdit) {
        setDuration(seconds);
        endEdit->setSeconds(node->animationStart() + node->animationDuration(), false);
        if (hub && hub->inputContext)
            hub->inputContext->trigger(PInput::DurationChanged);
    } else if (edit == endEdit) {
        // Editing the end changes the duration, never the start. With a start of 2, an end of 6
        // gives a duration of 4; an end of 1 gives -1 and is refused.
        const float span = seconds - node->animationStart();
        if (span > 0.0f) {
            setDuration(span);
            durationEdit->setSeconds(node->animationDuration(), false);
        } else {
            // An end at or before the start is refused.
            endEdit->setSeconds(node->animationStart() + node->animationDuration(), false);
        }
    }
    announceChanged();
}

void PAnimationProperties::translationChanged()
{
    commit(RunTranslation);
}

void PAnimationProperties::easeChanged(PEase::Kind kind)
{
    if (!easeEntry)
        return;
    intOf(easeEntry) = int(kind);
    commit(RunEase);
}

// The dial of a turntable gives only a size, so the sign comes from the direction buttons: 90 with
// Counter Clockwise checked is stored as -90.
void PAnimationProperties::degreesChanged(double degrees)
{
    if (!degreesEntry)
        return;
    float value = float(degrees);
    if (isTurntable() && clockwise && !clockwise->isChecked())
        value = -std::fabs(value);
    floatOf(degreesEntry) = value;
    commit(RunDegrees);
}

void PAnimationProperties::axisClicked(int id)
{
    if (!axisEntry)
        return;
    // Only 0 to 2 are stored, the ids that build gave to X, Y and Z.
    if (id >= 0 && id <= 2)
        intOf(axisEntry) = id;
    commit(RunAxis);
}

void PAnimationProperties::worldSpaceClicked(int id)
{
    if (!worldSpaceEntry)
        return;
    setBool(worldSpaceEntry, id == 1);
    commit(RunAxisOrientation);
}

// Changes the sign and keeps the size: -180 becomes 180 when Clockwise is chosen. The button's
// state is read instead of the id.
void PAnimationProperties::orientationClicked(int)
{
    if (!degreesEntry || !clockwise)
        return;
    const float magnitude = std::fabs(floatOf(degreesEntry));
    floatOf(degreesEntry) = clockwise->isChecked() ? magnitude : -magnitude;
    commit(RunDirection);
}

void PAnimationProperties::centerModeClicked(int id)
{
    if (!centerModeEntry)
        return;
    intOf(centerModeEntry) = id;
    commit(RunCenter);
}

void PAnimationProperties::cameraDistanceChanged()
{
    // The editor has already written the distance into the list. It shares its run kind with the
    // plain float fields, so edits to several of these in a row make one undo step; undo still
    // restores them together, because the step holds the whole list.
    commit(RunFloat);
}

void PAnimationProperties::floatChanged(double value)
{
    orvRT_param_entry *e = plainEntries.value(sender());
    if (!e)
        return;
    floatOf(e) = float(value);
    commit(RunFloat);
}

void PAnimationProperties::checkChanged()
{
    orvRT_param_entry *e = plainEntries.value(sender());
    auto *check = qobject_cast<QCheckBox *>(sender());
    if (!e || !check)
        return;
    setBool(e, check->isChecked());
    commit(RunSwitch);
}

void PAnimationProperties::intChanged(int value)
{
    orvRT_param_entry *e = plainEntries.value(sender());
    if (!e)
        return;
    intOf(e) = value;
    commit(RunInteger);
}

// Changes bit 1 alone and keeps the helper and dynamic bits: from 6, Center gives 7, and Origin
// brings it back to 6.
void PAnimationProperties::pivotModeClicked(int id)
{
    if (!pivotModeEntry)
        return;
    if (id == 0)
        intOf(pivotModeEntry) &= ~1;
    else if (id == 1)
        intOf(pivotModeEntry) |= 1;
    commit(RunPivot);
}

void PAnimationProperties::pivotDynamicClicked()
{
    auto *check = qobject_cast<QCheckBox *>(sender());
    if (!pivotModeEntry || !check)
        return;
    // Changes only bit 4, so switching from 3 gives 7 and back again 3.
    if (check->isChecked())
        intOf(pivotModeEntry) |= 4;
    else
        intOf(pivotModeEntry) &= ~4;
    commit(RunPivot);
}

// Opens the picker without waiting for it; the choice arrives later in pivotNodeSelected. A picker
// that is still open is closed first, so there is never more than one.
void PAnimationProperties::pickPivot()
{
    closeDialog();
    if (!node)
        return;
    PNode *initial = pivotIdEntry && node->sceneModel ? node->sceneModel->nodeByGroupId(intOf(pivotIdEntry)) : nullptr;
    dialog = new PElementSelectionDialog(hub, initial, this);
    connect(dialog, &PElementSelectionDialog::nodeSelected, this, &PAnimationProperties::pivotNodeSelected);
    dialog->show();
    PPendrelColorTweaker::centerWindowOn(dialog, this);
}

// Stores the picked node's id and sets the helper bit. With null it clears just the bit and leaves
// the old id in place, which has no effect on the field while the bit is clear.
void PAnimationProperties::pivotNodeSelected(PNode *picked)
{
    if (!pivotIdEntry || !pivotModeEntry)
        return;
    if (picked) {
        if (helperField) {
            QFont upright = helperField->font();
            upright.setItalic(false);
            helperField->setFont(upright);
            helperField->setText(picked->name);
        }
        intOf(pivotIdEntry) = picked->item ? picked->item->id : 0;
        helperSet = true;
        intOf(pivotModeEntry) |= 2;
    } else {
        helperSet = false;
        showSelf();
        intOf(pivotModeEntry) &= ~2;
    }
    commit(RunPivot);
}

// The Reset button: unlike a null pick it also sets the id to -1. The center and dynamic bits stay
// as they are.
void PAnimationProperties::disablePivot()
{
    if (!pivotIdEntry || !pivotModeEntry)
        return;
    helperSet = false;
    showSelf();
    intOf(pivotModeEntry) &= ~2;
    intOf(pivotIdEntry) = -1;
    commit(RunPivot);
}

// Refreshes the time fields if the changed timeline belongs to the shown node or to one sharing
// its id. The scene is evaluated in either case, as long as a node is shown.
void PAnimationProperties::timelineChanged(PTimeline *t)
{
    if (!node)
        return;
    PNode *shown = t ? t->animationNode() : nullptr;
    if (shown && (shown == node || (node->animationId() != -1 && shown->animationId() == node->animationId())))
        showTimes();
    evaluate();
}

void PAnimationProperties::nameEditingFinished()
{
    if (!node || !nameEdit)
        return;
    const QString text = nameEdit->text();
    // editingFinished also comes when the field merely loses focus, so an unchanged name must end
    // here.
    if (text == node->name)
        return;
    node->setName(text);
    announceChanged();
    if (node->animationId() != -1)
        for (PNode *copy : linked)
            if (copy != node)
                copy->setName(text);
}

// Reacts only to the node on show, and drops the controls and pointers that refer to it.
void PAnimationProperties::timelineDeleted(PInput::Action, PNode_animation *deleted)
{
    if (node && deleted == node)
        clear();
}

void PAnimationProperties::undo(PInput::Action, PUndo_elem *element)
{
    // Comes before the checks, so a run ends even when nothing is shown. Otherwise the next edit
    // of the same kind would join a run whose step was just undone and would get no step of its
    // own.
    runKind = RunNone;
    if (!node || !element || !node->engineAnimation())
        return;
    orvAnimation *shown = node->engineAnimation();
    switch (element->type) {
    case PUndo::AnimationParameters:
        if (!element->snapshot)
            break;
        // The owner recorded in the snapshot tells whether the step concerns the animation on
        // show.
        if (element->snapshot->owner == shown->data) {
            // The element keeps its snapshot; the editor works on a copy of its own.
            setAnimationNode(node, orvRT_param_list::clone(element->snapshot));
            // setAnimationNode has just gathered linked afresh, so the copies reached here are the
            // present ones.
            if (node->animationId() != -1)
                copyToLinked(element->snapshot, node, linked);
        } else if (PNode *owner = element->node; owner && owner->engineAnimation() &&
                                                 owner->engineAnimation()->data == element->snapshot->owner &&
                                                 owner->animationId() != -1 && owner->sceneModel) {
            // An edit made while another animation was shown: its copies follow all the same.
            std::vector<PNode *> copies;
            // linked belongs to the shown animation, so the owner's copies are looked up
            // separately.
            owner->sceneModel->nodesWithAnimationId(copies, owner->animationId(), true);
            copyToLinked(element->snapshot, owner, copies);
        }
        break;
    case PUndo::AnimationDuration:
    case PUndo::AnimationStart: {
        orvAnimation *changed = element->animation;
        if (!changed)
            break;
        // This loop only brings the copies to the step's time and leaves out the changed animation
        // itself. An id of -1 has no copies.
        if (changed->id != -1 && node->sceneModel) {
            std::vector<PNode *> copies;
            node->sceneModel->nodesWithAnimationId(copies, changed->id, true);
            for (PNode *copy : copies) {
                if (copy->engineAnimation() == changed)
                    continue;
                if (element->type == PUndo::AnimationDuration)
                    copy->setAnimationDuration(element->seconds);
                else
                    copy->setAnimationStart(element->seconds);
            }
        }
        if (changed == shown) {
            // A null snapshot makes the panel read the engine's values again and rebuild, which
            // also refreshes the three time fields.
            setAnimationNode(node, nullptr);
            announceChanged();
        }
        evaluate();
        break;
    }
    default:
        break;
    }
}
