/*
 * Keeps one current colour and fans each change out to the viewer, the spectrum pages and the
 * model pages. The child widgets report into setColor, which stores the colour, updates the pages
 * except the one that reported, and then emits colorChanged. Listeners therefore follow edits
 * live, and cancelling sends them the first colour again. The eye dropper takes a quieter path
 * through setColorNoSignal and announces its result once at the end. The display gamma lives in
 * file-level variables shared by every dialog, while the window size and the chosen pages persist
 * in QSettings.
 */
#include "PColorDialog.h"

#include "PColorInput.h"
#include "PColorSwatchLibrary.h"
#include "PColorTriangle.h"
#include "PColorViewer.h"
#include "PEyeDropper.h"
#include "PSpectrumDisplay.h"

#include <QComboBox>
#include <QDebug>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QPointer>
#include <QSettings>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace {
// Process-wide state. The two gamma values form a pair that setDisplayGamma alone writes, so that
// one stays the reciprocal of the other: 2.2 goes with about 0.4545.
bool gammaCorrectionEnabled = true;
float displayGammaValue = 1.0f;
float inverseDisplayGammaValue = 1.0f;

const char sizeKey[] = "colordialog/size";
const char spectrumKey[] = "colordialog/spectrum";
const char sliderKey[] = "colordialog/slider";

// A stored index that no longer names an entry opens the first one, so combo and stack agree.
int storedIndex(const char *key, int count)
{
    // A missing or non-numeric setting reads as 0. With six entries a stored 7 or -1 also gives 0.
    const int index = QSettings().value(QLatin1String(key), 0).toInt();
    return index >= 0 && index < count ? index : 0;
}
} // namespace

// The widgets get the colour through their constructors. Calling setColor here would do nothing,
// since m_current already equals it.
PColorDialog::PColorDialog(const PColor &colour, QWidget *parent, bool withButtons, bool kelvinMode,
                           bool withSaveButton)
    : QDialog(parent, Qt::Tool | Qt::WindowTitleHint | Qt::CustomizeWindowHint), m_current(colour),
      m_initial(colour)
{
    setWindowTitle(tr("Select Color"));

    m_eyeDropperButton = new QToolButton;
    m_eyeDropperButton->setFixedSize(20, 20);
    m_eyeDropperButton->setIcon(QIcon(QStringLiteral(":/ui/widgets/eye_dropper.png")));
    m_eyeDropperButton->setToolTip(tr("Pick a color"));
    // Without a picture of the screen (as under Wayland) there is nothing to pick from.
    m_eyeDropperButton->setEnabled(PEyeDropper::grabAvailable());
    if (withSaveButton) {
        m_saveButton = new QToolButton;
        m_saveButton->setFixedSize(20, 20);
        m_saveButton->setIcon(QIcon(QStringLiteral(":/ui/save.png")));
        m_saveButton->setToolTip(tr("Save color to library"));
        connect(m_saveButton, &QToolButton::clicked, this, &PColorDialog::saveCurrentColorToLibrary);
    }

    m_viewer = new PColorViewer(colour);
    connect(m_viewer, &PColorViewer::colorSelected, this, &PColorDialog::setColor);
    connect(m_viewer, &PColorViewer::doubleClick, this, &PColorDialog::doubleClick);

    m_spectrumCombo = new QComboBox;
    m_spectrumCombo->setMaximumWidth(60);
    m_spectrumStack = new QStackedWidget;
    // The position in this list is what the settings store, so reordering entries changes which
    // view a saved index opens.
    const QPair<PSpectrumDisplay *, QString> spectra[] = {
        {new PRGBSpectrumDisplay(colour), QStringLiteral(":/ui/widgets/hsv.png")},
        {new PColorTriangle(colour), QStringLiteral(":/ui/widgets/triangle.png")},
    };
    for (const auto &spectrum : spectra) {
        m_spectrumCombo->addItem(QIcon(spectrum.second), QString());
        m_spectrumStack->addWidget(spectrum.first);
        connect(spectrum.first, &PSpectrumDisplay::colorChanged, this, &PColorDialog::setColor);
    }

    m_modelCombo = new QComboBox;
    m_modelStack = new QStackedWidget;
    // Order matters twice: saved indexes refer to it, and kelvinMode selects entry 5 by number, so
    // Kelvin has to stay sixth.
    const QPair<PColorInput *, QString> models[] = {
        {new PRGBColorInput(colour), tr("RGB")},
        {new PCMYKColorInput(colour), tr("CMYK")},
        {new PHSVColorInput(colour), tr("HSV")},
        {new PGrayColorInput(colour), tr("Grayscale")},
        {new PCIELABColorInput(colour), tr("CIE-L*ab")},
        {new PTemperatureColorInput(colour), tr("Kelvin")},
    };
    for (const auto &model : models) {
        m_modelCombo->addItem(model.second);
        m_modelStack->addWidget(model.first);
        connect(model.first, &PColorInput::colorChanged, this, &PColorDialog::setColor);
    }
    m_modelStack->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    m_swatches = new PColorSwatchLibrary;
    connect(m_swatches, &PColorSwatchLibrary::colorChanged, this, &PColorDialog::setColor);
    connect(m_swatches, &PColorSwatchLibrary::doubleClick, this, &PColorDialog::doubleClick);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(2);
    auto *top = new QHBoxLayout;
    top->setSpacing(2);
    top->addWidget(m_eyeDropperButton);
    if (m_saveButton)
        top->addWidget(m_saveButton);
    top->addWidget(m_viewer);
    layout->addLayout(top);
    layout->addWidget(m_spectrumStack, 1);
    auto *combos = new QHBoxLayout;
    combos->addWidget(m_spectrumCombo);
    combos->addWidget(m_modelCombo);
    layout->addLayout(combos);
    layout->addWidget(m_modelStack);
    layout->addWidget(m_swatches, 1);
    if (withButtons) {
        auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
        connect(buttons, &QDialogButtonBox::accepted, this, &PColorDialog::accept);
        connect(buttons, &QDialogButtonBox::rejected, this, &PColorDialog::reject);
        layout->addWidget(buttons);
    }

    setMinimumSize(206, 490);
    resize(QSettings().value(QLatin1String(sizeKey), QSize(206, 490)).toSize());

    // activated fires on a user's choice, not on setCurrentIndex. The initial selection below is
    // therefore not written back, and opening in Kelvin mode leaves the stored model untouched.
    // For the same reason each stack has to be set by hand next to its combo.
    connect(m_modelCombo, &QComboBox::activated, m_modelStack, &QStackedWidget::setCurrentIndex);
    connect(m_modelCombo, &QComboBox::activated, this, &PColorDialog::saveSettings);
    connect(m_spectrumCombo, &QComboBox::activated, m_spectrumStack, &QStackedWidget::setCurrentIndex);
    connect(m_spectrumCombo, &QComboBox::activated, this, &PColorDialog::saveSettings);
    connect(m_eyeDropperButton, &QToolButton::clicked, this, &PColorDialog::pickMode);

    m_spectrumCombo->setCurrentIndex(storedIndex(spectrumKey, m_spectrumCombo->count()));
    m_spectrumStack->setCurrentIndex(m_spectrumCombo->currentIndex());
    m_modelCombo->setCurrentIndex(kelvinMode ? 5 : storedIndex(sliderKey, m_modelCombo->count()));
    m_modelStack->setCurrentIndex(m_modelCombo->currentIndex());
}

PColorDialog::~PColorDialog()
{
    // Saved however the dialog was closed, including by Cancel.
    QSettings().setValue(QLatin1String(sizeKey), size());
}

void PColorDialog::setDisplayGamma(float value)
{
    // Written as a negated comparison so that NaN is refused along with zero and negatives.
    // Infinity needs the second test, because its reciprocal would be 0.
    if (!(value > 0.0f) || !std::isfinite(value)) {
        qWarning() << "Display gamma" << value << "is not a positive number; keeping" << displayGammaValue;
        return;
    }
    displayGammaValue = value;
    inverseDisplayGammaValue = float(1.0 / double(value));
}

// Sets the flag and nothing more; no widget is repainted from here.
void PColorDialog::setGammaCorrection(bool enabled)
{
    gammaCorrectionEnabled = enabled;
}

float PColorDialog::displayGamma()
{
    return displayGammaValue;
}

float PColorDialog::inverseDisplayGamma()
{
    return inverseDisplayGammaValue;
}

bool PColorDialog::gammaCorrection()
{
    return gammaCorrectionEnabled;
}

// Hidden pages are updated too, so switching pages shows the current colour. The page given as
// except is left alone because it already shows what the user set, and writing the colour back
// could shift its values by rounding. Passing nullptr updates all pages.
void PColorDialog::setPages(const PColor &colour, const QObject *except)
{
    for (QStackedWidget *stack : {m_spectrumStack, m_modelStack}) {
        for (int i = 0; i < stack->count(); ++i) {
            QWidget *page = stack->widget(i);
            if (page == except)
                continue;
            if (auto *spectrum = qobject_cast<PSpectrumDisplay *>(page))
                spectrum->setColor(colour);
            else if (auto *model = qobject_cast<PColorInput *>(page))
                model->setColor(colour);
        }
    }
}

void PColorDialog::setColor(const PColor &colour)
{
    // Equality has a tolerance of 0.0001 per component, so a smaller change is dropped without a
    // signal. This also ends any echo: a page that reports the same colour back stops here, which
    // is why m_current is set before the pages.
    if (colour == m_current)
        return;
    m_current = colour;
    m_viewer->setColor(colour);
    // sender() is the page whose signal led here. After a plain call it is null, and no page is
    // skipped.
    setPages(colour, sender());
    emit colorChanged(colour, false);
}

// Same as setColor but without colorChanged and without skipping a page. The pages receive the
// colour after a round trip through QColor, while m_current and the viewer keep the exact value.
void PColorDialog::setColorNoSignal(const PColor &colour)
{
    if (colour == m_current)
        return;
    m_current = colour;
    m_viewer->setColor(colour);
    setPages(PColor::fromQColor(colour.toQColor()), nullptr);
}

// Emits nothing, as the edits were already announced while they were made.
void PColorDialog::accept()
{
    QDialog::accept();
}

void PColorDialog::reject()
{
    // Sent before closing and even if nothing was changed, with the cancelled flag set so that
    // listeners can go back to the first colour. m_current is not reset.
    emit colorChanged(m_initial, true);
    QDialog::reject();
}

void PColorDialog::doubleClick(const PColor &colour)
{
    // Emitted directly because setColor would stay silent when the clicked colour is already
    // current. Closing the dialog then counts as accepting it.
    emit colorChanged(colour, false);
    QDialog::accept();
}

void PColorDialog::saveCurrentColorToLibrary()
{
    emit saveColorToLibrary(m_current);
}

// One slot serves both combos, and sender() decides which key is written. Called directly, it
// stores nothing.
void PColorDialog::saveSettings(int index)
{
    if (sender() == m_spectrumCombo)
        QSettings().setValue(QLatin1String(spectrumKey), index);
    else if (sender() == m_modelCombo)
        QSettings().setValue(QLatin1String(sliderKey), index);
}

void PColorDialog::pickMode()
{
    // Colours arriving while the dropper runs go through setColorNoSignal and replace m_current,
    // so the starting colour has to be kept for a cancelled pick.
    const PColor before = m_current;
    QPointer<PEyeDropper> dropper = new PEyeDropper(this);
    connect(dropper, &PEyeDropper::colorSelected, this, &PColorDialog::setColorNoSignal);
    const int result = dropper->exec();
    // The whole pick produces a single colorChanged, here. A cancelled pick produces none, since
    // listeners never saw the colours in between.
    if (result == QDialog::Accepted)
        emit colorChanged(m_current, false);
    else
        setColorNoSignal(before); // the pages get it clamped, the dialog keeps it exact
    // The dropper is a child of this dialog and would otherwise live as long as it, one more for
    // each pick. If it is already gone, the QPointer is null and the delete does nothing.
    delete dropper;
}
