// The colour tab of the library window: the group tree above a swatch list of every library
// colour, filtered by group, search words or nearness to a picked colour, and every user
// operation on library colours.
#pragma once

#include "widgets/PColor.h"

#include "library/PColorLibraryGroup.h"

#include <QDialog>
#include <QListWidgetItem>
#include <QWidget>

class PColorDialog;
class PColorGroupTree;
class PColorLibrary;
class PColorLibraryGroup;
class PColorLibraryItem;
class PColorListWidget;
class PConfigurationContext;
class PSplitter;
class PToolBar;
class QLabel;
class QLineEdit;
class QListWidgetItem;

// The page's slots act on the current tree selection or on the entry they are given. Those that
// take an entry expect it to belong to this page's list.
class PColorLibraryPage : public QWidget
{
    Q_OBJECT
public:
    // Without arguments the hub's colour library and configuration are used.
    explicit PColorLibraryPage(PColorLibrary *library = nullptr, PConfigurationContext *configuration = nullptr);

    PColorLibrary *library() const { return colorLibrary; }
    PColorGroupTree *tree() const { return groupTree; }
    PColorListWidget *list() const { return colorList; }
    QLineEdit *searchField() const { return search; }
    QLabel *gammaNote() const { return note; }
    PToolBar *toolBar() const { return tools; }
    QSize sizeHint() const override;

signals:
    void showMe();

public slots:
    void addFolder();
    void importAction();
    // Also the target of files the tree reports, so it checks the group itself; a null group is
    // ignored.
    void importAction(const QString &file, PColorLibraryGroup *group);
    void exportAction();
    void searchTextChanged(const QString &text);
    void folderChanged();
    void dropColor(const PColor &colour);
    void refresh();
    void addColor();
    void renameItem(QListWidgetItem *entry);
    void editItem(QListWidgetItem *entry);
    void removeItems(const QList<QListWidgetItem *> &entries);
    void newItem(PColorLibraryItem *colour);
    void saveColorToLibrary(const PColor &colour);
    void findNearestColor();
    // Any list entry pointer held from before this call is invalid afterwards.
    void initializeViews();

protected:
    void showEvent(QShowEvent *event) override;

private:
    PColorLibraryGroup *selectedGroup() const;
    bool libraryGammaCorrection() const;
    void saveLibrary();

    // Used but never deleted by the page. It stays null when neither the caller nor the hub
    // supplies one.
    PColorLibrary *colorLibrary;
    PConfigurationContext *config;
    PToolBar *tools;
    // Visible only while gamma correction of library colours is switched on.
    QLabel *note;
    PSplitter *splitter;
    // Holds the entries of every group at once; filtering only hides them.
    PColorListWidget *colorList;
    PColorGroupTree *groupTree;
    QLineEdit *search;
};

// Asks for a name and a colour, both for adding and for editing. It changes nothing in the group;
// the caller reads the result after Accepted.
class PAddColorDialog : public QDialog
{
    Q_OBJECT
public:
    PAddColorDialog(QWidget *parent, PColorLibraryGroup *group, const PColor &colour, bool editMode);

    QString colorName() const;
    PColor color() const;
    QLineEdit *nameField() const { return name; }
    PColorDialog *colorDialog() const { return dialog; }

public slots:
    void accept() override;

private:
    // Only consulted for names already in use, and may be null.
    PColorLibraryGroup *group;
    // True leaves out the check for duplicate names.
    bool editMode;
    PColorDialog *dialog;
    QLineEdit *name;
};

// Asks which group should receive a colour and under what name. Storing it is left to the caller.
class PSaveColorToLibraryDialog : public QDialog
{
    Q_OBJECT
public:
    explicit PSaveColorToLibraryDialog(PColorLibraryPage *page);

    PColorLibraryGroup *selectedGroup() const;
    QString colorName() const;
    PColorGroupTree *tree() const { return groupTree; }
    QLineEdit *nameField() const { return name; }

public slots:
    void accept() override;

private:
    PColorGroupTree *groupTree;
    QLineEdit *name;
};
