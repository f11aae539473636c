// The "Folders" preferences page: every resource folder either below one resources folder
// or set one by one, the library kinds with their shared folder lists. Folder changes take
// effect at the next start, which the page offers.
#pragma once

#include "PConfigurationContext.h"
#include "preferences/PPreferencesPage.h"

class QHBoxLayout;
class QLineEdit;
class QPushButton;
class QRadioButton;

// One resource kind on the page: a single folder or a list of shared folders.
struct PFolderRow
{
    QHBoxLayout *layout = nullptr;
    QLineEdit *edit = nullptr;
    QPushButton *button = nullptr;
    QString *folder = nullptr;                    // a single folder, else null
    QString name;                                 // the folder's name below the resources folder
    QList<LibraryFolderEntry> *folders = nullptr; // a folder list, else null
    QList<LibraryFolderEntry> snapshot;           // the list as it was when the page was built
};

class PFolderPage : public PPreferencesPage
{
    Q_OBJECT
public:
    PFolderPage();
    ~PFolderPage() override;

    void apply() override;
    QString title() const override { return tr("Folders"); }

    static void ensureFolderExists(const QString &path);

public slots:
    void folderClicked();
    void radioClicked();

private:
    PFolderRow *addRow(const QString &name, QString *folder, QList<LibraryFolderEntry> *folders);
    void showRow(PFolderRow *row, const QString &text);
    QString belowResources(const PFolderRow *row) const;

    QRadioButton *allFolders = nullptr;
    QRadioButton *eachFolder = nullptr;
    QList<PFolderRow *> rows;
    PFolderRow *resourcesRow = nullptr;
};
