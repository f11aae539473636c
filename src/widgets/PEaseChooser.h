// The motion ease of an animation as a combo box of the four ease kinds; its drop-down list
// shows each kind as a small picture moving along the row with that easing.
#pragma once

#include "timeline/PEase.h"

#include <QComboBox>
#include <QItemDelegate>
#include <QTimer>

class PEaseChooserItemDelegate : public QItemDelegate
{
    Q_OBJECT
public:
    explicit PEaseChooserItemDelegate(QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // How far the moving picture stands from the row's left end at the current phase.
    int pictureOffset(int kind, int rowWidth) const;

    // The preview's phase: below 0 and above 1 the picture rests at its ends.
    double t = -0.2;
    // The chosen kind: its row moves even when it is not the highlighted one.
    int kind = 0;

private:
    QPixmap picture;
};

class PEaseChooser : public QComboBox
{
    Q_OBJECT
public:
    PEaseChooser();

    void setEase(int kind);
    PEaseChooserItemDelegate *previewDelegate() const { return delegate; }

signals:
    void easeChanged(PEase::Kind kind);

protected slots:
    void onTimeout();
    void onChanged();
    void onSelected(int index);

private:
    PEaseChooserItemDelegate *delegate;
    QTimer timer;
};
