#include "PMaterialTemplateDialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>

PMaterialTemplateDialog::PMaterialTemplateDialog(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(tr("Material Templates"));
    auto *layout = new QVBoxLayout(this);
    auto *text = new QLabel(tr("Editing material templates is not available in this build."), this);
    text->setWordWrap(true);
    layout->addWidget(text);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::hide);
    layout->addWidget(buttons);
}
