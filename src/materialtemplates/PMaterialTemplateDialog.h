// The material template editor: the templates on the left, the rules of the current one on
// the right, menus to create, import, export, duplicate and delete templates, and "Apply" to
// the whole scene or to a model or part chosen in the scene selection dialog. The main
// window makes it once and shows it again; every edit is saved at once.
#pragma once

#include <QDialog>

class PContext;
class PMaterialTemplate;
class PMaterialTemplateList;
class PMaterialTemplateTreeWidget;
class QLabel;
class QMenu;
class QPushButton;
class QToolButton;

class PMaterialTemplateDialog : public QDialog
{
    Q_OBJECT
public:
    explicit PMaterialTemplateDialog(QWidget *parent);
    ~PMaterialTemplateDialog() override;

    // "Template N" with N the number of templates + 1, raised while that name is taken.
    QString uniqueTemplateName() const;
    // A new template of that kind, made current; null (after a warning) when it cannot be made.
    PMaterialTemplate *newTemplate(int kind);

    PMaterialTemplateList *templateList() const { return list; }
    PMaterialTemplateTreeWidget *rulesTree() const { return tree; }
    QPushButton *applyButton() const { return apply; }
    QLabel *nameLabel() const { return name; }
    QLabel *sourceTypeLabel() const { return sourceType; }
    QMenu *addMenu() const { return addMenuPopup; }
    QMenu *gearMenu() const { return gearMenuPopup; }
    QMenu *applyMenu() const { return applyMenuPopup; }

public slots:
    void templateSelected();
    void addAutomaticTemplatePart();
    void addAutomaticTemplateMaterial();
    void addManualTemplatePart();
    void addManualTemplateMaterial();
    void duplicateTemplate();
    void populateTemplateList();
    void populateFromScene();
    void addItem();
    void deleteItem();
    void exportClicked();
    void importClicked();
    void applyScene();
    void applySelected();
    void templateUpdated();

protected:
    void showEvent(QShowEvent *event) override;
    void moveEvent(QMoveEvent *event) override;

private:
    void addAutomaticTemplate(int kind);
    void applied();

    PContext *hub;
    PMaterialTemplateList *list;
    PMaterialTemplateTreeWidget *tree;
    QToolButton *addButton;
    QToolButton *gearButton;
    QPushButton *apply;
    QLabel *name;
    QLabel *sourceType;
    QMenu *applyMenuPopup;
    QMenu *gearMenuPopup;
    QMenu *addMenuPopup;
};
