// The template names of the template editor, a lock on the read-only ones. A name is renamed
// in place; Delete removes the current template after asking.
#pragma once

#include <QListWidget>
#include <QStyledItemDelegate>

class PContext;

class PMaterialTemplateList : public QListWidget
{
    Q_OBJECT
public:
    explicit PMaterialTemplateList(PContext *hub, QWidget *parent = nullptr);

    PContext *hub;

signals:
    void updateList();
    void exportTemplate();
    void duplicateTemplate();

public slots:
    void deleteEntry();

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;
};

class PMaterialTemplateListDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit PMaterialTemplateListDelegate(PMaterialTemplateList *list);
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;

private:
    PMaterialTemplateList *list;
};

QListWidgetItem *addTemplateItem(QListWidget *list, const QString &name, bool readOnly);
