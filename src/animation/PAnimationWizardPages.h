// The pages of the animation wizard: the kind of animation with its moving preview, the
// model tree, the camera list, the embedded animation editor and the placeholder page.
// Each works on the wizard's shared state.
#pragma once

#include <QPixmap>
#include <QTimer>
#include <QVector>
#include <QWidget>

struct PAnimationWizardState;
class PAnimationProperties;
class PNode;
class QButtonGroup;
class QLabel;
class QListWidget;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

class PAnimationTypeWidget : public QWidget
{
    Q_OBJECT
public:
    explicit PAnimationTypeWidget(PAnimationWizardState *state);

    static constexpr int previewFrames = 20;
    // The picture that shows next, and whether the sequence runs forward; one pair for the
    // whole program, as every wizard shows the same previews.
    static int previewIndex();
    static bool previewForward();
    static void setPreviewPosition(int index, bool forward);
    // The step after index for a sequence of count pictures: turntable and orbit loop, the
    // other kinds swing back and forth.
    static void advancePreview(int type, int count, int &index, bool &forward);
    static QString previewPath(int type, int index);

    QButtonGroup *buttons() const { return group; }
    QLabel *previewLabel() const { return preview; }
    const QTimer &previewTimer() const { return timer; }
    int previewCount() const { return pictures.size(); }

public slots:
    void buttonClicked(int id);
    void animationPreview();

protected:
    void showEvent(QShowEvent *event) override;

private:
    PAnimationWizardState *state;
    QButtonGroup *group = nullptr;
    QLabel *preview = nullptr;
    QVector<QPixmap> pictures;
    QTimer timer;
};

class PAnimationModelWidget : public QWidget
{
    Q_OBJECT
public:
    explicit PAnimationModelWidget(PAnimationWizardState *state);

    QTreeWidget *modelTree() const { return tree; }
    // The row that holds the node, or null.
    QTreeWidgetItem *rowOf(const PNode *node) const;

public slots:
    void itemSelectionChanged();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void buildTree();
    void addRows(PNode *node, QTreeWidgetItem *parentRow, bool withParts);

    PAnimationWizardState *state;
    QTreeWidget *tree = nullptr;
    // The tree lists groups and parts too (translation and rotation), not only models.
    bool treeHasParts = false;
};

class PAnimationCameraWidget : public QWidget
{
    Q_OBJECT
public:
    explicit PAnimationCameraWidget(PAnimationWizardState *state);

    QListWidget *cameraList() const { return list; }
    QPushButton *addCameraButton() const { return addCamera; }

public slots:
    void itemSelectionChanged();
    void newCamera();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void fillList();

    PAnimationWizardState *state;
    QListWidget *list = nullptr;
    QPushButton *addCamera = nullptr;
};

class PAnimationPropertiesWidget : public QWidget
{
    Q_OBJECT
public:
    explicit PAnimationPropertiesWidget(PAnimationWizardState *state);

    PAnimationProperties *editor() const { return properties; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    PAnimationWizardState *state;
    PAnimationProperties *properties = nullptr;
};

class PAnimationNotImplementedWidget : public QWidget
{
    Q_OBJECT
public:
    explicit PAnimationNotImplementedWidget(PAnimationWizardState *state);

protected:
    void showEvent(QShowEvent *event) override;

private:
    PAnimationWizardState *state;
};
