// The about box (a frameless picture with the version and a "Disclaimers" button) and the
// notices about the colour systems and textures the program ships. Built on demand by the
// main window and run modally.
#pragma once

#include <QDialog>
#include <QPixmap>

class PContext;
class QPushButton;

class PAboutDialog : public QDialog
{
    Q_OBJECT
public:
    PAboutDialog(QWidget *parent, PContext *hub);

    QString versionText() const { return version; }
    QPushButton *disclaimersButton() const { return button; }
    // The top left corner that centres a widget of this size over the rectangle.
    static QPoint centredOver(const QRect &parent, QSize size);

public slots:
    void disclaimers();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    QPixmap picture;
    QString version;
    QPushButton *button = nullptr;
};

class PDisclaimerDialog : public QDialog
{
    Q_OBJECT
public:
    explicit PDisclaimerDialog(QWidget *parent);
};
