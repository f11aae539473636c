/*
 * Shows the labels of one material and edits them in place inside the material manager's vector.
 * List row and vector index run in parallel, with row 0 as the top entry, and the current pointer
 * refers straight into that vector, so code that inserts, erases or swaps entries must set it
 * again. Selecting a row copies the label into plain fields that the sliders share; an edit copies
 * the fields back and ends in update_material, usually after push_undo. Placement in the image
 * runs through the move tool or a click mode of the realtime view, depending on the projection.
 */
#include "project/PMaterialLabelPage.h"

#include "PConfigurationContext.h"
#include "PContext.h"
#include "PModalDialogs.h"
#include "PPixmapCache.h"
#include "PRenderContext.h"
#include "engine/orvRT_api.h"
#include "material_manager.h"
#include "realtime/PMoveControl.h"
#include "realtime/PMoveTool.h"
#include "widgets/PColor.h"
#include "widgets/PColorDialog.h"
#include "widgets/PColorWidget.h"
#include "widgets/PComboBox.h"
#include "widgets/PDoubleSliderEdit.h"
#include "widgets/PListWidget.h"
#include "widgets/PScaleWidget.h"
#include "widgets/PTextureButton.h"

#include <orv/orvrender.h>

#include <QApplication>
#include <QCheckBox>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <cfloat>
#include <optional>
#include <utility>

namespace {
// Ends a texture or label move of the move tool; a move of parts is not ours to end (closing
// the tool also drops the scene selection).
void closeTextureMove(PContext *hub)
{
    if (hub && hub->moveTool && hub->moveTool->textureMode && hub->moveTool->mode != PMoveTool::Inactive)
        hub->moveTool->close();
}

// The source of the last parameter edit, shared by every label page; empty at start.
std::optional<quintptr> &lastSource()
{
    static std::optional<quintptr> source;
    return source;
}

// Ties the cursor to a scope, so each early return restores it. Qt keeps override cursors on a
// stack, so nested uses work as long as every push has its pop.
struct WaitCursor
{
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

// The button is returned without a parent; the caller has to put it into a layout, which hands it
// to the widget that owns the layout.
QPushButton *smallButton(const char *icon, const QString &tip)
{
    auto *b = new QPushButton;
    b->setFlat(true);
    b->setFixedWidth(16);
    b->setIcon(QIcon(QString::fromLatin1(icon)));
    b->setIconSize(QSize(16, 16));
    b->setToolTip(tip);
    return b;
}

QString fileNameOf(const QString &path)
{
    return QFileInfo(path).fileName();
}
} // namespace

// After this call the next commit pushes an undo step even when it comes from the same control as
// the one before, because an empty key differs from every real one.
void PMaterialLabelPage::forgetLastSource()
{
    lastSource().reset();
}

// Both context and materialManager may be null: the connections to them are then skipped and the
// editing slots return early. Neither is owned by the page. The widgets are created without
// parents and get them when the layouts take them in.
PMaterialLabelPage::PMaterialLabelPage(PContext *context, orvMaterial_manager *materialManager, int object)
    : QWidget(nullptr), hub(context), manager(materialManager), objectId(object)
{
    mapping = new QGroupBox(tr("Mapping"));
    properties = new QGroupBox(tr("Label Properties"));

    labelList = new PListWidget(nullptr);
    labelList->setSelectionMode(QAbstractItemView::SingleSelection);
    labelList->setStyleSheet(QStringLiteral("QListWidget { border: 2px solid lightgray; border-radius: 4px; }"));

    image = new PTextureButton(tr("Label"), false, false);
    image->setFixedWidth(64);
    scale = new PScaleWidget(1, 1);
    fileName = new QLineEdit;
    fileName->setReadOnly(true);
    fileName->setMinimumWidth(150);

    projection = new PComboBox;
    // The number is stored as item data because it is not the row of the entry: 7 is left out, so
    // "Normal projection" sits at index 7 but carries the value 8. Code must go through itemData
    // and findData, not through the index.
    const std::pair<QString, int> projections[] = {
        {tr("Planar X"), 0}, {tr("Planar Y"), 1},  {tr("Planar Z"), 2},    {tr("UV coordinates"), 3},
        {tr("Box map"), 4},  {tr("Spherical"), 5}, {tr("Cylindrical"), 6}, {tr("Normal projection"), 8}};
    for (const auto &[text, value] : projections)
        projection->addItem(text, value);

    add = smallButton(":/ui/project/duplicate_label.png", tr("Add label"));
    remove = smallButton(":/ui/project/delete.png", tr("Delete label"));
    up = smallButton(":/ui/project/label_up.png", tr("Move label up in hierarchy"));
    down = smallButton(":/ui/project/label_down.png", tr("Move label down in hierarchy"));
    loadFile = smallButton(":/ui/project/load.png", tr("Load label"));
    refresh = smallButton(":/ui/project/refresh.png", tr("Refresh label"));
    // The two buttons of the file row take the height of the line edit beside them, so that the
    // row lines up.
    const int fieldHeight = fileName->sizeHint().height();
    loadFile->setFixedHeight(fieldHeight);
    refresh->setFixedHeight(fieldHeight);

    positioning = new QToolButton;
    positioning->setCheckable(true);
    positioning->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    positioning->setIconSize(QSize(32, 32));

    flipH = new QCheckBox(tr("Flip horizontal"));
    flipV = new QCheckBox(tr("Flip vertical"));
    repeat = new QCheckBox(tr("Repeat"));
    twoSided = new QCheckBox(tr("Two sided"));

    // The seven edits get the address of a member of this page and work on it directly. To show a
    // value, set the member and then call updateValue; to store one, parametersChanged reads the
    // members. The members must therefore live as long as the edits.
    shiftXEdit = new PDoubleSliderEdit(tr("Shift X"), -10.0, 10.0, &shiftX, -FLT_MAX, FLT_MAX, nullptr);
    shiftYEdit = new PDoubleSliderEdit(tr("Shift Y"), -10.0, 10.0, &shiftY, -FLT_MAX, FLT_MAX, nullptr);
    angleEdit = new PDoubleSliderEdit(tr("Angle"), -180.0, 180.0, &angle, -180.0f, 180.0f, nullptr);
    intensityEdit = new PDoubleSliderEdit(tr("Intensity"), 0.0, 5.0, &intensity, -FLT_MAX, FLT_MAX, nullptr);
    contrastEdit = new PDoubleSliderEdit(tr("Contrast"), 0.0, 2.0, &contrast, -FLT_MAX, FLT_MAX, nullptr);
    depthEdit = new PDoubleSliderEdit(tr("Depth"), 0.0, 5.0, &depth, -FLT_MAX, FLT_MAX, nullptr);
    iorEdit = new PDoubleSliderEdit(tr("Refraction Index"), 1.0, 3.0, &ior, 1.0f, 10.0f, nullptr);
    specular = new PColorWidget(QSize(64, 24), Qt::white);

    // Layout: the list with its buttons, the file row, the positioning button, the groups.
    auto *inner = new QWidget;
    auto *layout = new QVBoxLayout(inner);
    auto *top = new QGridLayout;
    top->setVerticalSpacing(2);
    top->addWidget(image, 0, 0, 4, 2);
    top->addWidget(labelList, 0, 2, 5, 4);
    top->setColumnStretch(2, 1);
    top->addWidget(add, 0, 6);
    top->addWidget(remove, 1, 6);
    top->addWidget(up, 2, 6);
    top->addWidget(down, 3, 6);
    layout->addLayout(top);

    auto *fileRow = new QHBoxLayout;
    fileRow->addSpacing(20);
    auto *fileGrid = new QGridLayout;
    fileGrid->setSpacing(2);
    fileGrid->addWidget(fileName, 0, 0);
    fileGrid->setColumnStretch(0, 1);
    fileGrid->addWidget(loadFile, 0, 1);
    fileGrid->addWidget(refresh, 0, 2);
    fileRow->addLayout(fileGrid);
    fileRow->addSpacing(20);
    layout->addLayout(fileRow);
    layout->addWidget(positioning, 0, Qt::AlignHCenter);

    auto *mappingLayout = new QVBoxLayout(mapping);
    auto *typeRow = new QHBoxLayout;
    typeRow->addWidget(new QLabel(tr("Type")));
    typeRow->addWidget(projection);
    mappingLayout->addLayout(typeRow);
    mappingLayout->addWidget(scale);
    mappingLayout->addWidget(shiftXEdit);
    mappingLayout->addWidget(shiftYEdit);
    mappingLayout->addWidget(angleEdit);
    auto *flips = new QGridLayout;
    flips->setHorizontalSpacing(20);
    flips->addWidget(flipH, 0, 0);
    flips->addWidget(flipV, 1, 0);
    flips->addWidget(repeat, 0, 1);
    auto *flipRow = new QHBoxLayout;
    flipRow->addStretch();
    flipRow->addLayout(flips);
    flipRow->addStretch();
    mappingLayout->addLayout(flipRow);
    layout->addWidget(mapping);

    auto *propertiesLayout = new QVBoxLayout(properties);
    propertiesLayout->addWidget(intensityEdit);
    propertiesLayout->addWidget(contrastEdit);
    propertiesLayout->addWidget(depthEdit);
    propertiesLayout->addWidget(iorEdit);
    auto *specularRow = new QHBoxLayout;
    specularRow->addWidget(new QLabel(tr("Specular")));
    specularRow->addStretch();
    specularRow->addWidget(specular);
    propertiesLayout->addLayout(specularRow);
    propertiesLayout->addWidget(twoSided);
    layout->addWidget(properties);
    layout->addStretch();

    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(inner);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);

    connect(add, &QPushButton::clicked, this, &PMaterialLabelPage::addLabel);
    connect(remove, &QPushButton::clicked, this, &PMaterialLabelPage::deleteLabel);
    connect(up, &QPushButton::clicked, this, &PMaterialLabelPage::moveUp);
    connect(down, &QPushButton::clicked, this, &PMaterialLabelPage::moveDown);
    connect(positioning, &QToolButton::clicked, this, &PMaterialLabelPage::position);
    connect(labelList, &QListWidget::itemSelectionChanged, this, &PMaterialLabelPage::labelSelectionChanged);
    connect(labelList, &PListWidget::gotDropData, this, &PMaterialLabelPage::loadTextureFromDrop);
    connect(scale, qOverload<float, float>(&PScaleWidget::scaleUpdated), this, &PMaterialLabelPage::scaleUpdated);
    for (PDoubleSliderEdit *e : {shiftXEdit, shiftYEdit, angleEdit, intensityEdit, contrastEdit, depthEdit, iorEdit})
        connect(e, &PDoubleSliderEdit::valueUpdated, this, qOverload<>(&PMaterialLabelPage::parametersChanged));
    // The signals activated and clicked are sent for a user's action, not for setCurrentIndex or
    // setChecked. That lets showLabel fill these controls without causing a commit. Changing to
    // currentIndexChanged or toggled would turn the mere selection of a label into an edit with
    // its own undo step.
    connect(projection, &QComboBox::activated, this, &PMaterialLabelPage::projectionChanged);
    connect(flipH, &QCheckBox::clicked, this, &PMaterialLabelPage::flipClicked);
    connect(flipV, &QCheckBox::clicked, this, &PMaterialLabelPage::flipClicked);
    connect(repeat, &QCheckBox::clicked, this, &PMaterialLabelPage::repeatClicked);
    connect(twoSided, &QCheckBox::clicked, this, &PMaterialLabelPage::twoSidedClicked);
    connect(specular, qOverload<const QColor &>(&PColorWidget::colorUpdated), this,
            &PMaterialLabelPage::specularColorUpdated);
    connect(image, &PTextureButton::checkClicked, this, &PMaterialLabelPage::visibleLabel);
    connect(image, &PTextureButton::doubleClicked, this, &PMaterialLabelPage::loadLabel);
    connect(image, &PTextureButton::gotDropData, this, &PMaterialLabelPage::loadTextureFromDrop);
    connect(loadFile, &QPushButton::clicked, this, &PMaterialLabelPage::loadLabel);
    connect(refresh, &QPushButton::clicked, this, &PMaterialLabelPage::refreshLabel);
    if (hub && hub->realtimeContext) {
        if (hub->realtimeContext->moveControl)
            connect(hub->realtimeContext->moveControl, &PMoveControl::closed, this, &PMaterialLabelPage::closeMoveControl);
        connect(hub->realtimeContext, &PRealtimeContext::imageClicked, this, &PMaterialLabelPage::positionLabel);
    }
    if (manager)
        connect(manager, &orvMaterial_manager::texturePositionChanged, this, &PMaterialLabelPage::texturePositionUpdated);
    // This slot is registered by its name as text, so the compiler does not notice a rename. The
    // destructor passes the same action, object and name to take the registration back.
    if (hub && hub->inputContext)
        hub->inputContext->connectAction(PInput::DoneClosed, this, "positionDoneClosed");

    // Rows are added in vector order before refreshList runs, since that method updates existing
    // rows and adds none.
    if (manager)
        for (const orvMaterial_texture &label : manager->labels())
            labelList->addItem(fileNameOf(label.file));
    refreshList();
    if (labelList->count() > 0)
        labelList->setCurrentRow(0);
    // Called directly as well, because an empty list sends no selection signal and the controls
    // would otherwise stay enabled with no label behind them.
    labelSelectionChanged();
    updatePositionButton();
}

PMaterialLabelPage::~PMaterialLabelPage()
{
    if (hub && hub->inputContext)
        hub->inputContext->disconnectAction(PInput::DoneClosed, this, "positionDoneClosed");
}

int PMaterialLabelPage::currentRow() const
{
    return labelList->currentRow();
}

// A negative row is ignored, so the selection stays as it is instead of being cleared.
void PMaterialLabelPage::setCurrentRow(int row)
{
    if (row >= 0)
        labelList->setCurrentRow(row);
}

// Finds an edit by its caption. The comparison uses the translated text, so a caller must pass the
// caption in the language of the running program; an unknown one gives null.
PDoubleSliderEdit *PMaterialLabelPage::control(const QString &label) const
{
    const std::pair<QString, PDoubleSliderEdit *> controls[] = {
        {tr("Shift X"), shiftXEdit},     {tr("Shift Y"), shiftYEdit}, {tr("Angle"), angleEdit},
        {tr("Intensity"), intensityEdit}, {tr("Contrast"), contrastEdit}, {tr("Depth"), depthEdit},
        {tr("Refraction Index"), iorEdit}};
    for (const auto &[text, edit] : controls)
        if (text == label)
            return edit;
    return nullptr;
}

QCheckBox *PMaterialLabelPage::checkBox(const QString &text) const
{
    for (QCheckBox *b : {flipH, flipV, repeat, twoSided})
        if (b->text() == text)
            return b;
    return nullptr;
}

// ---- showing -----------------------------------------------------------------------------------

void PMaterialLabelPage::labelSelectionChanged()
{
    const int row = labelList->currentRow();
    // A current row alone is not enough: Qt can keep a current row with nothing selected, and the
    // row may lie past the end of the vector while list and vector are being changed. The test for
    // row >= 0 must come before the cast, as -1 would become a huge index.
    const bool has = manager && row >= 0 && std::size_t(row) < manager->labels().size() &&
                     !labelList->selectedItems().isEmpty();
    if (has) {
        current = &manager->labels()[std::size_t(row)];
        showLabel();
    } else {
        current = nullptr;
        image->clearTexture();
        image->setChecked(false);
        fileName->clear();
        fileName->setToolTip(QString());
        if (hub && hub->realtimeContext)
            hub->realtimeContext->clearClickMode();
    }
    // The add button, the list and the image button are left out on purpose of this set, because
    // they must work without a label: they are the ways to create the first one. Disabling the two
    // group boxes disables the controls inside them too.
    for (QWidget *w : std::initializer_list<QWidget *>{up, down, remove, loadFile, refresh, fileName, positioning,
                                                       mapping, properties})
        w->setEnabled(has);
    updatePositionButton();
}

// Depth can be edited for projection 8 alone. It has to be called again whenever the projection or
// the current label changes.
void PMaterialLabelPage::enableDepth()
{
    depthEdit->setEnabled(current && current->projection == 8);
}

// Copies the current label into the controls. It commits nothing itself, but loadPreview may
// update the image size stored in the label.
void PMaterialLabelPage::showLabel()
{
    if (!current)
        return;
    // A dropped path that was not used must not be taken for the file of the next load.
    pendingPath.clear();
    image->setChecked(current->enabled);
    fileName->setText(fileNameOf(current->file));
    fileName->setToolTip(current->file);
    // findData gives -1 for a value that is not in the list, and the box then shows no choice.
    projection->setCurrentIndex(projection->findData(current->projection));
    // Must run before the scale is set: it fills in the image size from which the ratio is
    // computed. An image of 400 x 200 gives 200 / 400 = 0.5; with no known width the ratio is 1.
    loadPreview(current, false);
    scale->setScale(current->scaleU, current->scaleV,
                    current->imageWidth > 0 ? float(current->imageHeight) / float(current->imageWidth) : 1.0f);
    shiftX = current->shiftU;
    shiftY = current->shiftV;
    angle = current->angle;
    intensity = current->colorScale;
    depth = current->textureDepth;
    ior = current->ior;
    contrast = current->contrast;
    for (PDoubleSliderEdit *e : {shiftXEdit, shiftYEdit, angleEdit, intensityEdit, contrastEdit, depthEdit, iorEdit})
        e->updateValue();
    flipH->setChecked(current->flipU);
    flipV->setChecked(current->flipV);
    repeat->setChecked(current->wrap);
    twoSided->setChecked(current->twoSided);
    enableDepth();
    specular->setColor(PColor::fromRGB(current->specularColor[0], current->specularColor[1], current->specularColor[2])
                           .toQColor());
}

// Shows the image on the button and records its size in the label. If the image can't be loaded,
// the size already stored stays. With reload set, the cache is asked to load the file again.
void PMaterialLabelPage::loadPreview(orvMaterial_texture *label, bool reload)
{
    if (!label || !hub || !hub->pixmapCache || label->file.isEmpty())
        return;
    WaitCursor waiting;
    QPixmap preview;
    int width = 0, height = 0;
    if (hub->pixmapCache->loadEngineImage(hub, label->file, preview, 128, 128, width, height, reload)) {
        image->setTexture(preview, label->file);
        label->imageWidth = width;
        label->imageHeight = height;
    }
}

// Brings texts and tooltips of the rows in line with the vector. It can also change the material:
// a label with an empty file name or an image that can't be loaded is switched off, and this is
// committed without an undo step.
void PMaterialLabelPage::refreshList()
{
    if (!manager)
        return;
    bool hidden = false;
    std::vector<orvMaterial_texture> &labels = manager->labels();
    // Bounded by both counts, since rows and labels can differ in number for a moment while one is
    // added or removed.
    for (int row = 0; row < labelList->count() && std::size_t(row) < labels.size(); ++row) {
        orvMaterial_texture &label = labels[std::size_t(row)];
        QListWidgetItem *item = labelList->item(row);
        item->setText(fileNameOf(label.file));
        QPixmap preview;
        int width = 0, height = 0;
        if (hub && hub->pixmapCache && !label.file.isEmpty() &&
            hub->pixmapCache->loadEngineImage(hub, label.file, preview, 128, 128, width, height, false)) {
            item->setToolTip(QStringLiteral("<center><br><img src='PCACHE:") + label.file +
                             QStringLiteral("'/><br><b>") + label.file + QStringLiteral("</b><br>") +
                             QString::number(width) + QStringLiteral(" x ") + QString::number(height) +
                             QStringLiteral("<br></center>"));
        } else {
            // The label stays in the material, switched off, so nothing of it is lost.
            if (label.enabled)
                hidden = true;
            label.enabled = false;
            item->setToolTip(label.file);
        }
    }
    // Set just when a label went from on to off, so the commit happens once. If one of three
    // labels has lost its file, the first pass switches it off and commits; the next pass finds it
    // off already and leaves the material alone.
    if (hidden)
        manager->update_material();
}

void PMaterialLabelPage::updatePositionButton()
{
    // Projections 4 to 6 are placed with the move tool, the others by a click in the image. The
    // range must match the one in position(), or the button would promise the wrong tool.
    if (current && current->projection >= 4 && current->projection <= 6) {
        positioning->setText(tr("Mapping Tool"));
        positioning->setIcon(QIcon(QStringLiteral(":/ui/project/mapping_tool.png")));
    } else {
        positioning->setText(tr("Position"));
        positioning->setIcon(QIcon(QStringLiteral(":/ui/project/position_tool.png")));
    }
    positioning->setIconSize(QSize(32, 32));
}

// ---- adding and ordering ------------------------------------------------------------------------

QString PMaterialLabelPage::chooseFile()
{
    PConfigurationContext *config = hub ? hub->configuration : nullptr;
    // The flag is up exactly while the modal dialog runs its own event loop, in which other parts
    // of the program go on receiving events.
    if (hub)
        hub->fileDialogOpen = true;
    const QString path = PModalDialogs::getOpenFileName(this, tr("Load Label"), config ? config->last_texture : QString(),
                                                        hub ? hub->imageFilter : QString());
    if (hub)
        hub->fileDialogOpen = false;
    return path;
}

// A click on the image button has already toggled its check mark by the time a load is cancelled.
// This puts back the state of the label, or unchecked if there is none.
void PMaterialLabelPage::resetImageCheck()
{
    image->setChecked(current && current->enabled);
}

void PMaterialLabelPage::addLabel()
{
    if (!manager)
        return;
    // The menu appears when a label is selected, as there is nothing to duplicate otherwise.
    // Closing it without a choice changes no label.
    if (labelList->count() > 0 && !labelList->selectedItems().isEmpty()) {
        QMenu menu(this);
        QAction *addAction = menu.addAction(tr("Add Label"));
        QAction *duplicateAction = menu.addAction(tr("Duplicate Label"));
        QAction *chosen = PModalDialogs::exec(menu, add->mapToGlobal(QPoint(0, add->height())));
        if (!chosen)
            return;
        if (chosen == duplicateAction) {
            duplicateLabel();
            // setChecked sends no clicked signal, so position() has to be called by hand, and
            // after the check mark is set, because it reads the mark to tell starting from ending.
            positioning->setChecked(true);
            position();
            return;
        }
        Q_UNUSED(addAction);
    }
    // A path left by a drop takes the place of the file dialog. It is cleared as it is taken, so
    // it serves one load.
    QString path = pendingPath;
    pendingPath.clear();
    if (path.isEmpty())
        path = chooseFile();
    if (path.isEmpty()) {
        resetImageCheck();
        return;
    }
    orvRT_api *api = hub && hub->renderContext ? hub->renderContext->generalApi : nullptr;
    orvScene *scene = api ? api->get_scene() : nullptr;
    // The file is loaded once as a trial, before the list of labels is touched, so an unreadable
    // image leaves the material as it was. A non-null result also proves that hub, api and scene
    // exist, which is why they are used below without further tests.
    orvImage *test = scene ? orv_image_load(scene, path.toUtf8().constData(), true) : nullptr;
    if (!test) {
        PModalDialogs::message(QMessageBox::Warning, this, tr("Load Label"), tr("Failed to load %1").arg(path));
        return;
    }
    if (hub->configuration)
        hub->configuration->last_texture = QFileInfo(path).absolutePath();

    orvMaterial_texture record;
    record.projection = 8;
    record.wrap = false;
    record.enabled = true;
    record.set_image_file(api, path, false);
    std::vector<orvMaterial_texture> &labels = manager->labels();
    // New labels go to the front: with A and B present, adding C gives C, A, B, and the list gets
    // its row at 0 to match. The insertion may move the whole vector in memory, so any earlier
    // pointer into it is invalid and current is taken anew.
    labels.insert(labels.begin(), record);
    current = &labels.front();
    // The undo step holds the material without the new label: it is pushed before the
    // placement, which would otherwise commit first.
    manager->fit_projection(current, false);
    manager->push_undo();
    manager->update_material();
    {
        // Keeps labelSelectionChanged from running while the row is being inserted; the selection
        // is set further down, once preview and list are up to date.
        const QSignalBlocker quiet(labelList);
        labelList->insertItem(0, fileNameOf(path));
    }
    // Frees the trial image. A return added between the null check and this line would leak it.
    orv_image_free(scene, test, false);
    loadPreview(current, false);
    refreshList();
    updatePositionButton();
    labelList->setCurrentRow(0);
    labelSelectionChanged();
    positioning->setChecked(true);
    position();
}

void PMaterialLabelPage::duplicateLabel()
{
    if (!manager || !current)
        return;
    std::vector<orvMaterial_texture> &labels = manager->labels();
    // Copied by value before the insertion, because insert may reallocate the vector and leave the
    // old current pointing at freed memory.
    orvMaterial_texture copy = *current;
    // The copy gets its own engine shaders on the commit.
    copy.shader = copy.customShader = copy.labelShader = nullptr;
    labels.insert(labels.begin(), copy);
    current = &labels.front();
    manager->push_undo();
    manager->update_material();
    {
        const QSignalBlocker quiet(labelList);
        labelList->insertItem(0, fileNameOf(current->file));
    }
    loadPreview(current, false);
    refreshList();
    updatePositionButton();
    labelList->setCurrentRow(0);
    labelSelectionChanged();
}

// Removes the selected label and selects the first remaining one, whichever row was deleted.
void PMaterialLabelPage::deleteLabel()
{
    const int row = labelList->currentRow();
    if (!manager || !current || row < 0 || std::size_t(row) >= manager->labels().size())
        return;
    std::vector<orvMaterial_texture> &labels = manager->labels();
    labels.erase(labels.begin() + row);
    // The erased entry is gone and those behind it have moved down, so the pointer is dropped
    // before anything else can run; labelSelectionChanged sets it again below.
    current = nullptr;
    manager->push_undo();
    manager->update_material();
    {
        // Between the erase and takeItem the rows don't match the vector. With signals blocked, no
        // slot sees that state, which is also why labelSelectionChanged is called by hand
        // afterwards.
        const QSignalBlocker quiet(labelList);
        // takeItem passes ownership to the caller, so the item must be deleted here.
        delete labelList->takeItem(row);
        if (labelList->count() > 0)
            labelList->setCurrentRow(0);
    }
    labelSelectionChanged();
    refreshList();
}

void PMaterialLabelPage::moveUp()
{
    const int row = labelList->currentRow();
    if (!manager || row <= 0 || std::size_t(row) >= manager->labels().size())
        return;
    std::vector<orvMaterial_texture> &labels = manager->labels();
    // The records change places, while the list items stay where they are. Until the next line,
    // current still points to the old position and so to the neighbour; the row change runs
    // labelSelectionChanged, which points it to the moved label. refreshList then rewrites the row
    // texts.
    std::swap(labels[std::size_t(row)], labels[std::size_t(row - 1)]);
    labelList->setCurrentRow(row - 1);
    manager->push_undo();
    manager->update_material();
    refreshList();
}

void PMaterialLabelPage::moveDown()
{
    const int row = labelList->currentRow();
    // The last row can't go down: with three labels, row 2 gives 2 + 1 >= 3 and returns. Adding 1
    // to the row avoids subtracting from an unsigned size, which would wrap around for an empty
    // vector.
    if (!manager || row < 0 || std::size_t(row) + 1 >= manager->labels().size())
        return;
    std::vector<orvMaterial_texture> &labels = manager->labels();
    std::swap(labels[std::size_t(row)], labels[std::size_t(row + 1)]);
    labelList->setCurrentRow(row + 1);
    manager->push_undo();
    manager->update_material();
    refreshList();
}

// ---- placing -----------------------------------------------------------------------------------

void PMaterialLabelPage::position()
{
    if (!positioning->isChecked()) {
        closeTextureMove(hub);
        if (hub && hub->realtimeContext)
            hub->realtimeContext->clearClickMode();
        return;
    }
    if (current && current->projection >= 4 && current->projection <= 6) {
        // The move tool gets the row with 1000 added, so the label in row 2 is passed as 1002.
        if (hub && hub->moveTool)
            hub->moveTool->moveTexture(objectId, 1000 + labelList->currentRow(), false);
    } else if (hub && hub->realtimeContext) {
        hub->realtimeContext->setClickMode(RealtimeClickLabel);
    }
}

// Receives the clicks in the realtime image. The mode is tested first, because clicks made for
// other purposes arrive through the same signal.
void PMaterialLabelPage::positionLabel(RealtimeImageClickMode mode, PRealtimeImageClickData &data)
{
    const int row = labelList->currentRow();
    if (mode != RealtimeClickLabel || !manager || row < 0 || std::size_t(row) >= manager->labels().size())
        return;
    orvMaterial_texture *label = &manager->labels()[std::size_t(row)];
    // Projection 8 is placed at the clicked point by a call of its own; the other projections go
    // through move_texture.
    const bool moved = label->projection == 8 ? manager->position_texture_at(label, data.x, data.y, false)
                                              : manager->move_texture(label, data.x, data.y);
    // A click beside the material leaves the label, and the undo stack, as they were.
    if (moved)
        parametersChanged(6);
}

// Removes the check mark without a clicked signal, so position() does not run and the tool is not
// asked to close a second time.
void PMaterialLabelPage::positionDoneClosed(PInput::Action)
{
    positioning->setChecked(false);
}

void PMaterialLabelPage::closeMoveControl()
{
    positioning->setChecked(false);
}

// Takes over a position that the manager has changed. Without this the fields would keep the old
// shift, and the next edit of any slider would write it back into the label. Comparing addresses
// filters out the textures that are not the label shown here.
void PMaterialLabelPage::texturePositionUpdated(orvMaterial_texture *label)
{
    if (!label || label != current)
        return;
    shiftX = label->shiftU;
    shiftY = label->shiftV;
    shiftXEdit->updateValue();
    shiftYEdit->updateValue();
}

// Ends a placement started from this page when the page is hidden, for example by a change of tab.
// The check mark is tested first, so a page that started nothing leaves the click mode alone.
void PMaterialLabelPage::hideEvent(QHideEvent *event)
{
    if (positioning->isChecked()) {
        if (hub && hub->realtimeContext)
            hub->realtimeContext->clearClickMode();
        positioning->setChecked(false);
        closeTextureMove(hub);
    }
    QWidget::hideEvent(event);
}

// ---- parameters --------------------------------------------------------------------------------

void PMaterialLabelPage::commit(const void *source)
{
    const quintptr key = quintptr(source);
    if (lastSource() != key) {
        manager->push_undo();
        lastSource() = key;
    }
    manager->update_material();
}

// Writes all seven fields back, whichever one was changed, so they must mirror the current label
// at all times. The undo key is the address of the signal's sender; updateId counts just for calls
// made outside a signal.
void PMaterialLabelPage::parametersChanged(int updateId)
{
    if (!manager || !current)
        return;
    current->shiftU = shiftX;
    current->shiftV = shiftY;
    current->angle = angle;
    current->colorScale = intensity;
    current->contrast = contrast;
    current->textureDepth = depth;
    current->ior = ior;
    QObject *from = sender();
    commit(from ? static_cast<const void *>(from) : reinterpret_cast<const void *>(qintptr(updateId)));
}

void PMaterialLabelPage::parametersChanged()
{
    parametersChanged(0);
}

void PMaterialLabelPage::scaleUpdated(float x, float y)
{
    if (!current)
        return;
    current->scaleU = x;
    current->scaleV = y;
    current->aspectFromImage = scale->isNonUniform();
    // When the scale widget's signal brought us here, sender() still returns that widget inside
    // the nested call, so it becomes the undo key and the 5 is not used.
    parametersChanged(5);
}

void PMaterialLabelPage::specularColorUpdated(QColor colour)
{
    if (!current)
        return;
    const QColor c = PColor::fromQColor(colour).toQColor();
    // A QColor in extended range can hold components outside 0 to 1. The clamp turns 1.2 into 1.0
    // and -0.1 into 0.0 before they reach the material.
    current->specularColor[0] = float(qBound(0.0, c.redF(), 1.0));
    current->specularColor[1] = float(qBound(0.0, c.greenF(), 1.0));
    current->specularColor[2] = float(qBound(0.0, c.blueF(), 1.0));
    parametersChanged(7);
}

// One slot serves both boxes, and the sender tells which flag to change. Unlike the sliders, each
// click pushes an undo step of its own.
void PMaterialLabelPage::flipClicked()
{
    if (!manager || !current)
        return;
    if (sender() == flipH)
        current->flipU = flipH->isChecked();
    else if (sender() == flipV)
        current->flipV = flipV->isChecked();
    manager->push_undo();
    manager->update_material();
}

void PMaterialLabelPage::repeatClicked()
{
    if (!manager || !current)
        return;
    current->wrap = repeat->isChecked();
    manager->push_undo();
    manager->update_material();
}

void PMaterialLabelPage::twoSidedClicked()
{
    if (!manager || !current)
        return;
    current->twoSided = twoSided->isChecked();
    manager->push_undo();
    manager->update_material();
}

void PMaterialLabelPage::projectionChanged(int index)
{
    if (!manager || !current || index < 0)
        return;
    current->projection = projection->itemData(index).toInt();
    // Pushed before the placement is fitted, so the step holds the old projection.
    manager->push_undo();
    manager->fit_projection(current, false);
    manager->update_material();
    // The new projection may need the other way of placing, so a placement in progress is ended
    // and the button is set up again.
    closeTextureMove(hub);
    if (hub && hub->realtimeContext)
        hub->realtimeContext->clearClickMode();
    positioning->setChecked(false);
    updatePositionButton();
    // Fitting may have changed shift and scale. The fields must follow, or the next slider edit
    // would put the old shift back.
    shiftX = current->shiftU;
    shiftY = current->shiftV;
    shiftXEdit->updateValue();
    shiftYEdit->updateValue();
    scale->setScale(current->scaleU, current->scaleV,
                    current->imageWidth > 0 ? float(current->imageHeight) / float(current->imageWidth) : 1.0f);
    enableDepth();
}

// ---- files -----------------------------------------------------------------------------------

void PMaterialLabelPage::loadLabel()
{
    if (!current) {
        addLabel();
        return;
    }
    QString path = pendingPath;
    pendingPath.clear();
    if (path.isEmpty())
        path = chooseFile();
    if (path.isEmpty()) {
        resetImageCheck();
        return;
    }
    orvRT_api *api = hub && hub->renderContext ? hub->renderContext->generalApi : nullptr;
    orvScene *scene = api ? api->get_scene() : nullptr;
    orvImage *test = scene ? orv_image_load(scene, path.toUtf8().constData(), true) : nullptr;
    if (!test)
        return;
    if (hub->configuration)
        hub->configuration->last_texture = QFileInfo(path).absolutePath();
    // The entry is changed in place and the vector keeps its size, so current stays valid.
    current->set_image_file(api, path, false);
    orv_image_free(scene, test, false);
    manager->push_undo();
    manager->update_material();
    // Reads the new image size and preview into the controls; refreshList then updates the name in
    // the row.
    showLabel();
    refreshList();
}

void PMaterialLabelPage::visibleLabel()
{
    if (!current)
        addLabel();
    else if (current->file.isEmpty())
        loadLabel();
    // Tested again because addLabel may have ended without a label, for example after a cancelled
    // dialog.
    if (!current || !manager)
        return;
    // After a cancelled loadLabel the check mark has been reset to the label's own state, so this
    // assignment changes nothing then.
    current->enabled = image->isChecked();
    manager->push_undo();
    manager->update_material();
}

// Reads the file from disk again after it was changed outside the program. The engine goes first,
// then the preview cache, and showLabel takes the new image size from there. No setting is edited,
// so no undo step is pushed.
void PMaterialLabelPage::refreshLabel()
{
    if (!current)
        return;
    orvRT_api *api = hub && hub->renderContext ? hub->renderContext->generalApi : nullptr;
    if (api && api->reload_texture(current->file.toUtf8().constData())) {
        loadPreview(current, true);
        showLabel();
    } else {
        PModalDialogs::message(QMessageBox::Warning, this, tr("Label"), tr("Failed to reload image %1").arg(current->file));
    }
}

void PMaterialLabelPage::loadTextureFromDrop(const QMimeData *data)
{
    if (!data)
        return;
    QString path;
    if (data->hasUrls()) {
        // Of several dropped files the first is used. toLocalFile gives an empty string for an
        // address that is not a local file, and the drop is then ignored below.
        path = data->urls().value(0).toLocalFile();
    } else if (data->hasFormat(QStringLiteral("prismel/texture-data"))) {
        QByteArray bytes = data->data(QStringLiteral("prismel/texture-data"));
        QDataStream in(&bytes, QIODevice::ReadOnly);
        // The stream version is fixed because it determines how the string is read; whoever writes
        // this format must use the same one.
        in.setVersion(QDataStream::Qt_4_8);
        in >> path;
    } else {
        return;
    }
    if (path.isEmpty())
        return;
    // Hands the path to the loader, which then skips the file dialog. A drop on the image button
    // replaces the file of the current label, a drop on the list goes to addLabel.
    pendingPath = path;
    if (sender() == image)
        loadLabel();
    else
        addLabel();
}
