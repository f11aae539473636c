// A list that accepts any drop and hands what was dropped to its owner.
#pragma once

#include <QListWidget>

class PListWidget : public QListWidget
{
    Q_OBJECT
public:
    explicit PListWidget(QWidget *parent);

signals:
    void gotDropData(const QMimeData *data);

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
};
