/*
 * Keeps m_color and the brush that shows it in step, whichever way a colour arrives. setColor() is
 * the silent way in for the program; the dialog and drops go through setColorFromDialog(), which
 * emits both colorUpdated signals. The dialog is deleted on hiding, on destruction and before a
 * new one opens, so a swatch has one at most.
 */
#include "PColorWidget.h"

#include "PColorDialog.h"

#include <QDragEnterEvent>
#include <QMimeData>
#include <QMouseEvent>

namespace {
const char libraryFormat[] = "prismel/pcolor";
}

PColorWidget::PColorWidget(QSize size, const QColor &colour) : m_color(PColor::fromQColor(colour))
{
    fillBrush = QBrush(applyDisplayGamma(colour));
    setFixedSize(size);
    setAcceptDrops(true);
}

PColorWidget::~PColorWidget()
{
    closeDialog();
}

void PColorWidget::closeDialog()
{
    // The QPointer turns null when the dialog dies, and deleting null does nothing, so callers
    // need no check.
    delete m_dialog.data();
}

void PColorWidget::setColor(const QColor &colour)
{
    m_pixmapMode = false;
    m_color = PColor::fromQColor(colour);
    fillBrush = QBrush(applyDisplayGamma(m_color.toQColor()));
    update();
    if (m_dialog)
        m_dialog->setColorNoSignal(PColor::fromQColor(colour));
}

void PColorWidget::setPixmap(const QPixmap &pixmap)
{
    // m_color keeps the last colour; while this flag is set a click opens no dialog.
    m_pixmapMode = true;
    fillBrush = QBrush(pixmap);
    update();
}

void PColorWidget::setColorFromDialog(const PColor &colour, bool cancelled)
{
    m_color = colour;
    fillBrush = QBrush(applyDisplayGamma(colour.toQColor()));
    update();
    const QColor shown = colour.toQColor();
    // Cancelling brings back the name held at the press: a tooltip "Brick" is emitted and shown
    // again. A newly chosen colour has no name, so its tooltip is cleared.
    const QString name = cancelled ? m_savedName : QString();
    emit colorUpdated(shown);
    emit colorUpdated(shown, name);
    setToolTip(name);
}

void PColorWidget::mousePressEvent(QMouseEvent *event)
{
    // Saved before the dialog opens, because its first colour change clears the tooltip.
    m_savedName = toolTip();
    if (m_pixmapMode || !(event->buttons() & Qt::LeftButton))
        return;
    closeDialog();
    m_dialog = new PColorDialog(m_color, this, true, kelvinMode, saveToLibraryButton);
    connect(m_dialog, &PColorDialog::colorChanged, this, &PColorWidget::setColorFromDialog);
    connect(m_dialog, &PColorDialog::saveColorToLibrary, this, &PColorWidget::saveColorToLibrary);
    m_dialog->show();
}

void PColorWidget::hideEvent(QHideEvent *event)
{
    closeDialog();
    PFrame::hideEvent(event);
}

bool PColorWidget::acceptable(const QMimeData *data)
{
    return data->hasColor() || data->hasFormat(QLatin1String(libraryFormat));
}

void PColorWidget::dragEnterEvent(QDragEnterEvent *event)
{
    if (acceptable(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void PColorWidget::dropEvent(QDropEvent *event)
{
    const QMimeData *data = event->mimeData();
    if (!acceptable(data)) {
        event->ignore();
        return;
    }
    PColor colour;
    QString name;
    // A plain colour wins over the library format, so data carrying both arrives without a name.
    if (data->hasColor())
        colour = PColor::fromQColor(qvariant_cast<QColor>(data->colorData()));
    else
        readColorPayload(data->data(QLatin1String(libraryFormat)), colour, name);
    event->accept();
    setColorFromDialog(PColor::fromQColor(colour.toQColor()), false);
    // The call above has already emitted an empty name and cleared the tooltip, so the dropped
    // name must follow it. Listeners to the two-argument signal hear twice per drop.
    emit colorUpdated(m_color.toQColor(), name);
    setToolTip(name);
}
