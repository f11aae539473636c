// The "Folders" preferences page: every resource folder either below one resources folder
// or set one by one, the library kinds with their shared folder lists. Folder changes take
// effect at the next start, which the page offers.
#include "preferences/PFolderPage.h"

#include "PContext.h"
#include "PModalDialogs.h"
#include "preferences/PConfigureFolders.h"

#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {
QString joinedNative(const QString &folder, const QString &name)
{
    return QDir::toNativeSeparators(QDir(folder).filePath(name));
}

QString listText(const QList<LibraryFolderEntry> &list)
{
    QStringList paths;
    for (const LibraryFolderEntry &entry : list)
        paths << entry.path;
    return paths.join(QLatin1Char(';'));
}
} // namespace

PFolderPage::PFolderPage()
{
    PConfigurationContext *config = PContext::instance()->configuration;

    allFolders = new QRadioButton(tr("Specify location for all folders"));
    eachFolder = new QRadioButton(tr("Customize each folder"));
    auto *hint = new QLabel(
        tr("Click on a folder button to add a shared folder or to change folder location for a specific resource."));
    QFont italic = hint->font();
    italic.setItalic(true);
    hint->setFont(italic);
    hint->setWordWrap(true);

    struct Kind
    {
        QString label;
        QString name;
        QString *folder;
        QList<LibraryFolderEntry> *folders;
    };
    const QList<Kind> kinds = {
        {tr("Resources"), QStringLiteral("Resources"), &config->resources_folder, nullptr},
        {tr("Textures"), QStringLiteral("Textures"), nullptr, &config->texture_folders},
        {tr("Backplates"), QStringLiteral("Backplates"), nullptr, &config->backplate_folders},
        {tr("Environments"), QStringLiteral("Environments"), nullptr, &config->environment_folders},
        {tr("Materials"), QStringLiteral("Materials"), nullptr, &config->material_folders},
        {tr("Renderings"), QStringLiteral("Renderings"), &config->screenshot, nullptr},
        {tr("Scenes"), QStringLiteral("Scenes"), &config->scene, nullptr},
        {tr("Animations"), QStringLiteral("Animations"), &config->animation, nullptr},
        {tr("Material Templates"), QStringLiteral("MaterialTemplates"), nullptr, &config->material_template_folders},
        {tr("Colors"), QStringLiteral("Colors"), nullptr, &config->color_folders},
    };

    auto *grid = new QGridLayout;
    grid->addWidget(allFolders, 0, 0, 1, 2);
    grid->addWidget(eachFolder, 2, 0, 1, 2);
    grid->addWidget(hint, 3, 1);
    int gridRow = 1;
    for (const Kind &kind : kinds) {
        PFolderRow *row = addRow(kind.name, kind.folder, kind.folders);
        grid->addWidget(new QLabel(kind.label), gridRow, 0);
        grid->addLayout(row->layout, gridRow, 1);
        gridRow = gridRow == 1 ? 4 : gridRow + 1;
    }
    resourcesRow = rows.first();

    // The resources folder is where the single folders live: the parent of the last one set.
    QString resources = QStringLiteral(".");
    for (const PFolderRow *row : rows)
        if (row != resourcesRow && row->folder && !row->folder->isEmpty())
            resources = QFileInfo(QDir::cleanPath(QDir::fromNativeSeparators(*row->folder))).absolutePath();
    config->resources_folder = QDir::toNativeSeparators(resources);

    bool atDefaultPlaces = true;
    for (PFolderRow *row : rows) {
        if (row == resourcesRow)
            continue;
        const QString expected = belowResources(row);
        if (row->folder) {
            if (row->folder->isEmpty())
                *row->folder = expected;
            atDefaultPlaces = atDefaultPlaces && *row->folder == expected;
        } else {
            if (row->folders->isEmpty())
                row->folders->append(LibraryFolderEntry{expected, false, false});
            atDefaultPlaces = atDefaultPlaces && row->folders->size() == 1 && row->folders->first().path == expected;
        }
    }
    for (PFolderRow *row : rows)
        showRow(row, row->folder ? QDir::toNativeSeparators(*row->folder) : listText(*row->folders));

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addStretch();

    (atDefaultPlaces ? allFolders : eachFolder)->setChecked(true);
    connect(allFolders, &QRadioButton::clicked, this, &PFolderPage::radioClicked);
    connect(eachFolder, &QRadioButton::clicked, this, &PFolderPage::radioClicked);
    radioClicked();
}

PFolderPage::~PFolderPage()
{
    qDeleteAll(rows);
}

PFolderRow *PFolderPage::addRow(const QString &name, QString *folder, QList<LibraryFolderEntry> *folders)
{
    auto *row = new PFolderRow;
    row->name = name;
    row->folder = folder;
    row->folders = folders;
    if (folders)
        row->snapshot = *folders;
    row->edit = new QLineEdit;
    row->edit->setReadOnly(true);
    row->edit->setMinimumWidth(150);
    row->button = new QPushButton;
    row->button->setFlat(true);
    row->button->setIcon(QIcon(QStringLiteral(":/ui/project/load.png")));
    row->button->setIconSize(QSize(16, 16));
    row->button->setFixedWidth(16);
    row->layout = new QHBoxLayout;
    row->layout->setSpacing(0);
    row->layout->addWidget(row->edit);
    row->layout->addSpacing(3);
    row->layout->addWidget(row->button);
    connect(row->button, &QPushButton::clicked, this, &PFolderPage::folderClicked);
    rows.append(row);
    return row;
}

void PFolderPage::showRow(PFolderRow *row, const QString &text)
{
    row->edit->setText(text);
    row->edit->setToolTip(text);
    row->edit->setCursorPosition(0);
}

QString PFolderPage::belowResources(const PFolderRow *row) const
{
    const QString resources = resourcesRow == row || !resourcesRow ? QString() : resourcesRow->edit->text();
    return joinedNative(resources.isEmpty() ? PContext::instance()->configuration->resources_folder : resources,
                        row->name);
}

void PFolderPage::radioClicked()
{
    const bool each = eachFolder->isChecked();
    for (PFolderRow *row : rows) {
        const bool enabled = row == resourcesRow ? !each : each;
        row->edit->setEnabled(enabled);
        row->button->setEnabled(enabled);
    }
}

void PFolderPage::folderClicked()
{
    PFolderRow *row = nullptr;
    for (PFolderRow *candidate : rows)
        if (candidate->button == sender())
            row = candidate;
    if (!row)
        return;

    if (row->folders) {
        PConfigureFolders dialog(row->folders, this);
        PModalDialogs::exec(dialog);
        showRow(row, listText(*row->folders));
        return;
    }

    const QString chosen = PModalDialogs::getExistingDirectory(this, tr("Folder"), row->edit->text());
    if (!chosen.isEmpty()) {
        row->edit->setText(QDir::toNativeSeparators(chosen));
        row->edit->setToolTip(chosen);
        row->edit->setCursorPosition(0);
    }
    if (row == resourcesRow)
        for (PFolderRow *other : rows)
            if (other != resourcesRow)
                showRow(other, belowResources(other));
}

void PFolderPage::ensureFolderExists(const QString &path)
{
    if (QFileInfo(path).isDir())
        return;
    if (!QDir().mkpath(path))
        PModalDialogs::message(QMessageBox::Warning, nullptr, tr("Folder"),
                               tr("Failed to create new folder: %1").arg(path), QMessageBox::Ok);
}

void PFolderPage::apply()
{
    const bool all = allFolders->isChecked();
    bool changed = false;
    for (PFolderRow *row : rows) {
        if (row->folder) {
            if (all && row != resourcesRow)
                showRow(row, belowResources(row));
            const QString text = row->edit->text();
            if (*row->folder != text)
                changed = true;
            *row->folder = text;
            ensureFolderExists(text);
        } else {
            if (all)
                *row->folders = {LibraryFolderEntry{belowResources(row), false, true}};
            if (*row->folders != row->snapshot)
                changed = true;
        }
    }
    if (!changed)
        return;
    const QMessageBox::StandardButton answer = PModalDialogs::message(
        QMessageBox::Warning, this, tr("Folder changes"),
        tr("Changes to folder preferences are not updated until Prismel is restarted.") + QLatin1Char('\n') +
            tr("Would you like to restart now?"),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    restartRequired = answer == QMessageBox::Yes;
}
