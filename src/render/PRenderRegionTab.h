// The region page of the render dialog: render only a rectangle of the image. The fields are
// in pixels of the real-time view, so that they match the rectangle dragged there; the job
// keeps the rectangle's corners in pixels of the output image.
#pragma once

#include "PInputContext.h"

#include <QRect>
#include <QWidget>

class PContext;
class PIntegerEdit;
class QCheckBox;
class QGroupBox;
struct orvRT_render_job;

class PRenderRegionTab : public QWidget
{
    Q_OBJECT
public:
    explicit PRenderRegionTab(QWidget *parent = nullptr);
    ~PRenderRegionTab() override;

    // Shows (or with false hides) the tab's rectangle in the real-time view.
    void emitRegion(bool on);
    // The check box follows the job's region flag.
    void syncEnabled();
    void setRegion(int left, int top, int width, int height);
    // The rectangle in view pixels, both corners inclusive.
    QRect region() const;

public slots:
    void valuesUpdated();
    void realtimeRegionRendering(QRect rect);
    void resolutionUpdated(PInput::Action action);
    void enableRegionRendering(bool on);

private:
    orvRT_render_job *job() const;
    void clampToView();
    void writeCorners();
    void refreshEdits();

    PContext *hub;
    int left = 0;
    int top = 0;
    int width = 16;
    int height = 16;
    QCheckBox *enabledBox = nullptr;
    QGroupBox *positionGroup = nullptr;
    PIntegerEdit *leftEdit = nullptr;
    PIntegerEdit *topEdit = nullptr;
    PIntegerEdit *widthEdit = nullptr;
    PIntegerEdit *heightEdit = nullptr;
};
