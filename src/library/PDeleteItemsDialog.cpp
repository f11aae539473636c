// The delete confirmation: a label, the names in the given order and Yes/No.
#include "library/PDeleteItemsDialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

// The children belong to the dialog through their parent, so nothing here is freed by hand.
PDeleteItemsDialog::PDeleteItemsDialog(QWidget *parent, const QStringList &names, const QString &text)
    : QDialog(parent)
{
    setWindowTitle(tr("Delete"));
    auto *layout = new QVBoxLayout(this);

    layout->addWidget(new QLabel(text, this));

    auto *list = new QListWidget(this);
    list->addItems(names);
    layout->addWidget(list);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Yes | QDialogButtonBox::No, Qt::Horizontal, this);
    // The result the caller sees is Accepted or Rejected; closing the box with Escape gives
    // Rejected too, so it counts as No.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}
