// The rules of the current material template as rows (source, new material) with the
// catch-all as a bold "Default" row at the bottom. Rows are edited in place, reordered by
// dragging, given a material by a material drop, and made from scene nodes dropped from the
// project window's scene tree. Every change is written to the current template and saved.
#pragma once

#include <QPoint>
#include <QStringList>
#include <QStyledItemDelegate>
#include <QTreeWidget>

class PContext;
class PMaterialTemplate;
class QMimeData;

class PMaterialTemplateTreeWidget : public QTreeWidget
{
    Q_OBJECT
public:
    explicit PMaterialTemplateTreeWidget(PContext *hub, QWidget *parent = nullptr);

    // The top-level row under a viewport position, or -1.
    int dropLinePosition(const QPoint &viewportPosition) const;
    // Moves the rows just before the row at target; nothing when target < 0 or is a moved row.
    void moveItems(const QList<QTreeWidgetItem *> &rows, int target);

    // What the drops do; true when the drop is taken. Scene nodes count only from a drag of
    // this program (source: the drag's source widget).
    bool dropMaterial(const QMimeData *data, const QPoint &viewportPosition);
    bool dropSceneNodes(const QMimeData *data, const QObject *source);

    static bool isDefaultRow(const QTreeWidgetItem *row) { return row && row->data(0, Qt::UserRole + 1).toInt() == 1; }

    PContext *hub;

signals:
    void addItem();
    void deleteItem();
    void updateItems();
    void refreshItems();

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    bool showDropLine = false;
    QPoint dropPoint;
};

class PMaterialTemplateTreeWidgetDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit PMaterialTemplateTreeWidgetDelegate(PMaterialTemplateTreeWidget *tree);

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;

    // The library's material names, sorted; filled when a destination editor opens.
    mutable QStringList materialNames;

public slots:
    void destinationNameEdited(const QString &text);
    void editingFinished();

private:
    PMaterialTemplateTreeWidget *tree;
};

// Adds the row of one rule: the catch-all as the last "Default" row, any other just above it.
QTreeWidgetItem *addRuleItem(QTreeWidget *tree, const QString &src, const QString &dst, int flag);

// Saves the template with the general render API, so its folder's materials follow; a
// failure is logged with the rule file's path, since the edit would otherwise be lost unseen.
bool saveMaterialTemplate(PContext *hub, PMaterialTemplate *materialTemplate);
