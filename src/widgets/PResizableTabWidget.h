// A tab widget whose tabs widen together, in steps of two pixels, to fill its width.
#pragma once

#include <QTabBar>
#include <QTabWidget>

class PResizableTabBar : public QTabBar
{
    Q_OBJECT
public:
    explicit PResizableTabBar(QWidget *parent = nullptr);

    void setTabMargin(int margin) { tabMargin = margin; }
    int margin() const { return tabMargin; }

protected:
    QSize tabSizeHint(int index) const override;
    void paintEvent(QPaintEvent *event) override;

private:
    int tabMargin = 8;
};

class PResizableTabWidget : public QTabWidget
{
    Q_OBJECT
public:
    PResizableTabWidget();

    PResizableTabBar *resizableTabBar() const { return bar; }

    // The tab margin that lets tabs of these text widths fill width, and the resulting
    // total width of the tabs.
    static int fittingTabMargin(const QList<int> &textWidths, int width, int *sum);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    int basePointSize;
    PResizableTabBar *bar;
};
