// The bar of one timeline row, placed into column 1 of the timeline tree: paints the item's
// time range and lets the user move the bar or drag either edge, snapped to frames, for the
// item alone or for the whole selection. Made by the timeline tree for each row.
#pragma once

#include <QWidget>

class QLabel;
class PTimeline;
class PTimelineContext;

class PTimelineEditor : public QWidget
{
    Q_OBJECT
public:
    enum DragMode { None = 0, StartEdge = 1, EndEdge = 2, WholeBar = 3 };

    PTimelineEditor(QWidget *parent, PTimeline *item, PTimelineContext *context);

    PTimeline *timeline() const { return item; }
    int dragMode() const { return mode; }
    QWidget *toolTipWindow() const { return toolTip; }
    QString toolTipText() const;
    // The height of the first bar ever painted, or 0 before that.
    static int barHeight();

signals:
    void editingFinished();

public slots:
    void timelineUpdated(PTimeline *changed);

protected:
    void paintEvent(QPaintEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void mouseDoubleClickEvent(QMouseEvent *e) override;

private:
    int xOf(float t) const;
    bool groupDrag() const;
    void drag(int x, bool shift);
    void moveGroup(float t);
    void showToolTip(const QPoint &globalPosition);

    PTimelineContext *context;
    PTimeline *item;
    bool pressed = false;
    int pressX = 0;
    float pressTime = 0.0f;
    int mode = None;
    QWidget *toolTip = nullptr;
    QLabel *toolTipLabel = nullptr;
};
