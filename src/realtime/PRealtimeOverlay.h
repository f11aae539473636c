// The real-time view's overlays: what is drawn over the frame with OpenGL (the selection
// highlight, light gizmos, pivots, the move tool's gizmo, guides, the axis legend, the
// ground grid) and with the painter (banners, popup, HUD, icons, the render-region frame,
// the box-selection band), and the mouse input the region editor and the move tool take.
// Owned by PRealtimeScene; GUI thread only, with the view's GL context current.
#pragma once

#include <QHash>
#include <QObject>
#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QStringList>
#include <QVector>

#include <functional>

class PContext;
class PNode;
class PRealtimeContext;
class QOpenGLWidget;
class QPainter;
struct orvRay;

class PRealtimeOverlay : public QObject
{
    Q_OBJECT
public:
    explicit PRealtimeOverlay(PContext *hub);
    ~PRealtimeOverlay() override;

    // The widget whose GL context mouse presses and box selection draw in.
    void setGlWidget(QOpenGLWidget *widget) { glWidget = widget; }

    void initGL();
    void drawGL();
    void drawPainter(QPainter *painter, int width, int height);
    void setViewSize(int w, int h);
    // Each returns whether the overlay took the event.
    bool mousePress(int x, int y, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers);
    bool mouseMove(int x, int y, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers);
    bool mouseRelease(int x, int y, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers);

    int viewWidth() const { return width; }
    int viewHeight() const { return height; }
    bool regionEnabled() const { return regionOn; }
    QRect regionRect() const { return QRect(QPoint(region[0], region[1]), QPoint(region[2], region[3])); }
    int draggedHandle() const { return regionHandle; }
    bool popupArmed() const { return popupTimerArmed; }
    bool highlightProgramsCompiled() const { return programsCompiled; }
    // Starts the popup's single-shot wait of the given milliseconds; tests replace it and
    // fire removePopupMessage themselves.
    void setPopupScheduler(std::function<void(int)> scheduler) { popupScheduler = std::move(scheduler); }

    // ---- geometry of the painter overlays, without GL or a painter
    // 2 top-left, 3 top-right, 5 bottom-right, 4 bottom-left, 6 top, 7 bottom, 8 left,
    // 9 right, 1 inside, 0 outside; x1..y2 inclusive.
    static int regionHandleAt(const int rect[4], QPoint p);
    // Applies a drag of `handle` to the point p (already clamped), moved by d, and keeps the
    // rectangle inside the view.
    static void dragRegionRect(int rect[4], int handle, QPoint p, QPoint d, int width, int height);
    // The eight handle points of the frame: corners, then edge middles.
    static QVector<QPoint> regionHandlePoints(const int rect[4]);
    // The banner's box for text bounds b.
    static QRect bannerBox(const QRect &b, int width, int height, bool atTop);
    static QRect popupBox(int textWidth, int textHeight, int width, int height);
    // Positions of the composition guides along one side of the view.
    static QVector<int> guidePositions(int size, int guideMode);
    // The HUD's label and value texts, in row order.
    QStringList hudLabels() const;
    QStringList hudValues() const;

public slots:
    void box_select(int x1, int y1, int x2, int y2);
    void setRegionRendering(bool enable, QRect rect);
    void removePopupMessage();

private:
    void drawSelectionHighlight();
    void drawLightSources();
    void drawPointLight(struct orvObject *object);
    void drawIesLight(struct orvObject *object, orvRay *ray, double scaleFactor);
    void drawNodeGeometry(orvRay *ray, PNode *node, bool pivotOnly, bool skipGeometry);
    void drawMesh(PNode *node, struct orvObject *object, orvRay *ray);
    bool boxSelectNode(PNode *node);
    bool setupSceneProjection(int x1, int y1, int x2, int y2);
    void initHighlightPrograms();
    void deleteStaleBuffers();
    void drawGuides();
    void drawAxisLegend();
    void drawGroundGrid();
    void drawBanner(QPainter *painter, const QString &text, int pointSize, bool atTop);
    void drawPopup(QPainter *painter);
    void drawHud(QPainter *painter);
    void drawRegionFrame(QPainter *painter);
    bool dragRegion(QPoint p, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers);
    void setRegionCursor(int handle);
    void makeCurrent();
    void realtimeFrameSize(int &w, int &h) const;

    PContext *hub;
    PRealtimeContext *realtimeContext;
    QOpenGLWidget *glWidget = nullptr;
    int width = 0;
    int height = 0;
    QPixmap lockIcon, performanceIcon;
    bool regionOn = false;
    int region[4] = {0, 0, -1, -1};
    QVector<QPoint> handlePoints;
    QPoint lastPoint;
    int regionHandle = 0;
    bool popupTimerArmed = false;
    std::function<void(int)> popupScheduler;
    unsigned whiteProgram = 0, outlineProgram = 0;
    bool programsInitialised = false, programsCompiled = false;
    class QOpenGLShaderProgram *white = nullptr, *outline = nullptr;
    QHash<PNode *, unsigned> vertexBuffers, indexBuffers;
    QHash<PNode *, int> indexCounts;
    QVector<PNode *> drawnNodes;
};
