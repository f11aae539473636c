// The floating controls of the real-time view: the move tool's control bar and the Done
// button that ends an edit mode. Both float over the frame as proxy items of the scene and
// tell it when their size changed, so it can place them at the bottom edge.
#pragma once

#include <QWidget>

class PContext;

class PMoveControl : public QWidget
{
    Q_OBJECT
public:
    explicit PMoveControl(PContext *hub, QWidget *parent = nullptr);

signals:
    void resized();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    PContext *hub;
};

class PDoneControl : public QWidget
{
    Q_OBJECT
public:
    explicit PDoneControl(PContext *hub, QWidget *parent = nullptr);

signals:
    void resized();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    PContext *hub;
};
