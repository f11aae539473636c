// The floating controls of the real-time view: the move tool's panel (modes, snap to the
// ground, the axis choice, Done and Cancel) and the Done panel that shows a click mode's
// prompt. Both float over the frame as proxy items of the real-time scene and tell it when
// their size changed, so it can place them at the bottom edge. GUI thread only.
#pragma once

#include "PInputContext.h"

#include <QWidget>

class PContext;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QRadioButton;
class QToolButton;

class PMoveControl : public QWidget
{
    Q_OBJECT
public:
    explicit PMoveControl(PContext *hub, QWidget *parent = nullptr);

    // kind: 0 translate, 1 rotate, 2 scale; the other arguments are not used.
    void showMode(int kind, double a, double b, double c);
    void showForTexture();
    void setGlobalChecked(bool global);
    void hideControl();

    bool textureLayoutActive() const { return textureLayout; }
    QToolButton *translateButton = nullptr;
    QToolButton *rotateButton = nullptr;
    QToolButton *scaleButton = nullptr;
    QToolButton *snapButton = nullptr;
    QToolButton *positionButton = nullptr;
    QToolButton *doneButton = nullptr;
    QToolButton *cancelButton = nullptr;
    QRadioButton *localButton = nullptr;
    QRadioButton *globalButton = nullptr;
    QLabel *axisLabel = nullptr;
    QLabel *rotationHint = nullptr;

signals:
    void closed();
    void resized();

public slots:
    void translateClicked();
    void rotateClicked();
    void scaleClicked();
    void positionClicked();
    void localClicked();
    void globalClicked();
    void snapClicked();
    void doneClicked();
    void cancelClicked();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void useNodeLayout();
    void useTextureLayout();
    void takeItemsOut();
    void checkOnly(QToolButton *on);
    void showHint(bool show);
    void sizeChanged();

    PContext *hub;
    QGridLayout *grid = nullptr;
    QHBoxLayout *axisRow = nullptr;
    QWidget *axisBox = nullptr;
    bool textureLayout = false;
    bool layoutBuilt = false;
};

class PDoneControl : public QWidget
{
    Q_OBJECT
public:
    explicit PDoneControl(PContext *hub, QWidget *parent = nullptr);
    ~PDoneControl() override;

    QLabel *titleLabel = nullptr;
    QToolButton *doneButton = nullptr;

signals:
    void resized();

public slots:
    void showDone(PInput::Action action, QString title);
    void hideDone(PInput::Action action);
    void doneClicked();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    PContext *hub;
};
