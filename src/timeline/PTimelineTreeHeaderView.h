// The timeline tree's header: column 0 as Qt draws it, column 1 a time ruler with the
// play-range markers and the current-time line, each of which can be dragged. Owned by the
// timeline tree; reads and writes the timeline context.
#pragma once

#include <QHeaderView>

class QLabel;
class PTimelineContext;

class PTimelineTreeHeaderView : public QHeaderView
{
    Q_OBJECT
public:
    enum DragMode { None = 0, PlayStart = 1, PlayEnd = 2, CurrentTime = 3 };

    explicit PTimelineTreeHeaderView(PTimelineContext *context, QWidget *parent = nullptr);

    int dragMode() const { return mode; }
    // The play-range tool tip while a marker is held (tests read its text).
    QWidget *toolTipWindow() const { return toolTip; }
    QString toolTipText() const;

public slots:
    void onSectionResized(int logicalIndex, int oldSize, int newSize);

protected:
    void paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;

private:
    void paintRuler(QPainter *painter, const QRect &rect) const;
    // The pointer's x measured from the ruler's left edge.
    int rulerX(const QMouseEvent *e) const;
    void showToolTip(const QPoint &globalPosition);

    PTimelineContext *context;
    bool pressed = false;
    int mode = None;
    QWidget *toolTip = nullptr;
    QLabel *toolTipLabel = nullptr;
};
