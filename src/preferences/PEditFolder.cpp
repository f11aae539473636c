// One shared library folder: its path and its read-only and default marks. The caller reads
// them back after the dialog was accepted.
#include "preferences/PEditFolder.h"

#include "PModalDialogs.h"

#include <QCheckBox>
#include <QCompleter>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
bool fileSystemWritable(const QString &folder)
{
    return QFileInfo(folder).isWritable();
}

PEditFolder::WritableCheck &writableCheck()
{
    static PEditFolder::WritableCheck check = fileSystemWritable;
    return check;
}
} // namespace

void PEditFolder::setWritableCheck(WritableCheck check)
{
    writableCheck() = check ? std::move(check) : WritableCheck(fileSystemWritable);
}

PEditFolder::PEditFolder(const QString &path, bool readOnly, bool isDefault, QWidget *parent) : QDialog(parent)
{
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setWindowTitle(tr("Edit Folder"));
    setMinimumWidth(400);

    pathEdit = new QLineEdit(path);
    auto *completer = new QCompleter(pathEdit);
    auto *model = new QFileSystemModel(completer);
    model->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot);
    model->setRootPath(QString());
    completer->setModel(model);
    pathEdit->setCompleter(completer);
    auto *browse = new QPushButton;
    browse->setFlat(true);
    browse->setIcon(QIcon(QStringLiteral(":/ui/project/load.png")));
    browse->setIconSize(QSize(16, 16));
    browse->setFixedWidth(16);
    auto *pathRow = new QHBoxLayout;
    pathRow->addWidget(pathEdit, 1);
    pathRow->addWidget(browse);

    readOnlyBox = new QCheckBox(tr("Read only"));
    defaultBox = new QCheckBox(tr("Default folder"));
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(pathRow);
    layout->addWidget(readOnlyBox);
    layout->addWidget(defaultBox);
    layout->addWidget(buttons);

    readOnlyBox->setChecked(readOnly);
    if (isDefault) {
        readOnlyBox->setChecked(false);
        readOnlyBox->setEnabled(false);
    }
    defaultBox->setChecked(isDefault);
    checkPermission();

    connect(browse, &QPushButton::clicked, this, &PEditFolder::editClicked);
    connect(defaultBox, &QCheckBox::clicked, this, &PEditFolder::defaultClicked);
    connect(buttons, &QDialogButtonBox::accepted, this, &PEditFolder::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &PEditFolder::reject);
}

QString PEditFolder::path() const
{
    return pathEdit->text();
}

bool PEditFolder::readOnly() const
{
    return readOnlyBox->isChecked();
}

bool PEditFolder::isDefault() const
{
    return defaultBox->isChecked();
}

// A folder the user cannot write into can hold neither new files nor the default. A new
// entry starts without a path: there is nothing to check yet.
void PEditFolder::checkPermission()
{
    if (pathEdit->text().isEmpty() || writableCheck()(pathEdit->text()))
        return;
    readOnlyBox->setChecked(true);
    readOnlyBox->setEnabled(false);
    defaultBox->setChecked(false);
    defaultBox->setEnabled(false);
}

void PEditFolder::editClicked()
{
    const QString folder = PModalDialogs::getExistingDirectory(this, QString(), pathEdit->text());
    if (folder.isEmpty())
        return;
    pathEdit->setText(folder);
    checkPermission();
}

void PEditFolder::defaultClicked()
{
    if (defaultBox->isChecked()) {
        readOnlyBox->setChecked(false);
        readOnlyBox->setEnabled(false);
    } else {
        readOnlyBox->setEnabled(true);
    }
}

void PEditFolder::accept()
{
    if (pathEdit->text().simplified().isEmpty()) {
        PModalDialogs::message(QMessageBox::Warning, this, tr("Folder"), tr("Folder name cannot be empty"));
        return;
    }
    QDialog::accept();
}
