// The welcome bubble over the real-time view at start-up: how to begin, and a check box that
// switches it off for later starts. PRealtimeScene shows it as a proxy item.
#pragma once

#include <QWidget>

class PContext;
class QCheckBox;

class PWelcomeWidget : public QWidget
{
    Q_OBJECT
public:
    explicit PWelcomeWidget(PContext *hub, QWidget *parent = nullptr);

    QCheckBox *checkBox() const { return showAgain; }

public slots:
    void showAgainClicked();

protected:
    void mousePressEvent(QMouseEvent *event) override;

private:
    PContext *hub;
    QCheckBox *showAgain = nullptr;
};
