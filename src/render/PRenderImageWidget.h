// The "Image Output" group of the render dialog's Output page: file name, folder, format,
// alpha and the output size in pixels and as a print size at a DPI. Every accepted edit
// goes straight into the render context's job; the size follows the real-time view's aspect.
#pragma once

#include "PInputContext.h"

#include <QList>
#include <QWidget>

class PContext;
class PDirEdit;
class PFileEdit;
class QAction;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QMenu;
class QSpinBox;
struct orvRT_render_job;

struct ResolutionPreset
{
    QAction *action = nullptr;
    int width = 0;
    int height = 0;
};

class PRenderImageWidget : public QWidget
{
    Q_OBJECT
public:
    PRenderImageWidget();
    ~PRenderImageWidget() override;

    void updateFileName();

signals:
    void refreshRegion();

public slots:
    void imageType(int index);
    void checkAlphaUpdated();
    void dpiUpdated(int dpi);
    void printSizeUpdated();
    void resolutionUpdated();
    void unitUpdated(int index);
    void fileUpdated();
    void folderUpdated();
    void folderClicked();
    void menuResolution(QAction *action);
    void update_resolution(PInput::Action action);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void buildPresetMenu();
    orvRT_render_job *job() const;
    // 2.54 in centimetres, 1 in inches.
    float unitFactor() const;
    void writePixelTexts();
    void writePrintTexts();

    PContext *hub;
    int dpi = 300;
    float printWidth = 0.0f;
    float printHeight = 0.0f;
    int width = 0;
    int height = 0;
    double aspect = 1.0;
    QList<ResolutionPreset> presets;
    QMenu *presetMenu = nullptr;

    PFileEdit *nameEdit = nullptr;
    PDirEdit *folderEdit = nullptr;
    QComboBox *formatList = nullptr;
    QCheckBox *alphaCheck = nullptr;
    QLineEdit *widthEdit = nullptr;
    QLineEdit *heightEdit = nullptr;
    QLineEdit *printWidthEdit = nullptr;
    QLineEdit *printHeightEdit = nullptr;
    QComboBox *unitList = nullptr;
    QSpinBox *dpiBox = nullptr;
};
