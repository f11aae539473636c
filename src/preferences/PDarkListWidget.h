// A list on a background a shade darker than the window: the page lists of the render and
// preferences dialogs.
#pragma once

#include <QListWidget>

class PDarkListWidget : public QListWidget
{
    Q_OBJECT
public:
    explicit PDarkListWidget(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};
