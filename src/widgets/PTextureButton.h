// A square texture slot: the texture's thumbnail (or a placeholder text), a check box in
// its corner, and drags of its texture to other slots: a move unless Alt asks for a copy.
#pragma once

#include <QToolButton>

class QCheckBox;
class QDrag;
class QMimeData;

class PTextureButton : public QToolButton
{
    Q_OBJECT
public:
    PTextureButton(const QString &text, bool dragEnabled, bool allowProceduralDrops);

    void setTexture(const QPixmap &thumbnail, const QString &name);
    void clearTexture();
    void setChecked(bool on);
    bool isChecked() const;

    QString textureName() const { return texture; }
    QCheckBox *checkBox() const { return corner; }

signals:
    void clear();
    void checkClicked();
    void doubleClicked();
    void gotDropData(const QMimeData *data);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    // Runs the drag offering only the one action; what the target did with it.
    virtual Qt::DropAction runDrag(QDrag *drag, Qt::DropAction offered);

private:
    QCheckBox *corner;
    QString placeholder;
    bool dragEnabled;
    bool proceduralDrops;
    QString texture;
    int pressX = 0;
    int pressY = 0;
};
