// The "Prismel Hotkeys" tool window: the mouse and keyboard controls in eight titled
// sections, at the top-right corner of the screen, scrolling vertically when the screen is
// too low. Fixed texts; the main window's hotkeys() creates it once and then toggles it.
#pragma once

#include <QDialog>
#include <QRect>
#include <QString>

class QGridLayout;
class QScrollArea;

class PHotkeyDialog : public QDialog
{
    Q_OBJECT
public:
    explicit PHotkeyDialog(QWidget *parent);

    QScrollArea *scrollArea() const { return scroll; }
    // The native text of the modifier followed by one blank ("Ctrl+ ").
    QString ctrlText() const { return ctrl; }
    QString shiftText() const { return shift; }

private:
    QGridLayout *addSection(QLayout *into, const QString &title);
    void addRow(QGridLayout *grid, const QString &description, const QString &key);

    QString ctrl;
    QString shift;
    QRect available;
    QScrollArea *scroll = nullptr;
};
