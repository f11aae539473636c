// The colour library page over a library in a temporary folder, every box answered by a
// script: the first show, group and search filters, nearest colours, add, edit, rename,
// drops, import and export, and the screenshots of the page and the add-colour dialog.
#include "color_fixture.h"
#include "library/PColorGroupTree.h"
#include "library/PColorImportDialog.h"
#include "library/PColorLibraryPage.h"
#include "library/PColorListWidget.h"
#include "widgets/PColorDialog.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QtTest>

namespace {
const int longWait = int(30000 * PRISMEL_TEST_TIME_SCALE);

QStringList visibleNames(const PColorListWidget *list)
{
    QStringList names;
    for (int i = 0; i < list->count(); ++i) {
        if (!list->item(i)->isHidden())
            names << list->item(i)->text();
    }
    return names;
}

QListWidgetItem *entryNamed(const PColorListWidget *list, const QString &name)
{
    for (int i = 0; i < list->count(); ++i) {
        if (list->item(i)->text() == name)
            return list->item(i);
    }
    return nullptr;
}

void selectGroup(PColorGroupTree *tree, const PColorLibraryGroup *group)
{
    tree->clearSelection();
    if (QTreeWidgetItem *row = tree->rowOf(group))
        row->setSelected(true);
}

QStringList namesOf(const QList<PColorLibraryItem *> &colours)
{
    QStringList names;
    for (const PColorLibraryItem *colour : colours)
        names << colour->name();
    return names;
}
} // namespace

class TestColorPage : public QObject
{
    Q_OBJECT

    struct Setup
    {
        QTemporaryDir dir;
        PConfigurationContext config{4};
        std::unique_ptr<PColorLibrary> library;
        std::unique_ptr<PColorLibraryPage> page;
        PColorLibraryGroup *colors = nullptr;  // writable, with the subgroup "Metals"
        PColorLibraryGroup *metals = nullptr;
        PColorLibraryGroup *locked = nullptr;  // locked and read-only, shared
        PColorLibraryGroup *standard = nullptr; // read-only, not locked, shared

        Setup()
        {
            library = std::make_unique<PColorLibrary>(QList<LibraryFolderEntry>{{dir.path(), false, false}});
        }
        ~Setup()
        {
            page.reset();
            library.reset();
        }
        void fill()
        {
            library->load();
            colors = library->groupFiles.first().group;
            colors->addColor(QStringLiteral("Red Brick"), PColor::fromRGB(0.7f, 0.2f, 0.1f));
            colors->addColor(QStringLiteral("Sky Blue"), PColor::fromRGB(0.4f, 0.6f, 0.9f));
            metals = colors->addGroup(QStringLiteral("Metals"));
            metals->addColor(QStringLiteral("Brick Copper"), PColor::fromRGB(0.7f, 0.4f, 0.2f));
            locked = topGroup(*library, QStringLiteral("Standard Locked"), true, true, true);
            locked->addColor(QStringLiteral("RAL Red"), PColor::fromRGB(0.6f, 0.1f, 0.1f));
            PColorLibraryGroup *inner = locked->addGroup(QStringLiteral("Inner"));
            inner->readOnly = true;
            inner->locked = true;
            inner->addColor(QStringLiteral("Inner Green"), PColor::fromRGB(0.1f, 0.6f, 0.1f));
            standard = topGroup(*library, QStringLiteral("Shared Greys"), true, false, true);
            standard->addColor(QStringLiteral("Zdark"), grey(0.1f));
            standard->addColor(QStringLiteral("Alight"), grey(0.85f));
        }
        void open()
        {
            page = std::make_unique<PColorLibraryPage>(library.get(), &config);
            page->resize(520, 560);
            page->show();
            QVERIFY(QTest::qWaitForWindowExposed(page.get()));
            if (library->loaded)
                page->initializeViews();
        }
    };

private slots:
    void cleanup() { PColorDialog::setGammaCorrection(false); }

    void firstShowCreatesColors()
    {
        Setup setup;
        setup.open();
        PColorGroupTree *tree = setup.page->tree();
        QTRY_COMPARE_WITH_TIMEOUT(tree->topLevelItemCount(), 1, longWait);
        QCOMPARE(tree->topLevelItem(0)->text(0), QStringLiteral("Colors"));
        QTRY_VERIFY_WITH_TIMEOUT(tree->topLevelItem(0)->isSelected(), longWait);
        QCOMPARE(setup.page->list()->count(), 0);
        QVERIFY(QFileInfo::exists(setup.dir.filePath(QStringLiteral("Colors.pcl"))));
    }

    void groupFilter()
    {
        Setup setup;
        setup.fill();
        setup.open();
        PColorListWidget *list = setup.page->list();
        QCOMPARE(list->count(), 7);
        // The first group is selected after the build: its subgroup's colour shows too.
        QCOMPARE(visibleNames(list), (QStringList{"Brick Copper", "Red Brick", "Sky Blue"}));
        selectGroup(setup.page->tree(), setup.locked);
        QCOMPARE(visibleNames(list), QStringList{"RAL Red"});
        selectGroup(setup.page->tree(), setup.metals);
        QCOMPARE(visibleNames(list), QStringList{"Brick Copper"});
    }

    void searchWords()
    {
        Setup setup;
        setup.fill();
        setup.open();
        selectGroup(setup.page->tree(), setup.metals);
        QLineEdit *search = setup.page->searchField();
        search->setText(QStringLiteral("bRICK  red"));
        QCOMPARE(visibleNames(setup.page->list()), QStringList{"Red Brick"});
        search->setText(QStringLiteral("brick"));
        QCOMPARE(visibleNames(setup.page->list()), (QStringList{"Brick Copper", "Red Brick"}));
        search->setText(QStringLiteral("   "));
        QCOMPARE(visibleNames(setup.page->list()).size(), 7);
        search->clear();
        QCOMPARE(visibleNames(setup.page->list()), QStringList{"Brick Copper"});

        // Ctrl+click on the selected group deselects it: the search it clears hides nothing any
        // more, though without a group the list keeps the group filter it had.
        PColorGroupTree *tree = setup.page->tree();
        tree->expandAll();
        QTest::keyClicks(search, QStringLiteral("zzz"));
        QVERIFY(visibleNames(setup.page->list()).isEmpty());
        const QRect row = tree->visualItemRect(tree->rowOf(setup.metals));
        QVERIFY(!row.isEmpty());
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::ControlModifier, row.center());
        QVERIFY(tree->selectedItems().isEmpty());
        QCOMPARE(search->text(), QString());
        QCOMPARE(visibleNames(setup.page->list()).size(), 7);
        selectGroup(tree, setup.metals);
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::ControlModifier, row.center());
        QCOMPARE(visibleNames(setup.page->list()), QStringList{"Brick Copper"});
    }

    void nearestColors()
    {
        Setup setup;
        setup.fill();
        setup.open();
        DialogScript script;
        PColorListWidget *list = setup.page->list();
        setup.page->tree()->clearSelection();
        setup.page->findNearestColor();
        QCOMPARE(script.asked.size(), 1);
        QCOMPARE(script.asked.last().text, QStringLiteral("Please select a color group."));

        selectGroup(setup.page->tree(), setup.standard);
        QCOMPARE(visibleNames(list), (QStringList{"Alight", "Zdark"}));
        // The colour dialog starts at black and is accepted as it is.
        script.dialog(QDialog::Accepted);
        setup.page->findNearestColor();
        QCOMPARE(script.asked.last().kind, PModalDialogs::Dialog);
        QCOMPARE(list->item(0)->text(), QStringLiteral("Zdark"));
        QCOMPARE(list->item(1)->text(), QStringLiteral("Alight"));
        QCOMPARE(visibleNames(list), (QStringList{"Zdark", "Alight"}));

        selectGroup(setup.page->tree(), setup.colors);
        QVERIFY(list->isSortingEnabled());
        QStringList all;
        for (int i = 0; i < list->count(); ++i)
            all << list->item(i)->text();
        QStringList sorted = all;
        sorted.sort();
        QCOMPARE(all, sorted);
        QCOMPARE(visibleNames(list), (QStringList{"Brick Copper", "Red Brick", "Sky Blue"}));
    }

    void addColorStoresThroughDisplayGamma()
    {
        Setup setup;
        setup.fill();
        setup.open();
        DialogScript script;
        PColorDialog::setDisplayGamma(2.2f);
        PColorDialog::setGammaCorrection(true);
        selectGroup(setup.page->tree(), setup.metals);
        script.dialog(QDialog::Accepted, [](QDialog *dialog) {
            auto *add = qobject_cast<PAddColorDialog *>(dialog);
            QVERIFY(add);
            QCOMPARE(add->windowTitle(), QStringLiteral("Add Color"));
            add->colorDialog()->setColor(grey(0.25f));
            add->nameField()->setText(QStringLiteral("  Dark   Steel "));
        });
        setup.page->list()->addColor();
        QCOMPARE(namesOf(setup.metals->colors), (QStringList{"Brick Copper", "Dark Steel"}));
        // Stored as shown on screen: 0.25 raised to 1 / 2.2.
        QCOMPARE_LE(std::abs(setup.metals->colors.last()->color().toRGB().r - std::pow(0.25f, 1 / 2.2f)), 0.003f);
        QVERIFY(entryNamed(setup.page->list(), QStringLiteral("Dark Steel")));
    }

    void addDialogRefusesEmptyAndDuplicateNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("editMode");
        QTest::addColumn<QString>("warning");
        QTest::newRow("empty") << "   " << false << "Please specify a color name";
        QTest::newRow("duplicate") << "Red Brick" << false << "Color name already exists.\nPlease specify another name.";
        QTest::newRow("case variant") << "red brick" << false << "";
        QTest::newRow("name of a subgroup's colour") << "Brick Copper" << false << "";
        QTest::newRow("duplicate when editing") << "Red Brick" << true << "";
    }
    void addDialogRefusesEmptyAndDuplicateNames()
    {
        QFETCH(QString, name);
        QFETCH(bool, editMode);
        QFETCH(QString, warning);
        Setup setup;
        setup.fill();
        DialogScript script;
        PAddColorDialog dialog(nullptr, setup.colors, grey(1), editMode);
        dialog.nameField()->setText(name);
        dialog.accept();
        if (warning.isEmpty()) {
            QVERIFY(script.asked.isEmpty());
            QCOMPARE(dialog.result(), int(QDialog::Accepted));
        } else {
            QCOMPARE(script.asked.size(), 1);
            QCOMPARE(script.asked.first().title, QStringLiteral("Color Name"));
            QCOMPARE(script.asked.first().text, warning);
            QCOMPARE(dialog.result(), int(QDialog::Rejected));
        }
    }

    void editWithNewNameKeepsTheOld()
    {
        Setup setup;
        setup.fill();
        setup.open();
        DialogScript script;
        PColorDialog::setDisplayGamma(2.2f);
        PColorDialog::setGammaCorrection(true);
        PColorLibraryItem *sky = setup.colors->colors.at(1);
        const PColor before = sky->color();
        float shown = -1;
        script.dialog(QDialog::Accepted, [&](QDialog *dialog) {
            auto *edit = qobject_cast<PAddColorDialog *>(dialog);
            QVERIFY(edit);
            QCOMPARE(edit->windowTitle(), QStringLiteral("Edit Color"));
            QCOMPARE(edit->nameField()->text(), QStringLiteral("Sky Blue"));
            shown = edit->color().toRGB().b;
            edit->nameField()->setText(QStringLiteral("Sky Blue 2"));
        });
        setup.page->editItem(entryNamed(setup.page->list(), QStringLiteral("Sky Blue")));
        // The dialog shows the stored colour with the display gamma taken off: 0.9 ^ 2.2.
        QCOMPARE_LE(std::abs(shown - std::pow(0.9f, 2.2f)), 0.003f);
        QCOMPARE(namesOf(setup.colors->colors), (QStringList{"Red Brick", "Sky Blue", "Sky Blue 2"}));
        QCOMPARE(sky->color(), before);
        QCOMPARE_LE(std::abs(setup.colors->colors.last()->color().toRGB().b - 0.9f), 0.003f);
        QVERIFY(entryNamed(setup.page->list(), QStringLiteral("Sky Blue 2")));
        QVERIFY(entryNamed(setup.page->list(), QStringLiteral("Sky Blue")));
    }

    void renameChecksSiblingNames()
    {
        Setup setup;
        setup.fill();
        setup.open();
        DialogScript script;
        QListWidgetItem *sky = entryNamed(setup.page->list(), QStringLiteral("Sky Blue"));
        script.text(QStringLiteral("Red Brick"));
        script.cancel();
        setup.page->renameItem(sky);
        QCOMPARE(script.asked.size(), 3);
        QCOMPARE(script.asked.at(1).text, QStringLiteral("Color name already exists.\nPlease specify another name."));
        QCOMPARE(script.asked.at(2).value, QStringLiteral("Sky Blue"));
        QCOMPARE(setup.colors->colors.at(1)->name(), QStringLiteral("Sky Blue"));

        script.asked.clear();
        script.text(QStringLiteral(" red   BRICK "));
        setup.page->renameItem(sky);
        QCOMPARE(script.asked.size(), 1);
        QCOMPARE(setup.colors->colors.at(1)->name(), QStringLiteral("red BRICK"));
        QCOMPARE(sky->text(), QStringLiteral("red BRICK"));
    }

    void removeAsksFirst()
    {
        Setup setup;
        setup.fill();
        setup.open();
        DialogScript script;
        QListWidgetItem *sky = entryNamed(setup.page->list(), QStringLiteral("Sky Blue"));
        setup.page->removeItems({sky});
        QCOMPARE(script.asked.last().defaultButton, QMessageBox::No);
        QCOMPARE(setup.colors->colors.size(), 2);
        script.button(QMessageBox::Yes);
        setup.page->removeItems({sky});
        QCOMPARE(namesOf(setup.colors->colors), QStringList{"Red Brick"});
        QVERIFY(!entryNamed(setup.page->list(), QStringLiteral("Sky Blue")));
    }

    void dropColorNeedsAWritableGroup()
    {
        Setup setup;
        setup.fill();
        setup.open();
        DialogScript script;
        PColorListWidget *list = setup.page->list();
        const int entries = list->count();
        setup.page->tree()->clearSelection();
        setup.page->dropColor(grey(0.5f));
        QCOMPARE(script.asked.size(), 1);
        QCOMPARE(script.asked.last().text, QStringLiteral("Please select a color group."));

        selectGroup(setup.page->tree(), setup.standard);
        setup.page->dropColor(grey(0.5f));
        QCOMPARE(script.asked.size(), 2);
        QCOMPARE(script.asked.last().text, QStringLiteral("The color group Shared Greys is read only."));
        QCOMPARE(setup.standard->colors.size(), 2);
        QCOMPARE(list->count(), entries);

        // An empty name is asked again; the colour is stored as it came.
        selectGroup(setup.page->tree(), setup.metals);
        script.text(QString());
        script.button(QMessageBox::Ok);
        script.text(QStringLiteral("Dropped"));
        setup.page->dropColor(grey(0.5f));
        QCOMPARE(script.asked.at(3).text, QStringLiteral("Please specify a valid name."));
        QCOMPARE(setup.metals->colors.last()->name(), QStringLiteral("Dropped"));
        QCOMPARE(setup.metals->colors.last()->color(), grey(0.5f));
        QCOMPARE(list->count(), entries + 1);
    }

    void importBySuffix()
    {
        Setup setup;
        setup.fill();
        setup.open();
        DialogScript script;
        const QString csv = setup.dir.filePath(QStringLiteral("X.CSV"));
        const QString txt = setup.dir.filePath(QStringLiteral("colours.txt"));
        for (const QString &path : {csv, txt}) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("Red,255,0,0\n");
        }
        bool csvDialog = false;
        script.dialog(QDialog::Rejected,
                      [&](QDialog *dialog) { csvDialog = qobject_cast<PColorImportDialog *>(dialog); });
        setup.page->importAction(csv, setup.metals);
        QCOMPARE(script.asked.size(), 1);
        QVERIFY(csvDialog);

        script.asked.clear();
        setup.page->importAction(txt, setup.metals);
        QVERIFY(script.asked.isEmpty());
        QCOMPARE(setup.metals->colors.size(), 1);

        setup.page->importAction(csv, setup.standard);
        QCOMPARE(script.asked.size(), 1);
        QCOMPARE(script.asked.first().text,
                 QStringLiteral("Cannot import color library into the read only group: Shared Greys"));
    }

    void exportRefusals()
    {
        Setup setup;
        setup.fill();
        setup.open();
        DialogScript script;
        selectGroup(setup.page->tree(), setup.locked);
        entryNamed(setup.page->list(), QStringLiteral("RAL Red"))->setSelected(true);
        setup.page->exportAction();
        QCOMPARE(script.asked.size(), 1);
        QCOMPARE(script.asked.first().text, QStringLiteral("The color library of this type cannot be exported."));

        script.asked.clear();
        selectGroup(setup.page->tree(), setup.colors);
        setup.page->exportAction();
        QCOMPARE(script.asked.size(), 1);
        QCOMPARE(script.asked.first().text, QStringLiteral("Please select colors from the list to export."));

        // A written file reads back as the colours chosen.
        script.asked.clear();
        const QString path = setup.dir.filePath(QStringLiteral("out.pcp"));
        entryNamed(setup.page->list(), QStringLiteral("Sky Blue"))->setSelected(true);
        script.file(path);
        setup.page->exportAction();
        QCOMPARE(script.asked.size(), 1);
        QCOMPARE(script.asked.first().kind, PModalDialogs::SaveFile);
        PColorLibraryGroup target(QStringLiteral("Read back"));
        QCOMPARE(namesOf(PColorLibrary::importColors(path, &target)), QStringList{"Sky Blue"});
    }

    void saveColorToLibraryAsksForAGroup()
    {
        Setup setup;
        setup.fill();
        setup.open();
        DialogScript script;
        QSignalSpy shown(setup.page.get(), &PColorLibraryPage::showMe);
        script.dialog(QDialog::Accepted, [&](QDialog *dialog) {
            auto *save = qobject_cast<PSaveColorToLibraryDialog *>(dialog);
            QVERIFY(save);
            // Read-only groups are no target.
            QVERIFY(!save->tree()->rowOf(setup.standard));
            save->tree()->rowOf(setup.metals)->setSelected(true);
            save->nameField()->setText(QStringLiteral("Saved"));
        });
        setup.library->saveColorToLibrary(grey(1));
        QCOMPARE(shown.count(), 1);
        QCOMPARE(setup.metals->colors.last()->name(), QStringLiteral("Saved"));
        QVERIFY(entryNamed(setup.page->list(), QStringLiteral("Saved")));
    }

    void removedGroupLeavesNoEntry()
    {
        Setup setup;
        setup.fill();
        setup.open();
        DialogScript script;
        PColorGroupTree *tree = setup.page->tree();
        selectGroup(tree, setup.metals);
        script.button(QMessageBox::Yes);
        tree->removeSelectedGroup();
        QCOMPARE(script.asked.first().text, QStringLiteral("Are you sure you want to remove Metals?"));
        QList<PColorLibraryItem *> remaining;
        for (const PColorGroupFile &file : std::as_const(setup.library->groupFiles))
            remaining += file.group->allColors();
        PColorListWidget *list = setup.page->list();
        QCOMPARE(list->count(), remaining.size());
        for (int i = 0; i < list->count(); ++i)
            QVERIFY(remaining.contains(PColorListWidget::colorOf(list->item(i))));
        setup.page->grab(); // paints every entry
    }

    void screenshots()
    {
        Setup setup;
        setup.fill();
        setup.config.color_icon_size = 64;
        setup.config.color_library_gamma_correction = true;
        setup.open();
        QVERIFY(setup.page->gammaNote()->isVisible());
        selectGroup(setup.page->tree(), setup.colors);
        const QString folder = QCoreApplication::applicationDirPath();
        QVERIFY(setup.page->grab().save(folder + QStringLiteral("/color_page.png")));
        PAddColorDialog dialog(nullptr, setup.colors, grey(1), false);
        dialog.nameField()->setText(QStringLiteral("New colour"));
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QVERIFY(dialog.grab().save(folder + QStringLiteral("/add_color_dialog.png")));
    }
};

QTEST_MAIN(TestColorPage)
#include "test_color_page.moc"
