// The turntable's quality preview (see the header).
#include "render/PQualityPreviewWindow.h"

#include "qt_helpers.h"

#include <QBuffer>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QSlider>
#include <QVBoxLayout>

// The quality pointer is borrowed: it points into the preview window, which is also the parent,
// and has to stay valid as long as the slider can move.
PQualityPreviewSlider::PQualityPreviewSlider(QWidget *parent, int *qualityIn)
    : QWidget(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint), quality(qualityIn)
{
    setWindowTitle(tr("Quality"));
    auto *layout = new QVBoxLayout(this);
    auto *row = new QHBoxLayout;
    sliderWidget = new QSlider(Qt::Horizontal);
    sliderWidget->setObjectName(QStringLiteral("previewQualitySlider"));
    sliderWidget->setRange(0, 100);
    sliderWidget->setValue(*quality);
    valueLabel = new QLabel(QStringLiteral("%1").arg(*quality));
    valueLabel->setObjectName(QStringLiteral("previewQualityLabel"));
    row->addWidget(sliderWidget, 1);
    row->addWidget(valueLabel);
    layout->addLayout(row);
    sizes = new QLabel;
    sizes->setObjectName(QStringLiteral("previewSizeLabel"));
    layout->addWidget(sizes);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok);
    layout->addWidget(buttons);
    // Connected after setValue above, so filling in the starting quality sends no qualityUpdated.
    connect(sliderWidget, &QSlider::valueChanged, this, &PQualityPreviewSlider::valueChanged);
    connect(buttons, &QDialogButtonBox::accepted, this, &PQualityPreviewSlider::closeDialog);
}

void PQualityPreviewSlider::valueChanged(int value)
{
    valueLabel->setText(QStringLiteral("%1").arg(value));
    *quality = value;
    // The value has to be stored before this signal, because updateCompressedImage reads it
    // through the window's qualityValue when it runs.
    emit qualityUpdated();
}

void PQualityPreviewSlider::showSizes(qint64 bytes, int fileCount)
{
    // The product is formed in 64 bits: 3,000,000 bytes for 1,000 frames is 3,000,000,000, more
    // than a 32-bit int holds.
    sizes->setText(tr("Compressed single file size: %1\nEstimated output size for all files: %2")
                       .arg(formatByteSize(bytes), formatByteSize(bytes * qint64(fileCount))));
}

PQualityPreviewWindow::PQualityPreviewWindow(QWidget *parent, const QString &path, int quality, int files)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      imagePath(path), qualityValue(quality), fileCount(files)
{
    setWindowTitle(tr("Image Quality Preview"));
    // The slider window must exist before the first updateCompressedImage, which reports the sizes
    // to it.
    slider = new PQualityPreviewSlider(this, &qualityValue);
    source.load(imagePath);
    // Called by hand for the first picture, since qualityUpdated is connected further down and has
    // not been sent yet.
    updateCompressedImage();
    if (!source.isNull()) {
        int width = source.width(), height = source.height();
        if (const QScreen *screen = QGuiApplication::primaryScreen()) {
            // Halving both sides keeps the ratio and stops as soon as one side fits: 5000 x 3000
            // on a 1920 x 1040 screen becomes 2500 x 1500 and then 1250 x 750.
            const QSize room = screen->availableSize();
            // Halved only while it is larger than the screen both ways.
            while (width > room.width() && height > room.height()) {
                width /= 2;
                height /= 2;
            }
        }
        resize(width, height);
    }
    slider->show();
    connect(slider, &PQualityPreviewSlider::qualityUpdated, this, &PQualityPreviewWindow::updateCompressedImage);
    connect(slider, &PQualityPreviewSlider::closeDialog, this, &QDialog::close);
}

void PQualityPreviewWindow::updateCompressedImage()
{
    // The file's suffix picks the encoder, so "frame.jpg" is previewed as JPEG. Encoding goes to
    // memory and leaves the file on disk as it is.
    const QByteArray format = QFileInfo(imagePath).suffix().toLatin1();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (source.isNull() || !source.save(&buffer, format.constData(), qualityValue))
        return;
    buffer.close();
    // Cleared before decoding, so a failed decode leaves a null image that paintEvent skips. A
    // failed save returned earlier and keeps the previous picture.
    compressed = QImage();
    if (!compressed.loadFromData(bytes, format.constData()))
        return;
    slider->showSizes(bytes.size(), fileCount);
    update();
}

void PQualityPreviewWindow::paintEvent(QPaintEvent *)
{
    if (compressed.isNull())
        return;
    QPainter painter(this);
    // A picture that fits is drawn pixel for pixel, which shows the compression's effect
    // unaltered; a larger one is shrunk to the window with its ratio kept.
    if (rect().contains(compressed.rect()))
        painter.drawImage(0, 0, compressed);
    else
        painter.drawImage(QPoint(0, 0), compressed.scaled(size(), Qt::KeepAspectRatio, Qt::FastTransformation));
}
