// The "Image Output" group of the render dialog's Output page: file name, folder, format,
// alpha and the output size in pixels and as a print size at a DPI. Every accepted edit
// goes straight into the render context's job; the size follows the real-time view's aspect.
#include "render/PRenderImageWidget.h"

#include "PConfigurationContext.h"
#include "PContext.h"
#include "PModalDialogs.h"
#include "PRenderContext.h"
#include "engine/orvRT_render_job.h"
#include "render/PRenderDialog.h"
#include "widgets/PPathEdits.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleValidator>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>

namespace {
// Single precision, as the print sizes are kept.
constexpr float centimetresPerInch = 2.54f;

// The row of zeros ends the table: buildPresetMenu stops at the first width that is not positive,
// so a new size has to go above it. The widths are fixed, but the heights hold only until
// update_resolution first runs with a job and refits each of them to the current aspect.
const struct
{
    int width, height;
} presetTable[] = {{1920, 1080}, {1600, 1200}, {1280, 1024}, {1024, 768}, {800, 600}, {640, 480}, {0, 0}};

// The code goes into the list as item data and from there into the job, so the rows can be
// reordered without changing what is stored. The first row is special: it is the one selected when
// the job's format is not found here.
const struct
{
    const char *text;
    int code;
} formatEntries[] = {{"JPEG", Jpeg}, {"TIFF", Tiff}, {"EXR", Exr}, {"TIFF 32 BIT", Tiff32}, {"PNG", Png}};

// Six significant digits with a decimal point in any language, matching the C locale in which the
// print fields are validated and read back. Only the text is shortened: 1000 pixels at 300 DPI
// show as 3.33333 inches, while the member keeps the full float.
QString printText(float value)
{
    return QString::number(value, 'g', 6);
}
} // namespace

// Loads the starting values from the job and the configuration, builds the controls from them, and
// connects the signals last, so that filling the controls cannot run a slot while members are
// still unset. Without a job the page starts at 800 x 600.
PRenderImageWidget::PRenderImageWidget() : hub(PContext::instance())
{
    // Comes first because the Presets button below is given this menu.
    buildPresetMenu();

    orvRT_render_job *j = job();
    // Has to precede the print sizes, which divide by it.
    if (hub->configuration)
        dpi = hub->configuration->render_dpi;
    width = j ? j->width : 800;
    height = j ? j->height : 600;
    // The job's own ratio serves until update_resolution takes over the view's. A height of zero
    // would make the division meaningless, so it gives a square ratio.
    aspect = height > 0 ? double(width) / height : 1.0;
    // Pixels over DPI gives inches, and the factor turns them into the chosen unit: 1920 pixels at
    // 300 DPI are 6.4 inches or 16.256 cm.
    printWidth = float(width) / dpi * unitFactor();
    printHeight = float(height) / dpi * unitFactor();

    auto *group = new QGroupBox(tr("Image Output"));
    auto *grid = new QGridLayout(group);

    nameEdit = new PFileEdit(j ? QString::fromStdString(j->output_file) : QString());
    nameEdit->setObjectName(QStringLiteral("nameEdit"));
    nameEdit->setMinimumWidth(180);
    grid->addWidget(new QLabel(tr("Name")), 0, 0);
    grid->addWidget(nameEdit, 0, 1);

    folderEdit = new PDirEdit(hub->configuration ? hub->configuration->screenshot : QString());
    folderEdit->setObjectName(QStringLiteral("folderEdit"));
    auto *browse = new QPushButton;
    browse->setObjectName(QStringLiteral("browseButton"));
    browse->setFlat(true);
    browse->setIcon(QIcon(QStringLiteral(":/ui/toolbar/save_screenshot.png")));
    browse->setIconSize(QSize(20, 20));
    browse->setAutoDefault(false);
    grid->addWidget(new QLabel(tr("Folder")), 1, 0);
    grid->addWidget(folderEdit, 1, 1);
    grid->addWidget(browse, 1, 2);

    formatList = new QComboBox;
    formatList->setObjectName(QStringLiteral("formatList"));
    for (const auto &entry : formatEntries)
        formatList->addItem(QString::fromLatin1(entry.text), entry.code);
    const int format = j ? j->image_format : Jpeg;
    // findData returns -1 for a format that is not listed; max turns that into row 0, so the list
    // never stands without a selection.
    formatList->setCurrentIndex(std::max(0, formatList->findData(format)));
    alphaCheck = new QCheckBox(tr("Include alpha (transparency)"));
    alphaCheck->setObjectName(QStringLiteral("alphaCheck"));
    alphaCheck->setChecked(j && j->alpha);
    alphaCheck->setEnabled(format != Jpeg);
    auto *formatRow = new QHBoxLayout;
    formatRow->addWidget(formatList);
    formatRow->addWidget(alphaCheck);
    formatRow->addStretch();
    grid->addWidget(new QLabel(tr("Format")), 2, 0);
    grid->addLayout(formatRow, 2, 1, 1, 2);

    auto pixelEdit = [this](const char *name) {
        auto *edit = new QLineEdit;
        edit->setObjectName(QLatin1String(name));
        // The line edit does not emit editingFinished on Return while the text fails its
        // validator, so an empty field or a zero entered that way does not reach
        // resolutionUpdated.
        edit->setValidator(new QIntValidator(1, 500000, edit));
        return edit;
    };
    widthEdit = pixelEdit("widthEdit");
    heightEdit = pixelEdit("heightEdit");
    auto *presetsButton = new QPushButton(tr("Presets"));
    presetsButton->setObjectName(QStringLiteral("presetsButton"));
    presetsButton->setAutoDefault(false);
    presetsButton->setMenu(presetMenu);
    auto *pixelRow = new QHBoxLayout;
    pixelRow->addWidget(widthEdit);
    pixelRow->addWidget(new QLabel(QStringLiteral("X")));
    pixelRow->addWidget(heightEdit);
    pixelRow->addWidget(presetsButton);
    pixelRow->addStretch();
    grid->addWidget(new QLabel(tr("Resolution")), 3, 0);
    grid->addLayout(pixelRow, 3, 1, 1, 2);

    auto printEdit = [this](const char *name) {
        auto *edit = new QLineEdit;
        edit->setObjectName(QLatin1String(name));
        auto *validator = new QDoubleValidator(0.01, 500000.0, 3, edit);
        // Print sizes are typed with a point whatever the language.
        validator->setLocale(QLocale::c());
        edit->setValidator(validator);
        return edit;
    };
    printWidthEdit = printEdit("printWidthEdit");
    printHeightEdit = printEdit("printHeightEdit");
    unitList = new QComboBox;
    unitList->setObjectName(QStringLiteral("unitList"));
    unitList->addItem(tr("inch"));
    unitList->addItem(tr("cm"));
    unitList->setCurrentIndex(hub->printUnit == 1 ? 1 : 0);
    dpiBox = new QSpinBox;
    dpiBox->setObjectName(QStringLiteral("dpiBox"));
    dpiBox->setRange(1, 200000);
    dpiBox->setSingleStep(50);
    dpiBox->setSuffix(QLatin1Char(' ') + tr("DPI"));
    // Without this, typing 300 would report 3, 30 and 300 in turn, and each would recompute the
    // print size and be stored in the configuration.
    dpiBox->setKeyboardTracking(false);
    dpiBox->setValue(dpi);
    auto *printRow = new QHBoxLayout;
    printRow->addWidget(printWidthEdit);
    printRow->addWidget(new QLabel(QStringLiteral("X")));
    printRow->addWidget(printHeightEdit);
    printRow->addWidget(unitList);
    printRow->addWidget(new QLabel(tr("at")));
    printRow->addWidget(dpiBox);
    printRow->addStretch();
    grid->addWidget(new QLabel(tr("Print size")), 4, 0);
    grid->addLayout(printRow, 4, 1, 1, 2);

    writePixelTexts();
    writePrintTexts();

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(group, 0, Qt::AlignTop);

    // The activated, clicked and editingFinished signals come from the user, not from
    // setCurrentIndex, setChecked or setText, so the slots can rewrite the controls without
    // calling each other. The spin box's valueChanged is the exception: it also fires when code
    // changes the value.
    connect(formatList, &QComboBox::activated, this, &PRenderImageWidget::imageType);
    connect(alphaCheck, &QCheckBox::clicked, this, &PRenderImageWidget::checkAlphaUpdated);
    connect(dpiBox, &QSpinBox::valueChanged, this, &PRenderImageWidget::dpiUpdated);
    connect(printWidthEdit, &QLineEdit::editingFinished, this, &PRenderImageWidget::printSizeUpdated);
    connect(printHeightEdit, &QLineEdit::editingFinished, this, &PRenderImageWidget::printSizeUpdated);
    connect(widthEdit, &QLineEdit::editingFinished, this, &PRenderImageWidget::resolutionUpdated);
    connect(heightEdit, &QLineEdit::editingFinished, this, &PRenderImageWidget::resolutionUpdated);
    connect(unitList, &QComboBox::activated, this, &PRenderImageWidget::unitUpdated);
    connect(nameEdit, &QLineEdit::editingFinished, this, &PRenderImageWidget::fileUpdated);
    connect(folderEdit, &QLineEdit::editingFinished, this, &PRenderImageWidget::folderUpdated);
    connect(browse, &QPushButton::clicked, this, &PRenderImageWidget::folderClicked);

    // The slot is named by text, which the compiler cannot check: renaming update_resolution means
    // changing this string and the one in the destructor.
    if (hub->inputContext)
        hub->inputContext->connectAction(PInput::ResolutionChanged, this, "update_resolution");
}

// Asks for the existing context again instead of going through hub, and does nothing if the
// context or its input context is no longer there.
PRenderImageWidget::~PRenderImageWidget()
{
    if (PContext *existing = PContext::existingInstance(); existing && existing->inputContext)
        existing->inputContext->disconnectAction(PInput::ResolutionChanged, this, "update_resolution");
}

// Keeps each action beside its size, so that menuResolution can find the size by the action's
// pointer and update_resolution can change both the size and the text.
void PRenderImageWidget::buildPresetMenu()
{
    presetMenu = new QMenu(this);
    for (const auto &row : presetTable) {
        if (row.width <= 0)
            break;
        QAction *action = presetMenu->addAction(QString::asprintf("%d x %d", row.width, row.height));
        presets.append({action, row.width, row.height});
    }
    connect(presetMenu, &QMenu::triggered, this, &PRenderImageWidget::menuResolution);
}

// Looked up at each call instead of being kept, so the slots write to the job the render context
// holds at that moment. The result is null without a render context, and callers have to test for
// it.
orvRT_render_job *PRenderImageWidget::job() const
{
    return hub && hub->renderContext ? hub->renderContext->renderJob : nullptr;
}

float PRenderImageWidget::unitFactor() const
{
    return hub->printUnit == 1 ? centimetresPerInch : 1.0f;
}

// The plain %1 puts in no digit grouping, so the text can be read back with toInt.
void PRenderImageWidget::writePixelTexts()
{
    widthEdit->setText(QStringLiteral("%1").arg(width));
    heightEdit->setText(QStringLiteral("%1").arg(height));
}

void PRenderImageWidget::writePrintTexts()
{
    printWidthEdit->setText(printText(printWidth));
    printHeightEdit->setText(printText(printHeight));
}

// Runs from the job to the field, the reverse of fileUpdated. PRenderMainTab calls it after the
// job's name has changed elsewhere.
void PRenderImageWidget::updateFileName()
{
    if (orvRT_render_job *j = job())
        nameEdit->setText(QString::fromStdString(j->output_file));
}

// The edited field keeps its value and the other side follows from the aspect. The sender tells
// which field it was; anything but the height field counts as a width edit. With an aspect of 1.5,
// a width of 1000 gives 666.67, stored as 667 pixels.
void PRenderImageWidget::resolutionUpdated()
{
    orvRT_render_job *j = job();
    if (!j)
        return;
    const float u = unitFactor();
    if (sender() == heightEdit) {
        height = heightEdit->text().toInt();
        width = qRound(height * aspect);
        // Uses the unrounded width, so that the print size keeps the exact aspect although the
        // pixel width is rounded.
        printWidth = float(height * aspect / dpi * u);
        printHeight = float(height) / dpi * u;
    } else {
        width = widthEdit->text().toInt();
        height = qRound(width / aspect);
        printWidth = float(width) / dpi * u;
        // From the unrounded height.
        printHeight = float(width / aspect / dpi * u);
    }
    j->width = width;
    j->height = height;
    writePixelTexts();
    writePrintTexts();
    emit refreshRegion();
}

// Works the other way round from resolutionUpdated: the print size is given and the pixels follow.
// At 300 DPI and an aspect of 1.5, a width of 10 cm gives 300 * 10 / 2.54 = 1181 pixels, a height
// of 787 pixels and a print height of 6.66667 cm. Only the other print field is rewritten, so the
// typed text stays as it was entered.
void PRenderImageWidget::printSizeUpdated()
{
    orvRT_render_job *j = job();
    if (!j)
        return;
    const double u = unitFactor();
    if (sender() == printHeightEdit) {
        printHeight = QLocale::c().toFloat(printHeightEdit->text());
        height = int(dpi * double(printHeight) / u);
        width = qRound(height * aspect);
        printWidth = float(printHeight * aspect);
        printWidthEdit->setText(printText(printWidth));
    } else {
        printWidth = QLocale::c().toFloat(printWidthEdit->text());
        width = qRound(dpi * double(printWidth) / u);
        height = qRound(width / aspect);
        printHeight = float(printWidth / aspect);
        printHeightEdit->setText(printText(printHeight));
    }
    j->width = width;
    j->height = height;
    writePixelTexts();
}

// Changes the print size and leaves the pixels alone: 1920 pixels are 6.4 inches at 300 DPI and
// 12.8 at 150. The new value is kept and put in the configuration even without a job, and the
// constructor of the next page starts from it.
void PRenderImageWidget::dpiUpdated(int value)
{
    orvRT_render_job *j = job();
    dpi = value;
    if (j) {
        printWidth = float(j->width) / dpi * unitFactor();
        printHeight = float(j->height) / dpi * unitFactor();
        writePrintTexts();
    }
    if (hub->configuration)
        hub->configuration->render_dpi = dpi;
}

void PRenderImageWidget::unitUpdated(int index)
{
    if (hub->printUnit == 0 && index == 1) {
        printWidth *= centimetresPerInch;
        printHeight *= centimetresPerInch;
        writePrintTexts();
    } else if (hub->printUnit == 1 && index == 0) {
        printWidth /= centimetresPerInch;
        printHeight /= centimetresPerInch;
        writePrintTexts();
    }
    // Must come last, as the tests above compare the old unit with the new one. From here on
    // unitFactor uses the new unit.
    hub->printUnit = index;
}

// Takes both numbers of the preset as they stand, without applying the aspect, because
// update_resolution has already fitted the preset heights. The action is matched by pointer, as
// its text changes with the view.
void PRenderImageWidget::menuResolution(QAction *action)
{
    orvRT_render_job *j = job();
    if (!j)
        return;
    for (const ResolutionPreset &preset : presets) {
        if (preset.action != action)
            continue;
        width = j->width = preset.width;
        height = j->height = preset.height;
        printWidth = float(width) / dpi * unitFactor();
        printHeight = float(height) / dpi * unitFactor();
        writePixelTexts();
        writePrintTexts();
        emit refreshRegion();
        return;
    }
}

// Fits the job to the shape of the real-time view: the width stays and the height follows. A job
// 1920 wide with a view of 1000 x 800 has an aspect of 1.25 and gets a height of 1536. It runs on
// the ResolutionChanged action and each time the page is shown.
void PRenderImageWidget::update_resolution(PInput::Action)
{
    orvRT_render_job *j = job();
    if (!j)
        return;
    const PRenderContext *rc = hub->renderContext;
    // A view without height keeps the ratio it had.
    if (rc && rc->height > 0 && rc->width > 0)
        aspect = double(rc->width) / rc->height;
    width = j->width;
    height = j->height = qRound(width / aspect);
    printWidth = float(width) / dpi * unitFactor();
    printHeight = float(height) / dpi * unitFactor();
    writePrintTexts();
    // Both texts: the animation page may have changed the job's width since this page was
    // last shown, and a stale width beside the new height would show a size the job lacks.
    writePixelTexts();
    // The menu follows the same aspect, so with 1.25 the first entry reads 1920 x 1536. The loop
    // needs a reference, since menuResolution later reads the changed heights.
    for (ResolutionPreset &preset : presets) {
        preset.height = qRound(preset.width / aspect);
        preset.action->setText(QStringLiteral("%1 x %2").arg(preset.width).arg(preset.height));
    }
    emit refreshRegion();
}

void PRenderImageWidget::imageType(int index)
{
    orvRT_render_job *j = job();
    if (!j || index < 0)
        return;
    const int code = formatList->itemData(index).toInt();
    j->image_format = code;
    if (code == Jpeg)
        alphaCheck->setChecked(false);
    alphaCheck->setEnabled(code != Jpeg);
    // The name depends on the format and the screenshot number, so it is built again from the
    // job's present name. The result goes to both the job and the field; updating one alone would
    // let a later fileUpdated or updateFileName bring back the old name.
    const int number = hub->configuration ? hub->configuration->screenshot_number : 0;
    const QString name = PRenderDialog::numberedName(QString::fromStdString(j->output_file), code, number);
    j->output_file = name.toStdString();
    nameEdit->setText(name);
}

void PRenderImageWidget::checkAlphaUpdated()
{
    if (orvRT_render_job *j = job())
        j->alpha = alphaCheck->isChecked();
}

// Also called directly by PRenderMainTab::applyOutputName, which puts the field's text into the
// job without waiting for an editing signal.
void PRenderImageWidget::fileUpdated()
{
    if (orvRT_render_job *j = job())
        j->output_file = nameEdit->text().toStdString();
}

void PRenderImageWidget::folderUpdated()
{
    if (orvRT_render_job *j = job())
        j->output_folder = folderEdit->text().toStdString();
}

void PRenderImageWidget::folderClicked()
{
    const QString folder = PModalDialogs::getExistingDirectory(this, tr("Select folder"), folderEdit->text());
    // An empty result means no folder was chosen, and the old one stays.
    if (folder.isEmpty())
        return;
    folderEdit->setText(folder);
    // Stored here because setText does not emit editingFinished, so folderUpdated will not run.
    if (orvRT_render_job *j = job())
        j->output_folder = folder.toStdString();
}

// Claims the job for still images whenever the page appears, since the pages share one job: the
// folder is written and the animation flag cleared. The controls are then read back from the job,
// as other pages may have changed it.
void PRenderImageWidget::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    orvRT_render_job *j = job();
    if (!j)
        return;
    j->output_folder = folderEdit->text().toStdString();
    j->animation = false;
    alphaCheck->setEnabled(j->image_format != Jpeg);
    // For JPEG the box shows unchecked whatever alpha value the job still holds.
    alphaCheck->setChecked(j->image_format != Jpeg && j->alpha);
    formatList->setCurrentIndex(std::max(0, formatList->findData(int(j->image_format))));
    // The slot ignores its argument, so any value will do. The call refits the height and emits
    // refreshRegion.
    update_resolution(PInput::Action(0));
}
