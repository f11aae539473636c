/*
 * Stacks a label and two progress bars in a dialog and passes ranges and values straight on to the
 * bars.
 */
#include "PProgressDialog.h"

#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

// CustomizeWindowHint drops the default title bar buttons, so with WindowTitleHint alone the
// dialog has a title but no close button.
PProgressDialog::PProgressDialog(const QString &labelText, QWidget *parent)
    : QDialog(parent, Qt::Tool | Qt::WindowTitleHint | Qt::CustomizeWindowHint)
{
    setWindowTitle(QStringLiteral("Prismel 4"));
    auto *layout = new QVBoxLayout(this);
    text = new QLabel(labelText, this);
    bar = new QProgressBar(this);
    bar2 = new QProgressBar(this);
    // An explicitly hidden child stays hidden when the dialog is shown, until
    // setSecondBarVisible(true).
    bar2->hide();
    layout->addWidget(text);
    layout->addWidget(bar);
    layout->addWidget(bar2);
}

void PProgressDialog::setRange(int minimum, int maximum)
{
    bar->setRange(minimum, maximum);
}

void PProgressDialog::setRange2(int minimum, int maximum)
{
    bar2->setRange(minimum, maximum);
}

void PProgressDialog::setSecondBarVisible(bool visible)
{
    bar2->setVisible(visible);
}

void PProgressDialog::setValue(int value)
{
    bar->setValue(value);
}

void PProgressDialog::setValue2(int value)
{
    bar2->setValue(value);
}
