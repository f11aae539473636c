// The turntable's quality preview: a dialog that shows one rendered frame as it looks after
// compression at a chosen quality, and its small tool window with the quality slider and the
// size of one compressed file and of all frames. The turntable output widget runs it.
#pragma once

#include <QDialog>
#include <QImage>
#include <QString>
#include <QWidget>

class QLabel;
class QSlider;

class PQualityPreviewSlider : public QWidget
{
    Q_OBJECT
public:
    PQualityPreviewSlider(QWidget *parent, int *quality);

    void showSizes(qint64 bytes, int fileCount);
    QSlider *slider() const { return sliderWidget; }
    QLabel *sizeLabel() const { return sizes; }

signals:
    void qualityUpdated();
    void closeDialog();

public slots:
    void valueChanged(int value);

private:
    int *quality;
    QSlider *sliderWidget;
    QLabel *valueLabel;
    QLabel *sizes;
};

class PQualityPreviewWindow : public QDialog
{
    Q_OBJECT
public:
    PQualityPreviewWindow(QWidget *parent, const QString &imagePath, int quality, int fileCount);

    int quality() const { return qualityValue; }
    const QImage &compressedImage() const { return compressed; }
    PQualityPreviewSlider *sliderWindow() const { return slider; }

public slots:
    void updateCompressedImage();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString imagePath;
    int qualityValue;
    int fileCount;
    QImage source;
    QImage compressed;
    PQualityPreviewSlider *slider;
};
