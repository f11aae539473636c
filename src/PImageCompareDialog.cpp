// The conflict dialog: two columns built from the files as they are on disk, a button box
// from the caller's mask and the "for all items" box below it.
#include "PImageCompareDialog.h"

#include "image_helpers.h"
#include "qt_helpers.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// Edge length in pixels of the square the previews are measured against, and of the placeholder
// pixmap.
constexpr int previewBox = 256;
}

PImageCompareDialog::PImageCompareDialog(const QString &oldPath, const QString &newPath, PContext *hub,
                                         QWidget *parent, int mask)
    : QDialog(parent), oldPath(oldPath), newPath(newPath)
{
    // Both files are loaded once, here. An image that comes out null is still shown: previewOf
    // swaps in the placeholder, and its dimensions line reads 0x0.
    imageOld = loadImageFile(oldPath, hub).toImage();
    imageNew = loadImageFile(newPath, hub).toImage();
    previewOld = previewOf(imageOld);
    previewNew = previewOf(imageNew);

    auto *columns = new QHBoxLayout;
    columns->addLayout(fileColumn(tr("Old"), oldPath, imageOld, previewOld));
    auto *line = new QFrame(this);
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Sunken);
    columns->addWidget(line);
    columns->addLayout(fileColumn(tr("New"), newPath, imageNew, previewNew));

    buttons = new QDialogButtonBox(this);
    // Each bit is tested on its own, so a mask of 5 offers Overwrite and Rename, and a mask of 0
    // leaves the box empty.
    if (mask & Overwrite)
        buttons->addButton(tr("Overwrite"), QDialogButtonBox::AcceptRole);
    if (mask & Skip)
        buttons->addButton(tr("Skip"), QDialogButtonBox::RejectRole);
    if (mask & Rename)
        buttons->addButton(tr("Rename"), QDialogButtonBox::YesRole);
    // The clicked signal is used because it carries the button itself. The box's accepted signal
    // could not tell Overwrite from Rename, as the accept and yes roles both raise it.
    connect(buttons, &QDialogButtonBox::clicked, this, &PImageCompareDialog::buttonClicked);

    forAll = new QCheckBox(tr("Do this for all items"), this);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(columns);
    layout->addWidget(buttons);
    layout->addWidget(forAll);
    setWindowTitle(tr("Compare the two items"));
    resize(500, 300);
    centerOnScreen(this);
}

// The result code of the base class is ignored, since buttonClicked accepts for every button.
// Closing the window by other means leaves choice at its initial Skip and applyToAll at false,
// even with the box ticked.
int PImageCompareDialog::exec()
{
    QDialog::exec();
    return choice;
}

QSize PImageCompareDialog::previewSize(const QSize &image)
{
    // The divisor comes from the width once w / h, itself a whole number, reaches 2, otherwise
    // from the height. An image of 1000x400 gives 2, so the divisor is 1000 / 256 = 3 and the
    // preview 333x133. Because the division rounds down, a side may stay longer than previewBox:
    // 400x300 has divisor 1 and keeps its size.
    const int w = image.width(), h = image.height();
    if (w <= 0 || h <= 0)
        return QSize(0, 0);
    // Whole-number steps on purpose: the preview is the image divided by an integer.
    int divisor = double(w / h) > double(previewBox / previewBox) ? w / previewBox : h / previewBox;
    // A deciding side below 256 divides to 0. Raising it to 1 shows small images unscaled and
    // avoids a division by zero below.
    if (divisor == 0)
        divisor = 1;
    return QSize(w / divisor, h / divisor);
}

QPixmap PImageCompareDialog::noPreviewImage()
{
    QPixmap pixmap(previewBox, previewBox);
    // A new pixmap has undefined content, so it must be filled before the text is drawn.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    const QString text = tr("No preview available..");
    const QFontMetrics metrics(painter.font());
    painter.drawText(previewBox / 2 - metrics.horizontalAdvance(text) / 2, previewBox / 2 - metrics.height() / 2,
                     text);
    return pixmap;
}

QImage PImageCompareDialog::previewOf(const QImage &image)
{
    if (image.isNull())
        return noPreviewImage().toImage();
    // The aspect ratio can be ignored because previewSize has already divided both sides by the
    // same number.
    return image.scaled(previewSize(image.size()), Qt::IgnoreAspectRatio, Qt::FastTransformation);
}

QLayout *PImageCompareDialog::fileColumn(const QString &title, const QString &path, const QImage &image,
                                         const QImage &preview)
{
    auto *column = new QVBoxLayout;
    column->addWidget(new QLabel(title, this));
    auto *picture = new QLabel(this);
    picture->setPixmap(QPixmap::fromImage(preview));
    column->addWidget(picture);
    column->addWidget(new QLabel(tr("Size: %1 bytes").arg(QFileInfo(path).size()), this));
    column->addWidget(new QLabel(tr("Dimensions: %1x%2 px").arg(image.width()).arg(image.height()), this));
    auto *file = new QLabel(this);
    // The path is cut in the middle to fit 256 pixels, which keeps drive and file name readable.
    // The tooltip holds it in full.
    file->setText(tr("File: %1").arg(file->fontMetrics().elidedText(path, Qt::ElideMiddle, 256)));
    file->setToolTip(path);
    column->addWidget(file);
    // The lines of a column stay together however tall the other column's preview is.
    column->addStretch();
    return column;
}

void PImageCompareDialog::buttonClicked(QAbstractButton *button)
{
    // The button is recognised by its translated text, so these strings must stay the same as
    // those in the constructor. A null button or an unknown text leaves choice as it was, but
    // still closes the dialog.
    const QString text = button ? button->text() : QString();
    if (text == tr("Overwrite"))
        choice = Overwrite;
    else if (text == tr("Skip"))
        choice = Skip;
    else if (text == tr("Rename"))
        choice = Rename;
    applyToAll = forAll->isChecked();
    accept();
}
