// The swatch list of the colour library page: one entry per library colour, the page decides
// which are visible. It never changes the library; it reports to the page through signals.
#pragma once

#include "library/PColorLibraryGroup.h"
#include "widgets/PColor.h"

#include <QListWidget>
#include <QStyledItemDelegate>

class PColorLibraryItem;
class PConfigurationContext;

namespace PColorMime {
inline constexpr char single[] = "prismel/pcolor";
inline constexpr char multiple[] = "prismel/multipcolor";
} // namespace PColorMime

class PColorItemDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit PColorItemDelegate(QObject *parent = nullptr) : QStyledItemDelegate(parent) {}
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

class PColorListWidget : public QListWidget
{
    Q_OBJECT
public:
    // Without a configuration the hub's is used (none: the defaults, not stored).
    explicit PColorListWidget(PConfigurationContext *configuration = nullptr);

    static PColorLibraryItem *colorOf(const QListWidgetItem *entry);
    QListWidgetItem *addEntry(PColorLibraryItem *colour);

    QWidget *zoomWidget();
    // The drag image of these entries, as startDrag uses it.
    QPixmap dragImage(const QList<QListWidgetItem *> &entries) const;
    QMimeData *mimeData(const QList<QListWidgetItem *> &entries) const override;
    // The actions of the context menu for these entries, the size row first.
    QList<QAction *> menuActions(const QList<QListWidgetItem *> &entries, QMenu *menu);
    // What a drop of this payload does; false: refused.
    bool dropPayload(const QMimeData *data);
    bool inListMode() const { return viewMode() == QListView::ListMode; }

signals:
    void dropColor(const PColor &colour);
    void addColor();
    void renameItem(QListWidgetItem *entry);
    void editItem(QListWidgetItem *entry);
    void removeItems(const QList<QListWidgetItem *> &entries);

public slots:
    void sliderValue(int size);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void startDrag(Qt::DropActions supportedActions) override;
    Qt::DropActions supportedDropActions() const override { return Qt::CopyAction; }

private:
    void setListMode(bool on);
    bool gammaCorrected() const;

    PConfigurationContext *config;
    bool afterDrag = false;
};
