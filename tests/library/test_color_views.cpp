// The colour group tree and the colour list on their own: rows and the separator, new
// groups, menus, group, colour and file drops, swatch sizes, drag payloads and drag images.
#include "color_fixture.h"
#include "library/PColorGroupTree.h"
#include "library/PColorListWidget.h"
#include "widgets/PColorDialog.h"

#include <QDataStream>
#include <QMenu>
#include <QMimeData>
#include <QSlider>
#include <QUrl>
#include <QWidgetAction>
#include <QtTest>

namespace {
// Lists the top-level rows in order, with a separator standing as "--". One comparison then covers
// the order, the number of rows and the place of the separator; child rows are not included.
QStringList rowTexts(const PColorGroupTree &tree)
{
    QStringList texts;
    for (int i = 0; i < tree.topLevelItemCount(); ++i)
        texts << (PColorGroupTree::isSeparator(tree.topLevelItem(i)) ? QStringLiteral("--") : tree.topLevelItem(i)->text(0));
    return texts;
}

// Reads a payload back as a flat run of 64-bit identities. There is no count in front, so the loop
// ends when the stream runs out. If the format is absent the byte array is empty and so is the
// result.
QList<qint64> identities(const QMimeData *data)
{
    QByteArray bytes = data->data(QString::fromLatin1(PColorMime::multiple));
    QDataStream stream(&bytes, QIODevice::ReadOnly);
    // The payloads written by hand in this file make the same call before streaming, so reader and
    // writer share one set of stream settings.
    pinColorStream(stream);
    QList<qint64> ids;
    for (;;) {
        qint64 id = 0;
        stream >> id;
        // The status is tested after the read and before the append, so the value left by the
        // failing read never reaches the list. A single identity gives one pass that appends and
        // one that breaks.
        if (stream.status() != QDataStream::Ok)
            break;
        ids << id;
    }
    return ids;
}

// Objects travel in the payloads as their addresses. Going through quintptr keeps the whole
// pointer before it is widened to the 64-bit type used on the stream.
qint64 identity(const void *object)
{
    return qint64(reinterpret_cast<quintptr>(object));
}
} // namespace

// Drops are tested by building a payload with mimeData and passing it straight to dropPayload,
// together with the widget that is to count as its source, so no real drag runs. The payloads hold
// addresses, so the rows and colours they name have to stay alive until the drop has been handled.
// Test functions with a partner ending in _data run once for each row of it.
class TestColorViews : public QObject
{
    Q_OBJECT

    struct Library
    {
        // Has to be declared before the library: members are initialised in this order and the
        // library takes its folder path from here. Destruction runs the other way, so the folder
        // outlasts the library.
        QTemporaryDir dir;
        PColorLibrary library{QList<LibraryFolderEntry>{{dir.path(), false, false}}};
        // The flag is set by hand because the tests fill the library with topGroup and addColor
        // instead of reading groups from the folder.
        Library() { library.loaded = true; }
    };

private slots:
    // Gamma correction is static state of the dialog class. QtTest runs this after each test
    // function and after each data row, so a test that switches it on cannot affect the next.
    void cleanup() { PColorDialog::setGammaCorrection(false); }

    void separatorAboveFirstSharedGroup()
    {
        Library fixture;
        topGroup(fixture.library, QStringLiteral("Local"));
        topGroup(fixture.library, QStringLiteral("Shared A"), false, false, true);
        // This group is both shared and read-only, which makes it the one row that populate(false)
        // must leave out below.
        topGroup(fixture.library, QStringLiteral("Shared B"), true, false, true);
        PColorGroupTree tree(&fixture.library);
        tree.populate(true);
        QCOMPARE(rowTexts(tree), (QStringList{"Local", "--", "Shared A", "Shared B"}));
        QTreeWidgetItem *separator = tree.topLevelItem(1);
        QCOMPARE(separator->flags(), Qt::NoItemFlags);
        // The separator is an ordinary tree item without flags, so it can be neither selected nor
        // dropped on, and asking for its menu gives an empty list.
        QVERIFY(tree.menuActions(separator, &tree).isEmpty());
        QVERIFY(tree.menuActions(tree.topLevelItem(3), &tree).isEmpty()); // read-only
        QCOMPARE(tree.menuActions(tree.topLevelItem(0), &tree).size(), 3);
        // Grabbing renders the widget at once without showing it. There is no check on the pixels;
        // the call is here to run the painting code for the separator.
        tree.grab(); // the delegate paints the separator row

        // Populating again replaces the rows instead of adding to them, so item pointers taken
        // before this call must not be used after it. The argument decides whether read-only
        // groups get rows.
        tree.populate(false);
        QCOMPARE(rowTexts(tree), (QStringList{"Local", "--", "Shared A"}));
    }

    void noSeparatorWithoutSharedGroups()
    {
        Library fixture;
        topGroup(fixture.library, QStringLiteral("One"));
        PColorLibraryGroup *readOnly = topGroup(fixture.library, QStringLiteral("Two"), true);
        readOnly->addGroup(QStringLiteral("Child"));
        PColorGroupTree tree(&fixture.library);
        tree.populate(true);
        // The second group is read-only but not shared, and there is no "--" between the two:
        // sharing brings the separator, being read-only does not.
        QCOMPARE(rowTexts(tree), (QStringList{"One", "Two"}));
        QCOMPARE(tree.topLevelItem(1)->childCount(), 1);
        // A read-only group cannot take drops, and its row already says so through the item flags.
        QVERIFY(!(tree.topLevelItem(1)->flags() & Qt::ItemIsDropEnabled));
        tree.populate(false);
        QCOMPARE(rowTexts(tree), QStringList{"One"});
        // The child goes with its parent: a group below a hidden read-only group has no row
        // either, and rowOf answers null for it.
        QVERIFY(!tree.rowOf(readOnly->groups.first()));
    }

    // Both names differ from the existing ones only in case, "METAL" against "Metal" and "colors"
    // against "Colors", so the rows also show that the test for a taken name ignores case.
    void newGroupNameTaken_data()
    {
        QTest::addColumn<bool>("underParent");
        QTest::addColumn<QString>("name");
        QTest::newRow("subgroup") << true << "METAL";
        QTest::newRow("top-level group") << false << "colors";
    }
    void newGroupNameTaken()
    {
        QFETCH(bool, underParent);
        QFETCH(QString, name);
        Library fixture;
        PColorLibraryGroup *colors = topGroup(fixture.library, QStringLiteral("Colors"));
        colors->addGroup(QStringLiteral("Metal"));
        PColorGroupTree tree(&fixture.library);
        tree.populate(true);
        // The selection decides where the new group goes: under the selected row, or at the top
        // level when nothing is selected.
        if (underParent)
            tree.rowOf(colors)->setSelected(true);
        // The answers are used in the order the dialogs appear: the taken name, Ok on the message
        // about it, then a free name. They must be queued before onNewGroup, which does not return
        // until it has asked for all three.
        DialogScript script;
        script.text(name);
        script.button(QMessageBox::Ok);
        script.text(QStringLiteral("Plastics"));
        tree.onNewGroup();
        QCOMPARE(script.asked.size(), 3);
        QCOMPARE(script.asked.at(1).text, QStringLiteral("Group %1 already exists. Please choose another name.").arg(name));
        // The second prompt starts with the refused name, so the user can edit it instead of
        // typing it again.
        QCOMPARE(script.asked.at(2).value, name);
        // The new row is left as the selected one. value(0) gives null for an empty selection,
        // which the next check reports as a failure instead of a crash.
        QTreeWidgetItem *added = tree.selectedItems().value(0);
        QVERIFY(added);
        QCOMPARE(added->text(0), QStringLiteral("Plastics"));
        PColorLibraryGroup *group = PColorGroupTree::groupOf(added);
        QCOMPARE(group->parent(), underParent ? colors : nullptr);
        // Two groups in either case: "Metal" and "Plastics" under the parent, or "Colors" and
        // "Plastics" as group files of the library. A new top-level group is thus entered among
        // the library's files, a subgroup only in its parent.
        if (underParent)
            QCOMPARE(colors->groups.size(), 2);
        else
            QCOMPARE(fixture.library.groupFiles.size(), 2);
    }

    void readOnlyParentRefusesNewGroup()
    {
        Library fixture;
        PColorLibraryGroup *shared = topGroup(fixture.library, QStringLiteral("Shared"), true);
        PColorGroupTree tree(&fixture.library);
        tree.populate(true);
        tree.rowOf(shared)->setSelected(true);
        DialogScript script;
        tree.onNewGroup();
        // A single dialog means the refusal comes before any name is asked for. The script holds
        // no answers for a name prompt.
        QCOMPARE(script.asked.size(), 1);
        QCOMPARE(script.asked.first().text, QStringLiteral("You cannot add a new group to a read only group."));
        QVERIFY(shared->groups.isEmpty());
    }

    void groupMoves()
    {
        Library fixture;
        PColorLibraryGroup *top = topGroup(fixture.library, QStringLiteral("Top"));
        PColorLibraryGroup *p = top->addGroup(QStringLiteral("P"));
        PColorLibraryGroup *q = top->addGroup(QStringLiteral("Q"));
        PColorLibraryGroup *p1 = p->addGroup(QStringLiteral("P1"));
        PColorGroupTree tree(&fixture.library);
        tree.populate(true);

        // Onto its own descendant: skipped, nothing moves.
        std::unique_ptr<QMimeData> down(tree.mimeData({tree.rowOf(p)}));
        // True means the payload was accepted, not that something moved; the two comparisons that
        // follow show that the group stayed where it was.
        QVERIFY(tree.dropPayload(tree.rowOf(p1), down.get(), &tree));
        QCOMPARE(p->parent(), top);
        // The groups and the rows form two parallel trees. Moves have to change both, so the tests
        // look at the parent in each.
        QCOMPARE(tree.rowOf(p)->parent(), tree.rowOf(top));

        // A set dropped on one of its members: those before it have moved, then refused.
        std::unique_ptr<QMimeData> set(tree.mimeData({tree.rowOf(q), tree.rowOf(p)}));
        // The rows are handled in payload order: Q goes under P, then P would go onto itself and
        // the drop returns false. The first move is not undone, so a false result does not mean
        // that the tree is unchanged.
        QVERIFY(!tree.dropPayload(tree.rowOf(p), set.get(), &tree));
        QCOMPARE(q->parent(), p);
        QCOMPARE(tree.rowOf(q)->parent(), tree.rowOf(p));
        // A moved group is appended after the children already there, so P1 stays in front of Q.
        QCOMPARE(p->groups, (QList<PColorLibraryGroup *>{p1, q}));
    }

    void forgedGroupPayloadsAreRefused()
    {
        Library fixture;
        PColorLibraryGroup *top = topGroup(fixture.library, QStringLiteral("Top"));
        PColorLibraryGroup *a = top->addGroup(QStringLiteral("A"));
        PColorLibraryGroup *b = top->addGroup(QStringLiteral("B"));
        PColorGroupTree tree(&fixture.library);
        tree.populate(true);
        QWidget stranger;
        std::unique_ptr<QMimeData> data(tree.mimeData({tree.rowOf(a)}));
        // Has to be registered before the call that logs the warning. It also makes the message a
        // requirement, since QtTest fails the test if an expected message never comes.
        QTest::ignoreMessage(QtWarningMsg, "Can only move folders within the same process.");
        // The payload is genuine and names this tree; only the source widget differs, and that
        // alone is enough to refuse it.
        QVERIFY(!tree.dropPayload(tree.rowOf(b), data.get(), &stranger));
        QCOMPARE(a->parent(), top);

        // This tree's identity with row identities that are no rows of it: nothing is touched.
        QByteArray bytes;
        QDataStream stream(&bytes, QIODevice::WriteOnly);
        pinColorStream(stream);
        auto *stray = new QTreeWidgetItem();
        // Layout of a folder move: the identity of the tree, a 32-bit count, then one identity for
        // each row. The stray item is a real object outside the tree and 0x10 is no object at all,
        // so identities have to be compared with known rows before they are used as pointers.
        stream << identity(&tree) << qint32(2) << identity(stray) << qint64(0x10);
        QMimeData forged;
        forged.setData(QString::fromLatin1(PColorTreeMime::folderMove), bytes);
        // Source and tree identity both match, so the drop counts as accepted while the two
        // unknown rows are skipped.
        QVERIFY(tree.dropPayload(tree.rowOf(b), &forged, &tree));
        QCOMPARE(a->parent(), top);
        QCOMPARE(stray->parent(), nullptr);
        // The tree never took this item, so it still belongs to the test.
        delete stray;
    }

    void colourDrops()
    {
        Library fixture;
        PColorLibraryGroup *target = topGroup(fixture.library, QStringLiteral("Target"));
        PColorLibraryGroup *writable = topGroup(fixture.library, QStringLiteral("Writable"));
        PColorLibraryGroup *readOnly = topGroup(fixture.library, QStringLiteral("Read only"), true);
        PColorLibraryItem *w1 = writable->addColor(QStringLiteral("w1"), grey(0.1f));
        PColorLibraryItem *r1 = readOnly->addColor(QStringLiteral("r1"), grey(0.2f));
        PColorLibraryItem *r2 = readOnly->addColor(QStringLiteral("r2"), grey(0.3f));
        PColorGroupTree tree(&fixture.library);
        tree.populate(true);
        PColorListWidget list;
        QListWidgetItem *ew1 = list.addEntry(w1);
        QListWidgetItem *er1 = list.addEntry(r1);
        QListWidgetItem *er2 = list.addEntry(r2);
        QSignalSpy copies(&tree, &PColorGroupTree::newItem);

        // mimeData hands over a new object that the caller owns, hence the unique_ptr around the
        // payloads in these tests.
        std::unique_ptr<QMimeData> fromReadOnly(list.mimeData({er1, er2}));
        QVERIFY(tree.dropPayload(tree.rowOf(target), fromReadOnly.get(), &list));
        // Colours of a read-only group are copied, not moved: the source keeps its two, the target
        // gains two, and newItem is emitted once for each copy.
        QCOMPARE(copies.count(), 2);
        QCOMPARE(readOnly->colors.size(), 2);
        QCOMPARE(target->colors.size(), 2);
        QVERIFY(!target->colors.contains(r1));
        // The signal carries the new colour in the target group, not the one it was copied from.
        QCOMPARE(copies.at(0).at(0).value<PColorLibraryItem *>(), target->colors.at(0));

        std::unique_ptr<QMimeData> fromWritable(list.mimeData({ew1}));
        QVERIFY(tree.dropPayload(tree.rowOf(target), fromWritable.get(), &list));
        // A colour from a writable group is moved. The same object changes its group, so there is
        // no new item to announce and the count stays at 2.
        QCOMPARE(copies.count(), 2);
        QVERIFY(writable->colors.isEmpty());
        QCOMPARE(target->colors.last(), w1);

        // Not from a colour list, or naming no colour of the library: nothing happens.
        QWidget stranger;
        // The list entry still stands for w1 after the move, so it can be used for another payload
        // although the colour now sits in the target group.
        std::unique_ptr<QMimeData> again(list.mimeData({ew1}));
        QVERIFY(!tree.dropPayload(tree.rowOf(writable), again.get(), &stranger));
        QCOMPARE(w1->group(), target);
        PColorLibraryItem outsider(QStringLiteral("outsider"), grey(0));
        QByteArray bytes;
        QDataStream stream(&bytes, QIODevice::WriteOnly);
        pinColorStream(stream);
        // Unlike a folder move, this payload has neither an owner nor a count in front, only
        // identities. The outsider is a live colour without a group and the second identity is
        // null, so both have to fail the lookup in the library.
        stream << identity(&outsider) << qint64(0);
        QMimeData forged;
        forged.setData(QString::fromLatin1(PColorMime::multiple), bytes);
        // As with unknown rows, unknown colours are skipped and the drop still returns true.
        QVERIFY(tree.dropPayload(tree.rowOf(writable), &forged, &list));
        QVERIFY(writable->colors.isEmpty());
        QCOMPARE(outsider.group(), nullptr);
    }

    void fileDrops()
    {
        Library fixture;
        PColorLibraryGroup *target = topGroup(fixture.library, QStringLiteral("Target"));
        PColorGroupTree tree(&fixture.library);
        tree.populate(true);
        QSignalSpy files(&tree, &PColorGroupTree::importFile);
        QMimeData data;
        // Only the first of the three is taken. Its upper-case suffix shows that case is ignored,
        // the text file has the wrong suffix, and the last one has the right suffix but is no
        // local file.
        data.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/colours.PCP")),
                      QUrl::fromLocalFile(QStringLiteral("/tmp/notes.txt")),
                      QUrl(QStringLiteral("https://example.org/remote.pcp"))});
        // A null source is what Qt reports for a drag that comes from another application. The
        // test creates no such file: the tree passes the path and the target group on through the
        // signal.
        QVERIFY(tree.dropPayload(tree.rowOf(target), &data, nullptr));
        QCOMPARE(files.count(), 1);
        QCOMPARE(files.first().at(0).toString(), QStringLiteral("/tmp/colours.PCP"));
        QCOMPARE(files.first().at(1).value<PColorLibraryGroup *>(), target);

        QMimeData none;
        none.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/notes.txt"))});
        // Without a single usable file the drop is refused, whereas one usable file among others
        // is enough to accept it.
        QVERIFY(!tree.dropPayload(tree.rowOf(target), &none, nullptr));
    }

    // A key press changes the size by 8 and a wheel notch of 120 by 7, and the result is held
    // between 32 and 128. From 64, plus gives 72 and a notch up gives 71; from 125 a notch would
    // give 132 and stops at 128.
    void sizeKeysAndWheel_data()
    {
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("wheel");
        QTest::addColumn<int>("expected");
        QTest::newRow("plus at 128") << 128 << int(Qt::Key_Plus) << 0 << 128;
        QTest::newRow("minus at 32") << 32 << int(Qt::Key_Minus) << 0 << 32;
        QTest::newRow("plus") << 64 << int(Qt::Key_Plus) << 0 << 72;
        QTest::newRow("minus") << 64 << int(Qt::Key_Minus) << 0 << 56;
        QTest::newRow("notch up") << 64 << 0 << 120 << 71;
        QTest::newRow("notch down") << 64 << 0 << -120 << 57;
        QTest::newRow("notch up at 125") << 125 << 0 << 120 << 128;
    }
    void sizeKeysAndWheel()
    {
        QFETCH(int, start);
        QFETCH(int, key);
        QFETCH(int, wheel);
        QFETCH(int, expected);
        PConfigurationContext config(4);
        config.color_icon_size = start;
        PColorListWidget list(&config);
        list.resize(300, 300);
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        if (key) {
            QTest::keyClick(&list, Qt::Key(key), Qt::ControlModifier);
        } else {
            const QPointF at(10, 10);
            // The wheel event goes to the viewport, where a scroll area receives its wheel input.
            // The amount is in the angle delta, the pixel delta stays empty, and Control is held
            // as for the keys. sendEvent delivers it before returning, so the size can be checked
            // right away.
            QWheelEvent event(at, list.viewport()->mapToGlobal(at), QPoint(), QPoint(0, wheel), Qt::NoButton,
                              Qt::ControlModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(list.viewport(), &event);
        }
        QCOMPARE(list.iconSize(), QSize(expected, expected));
        // The list writes the new size back to the configuration it was given, after limiting it.
        QCOMPARE(config.color_icon_size, key || wheel ? expected : start);
    }

    void sliderSwitchesModes()
    {
        PConfigurationContext config(4);
        config.color_icon_size = 64;
        PColorListWidget list(&config);
        QVERIFY(!list.inListMode());
        // The widget is created for the caller, which owns it; the slider is found as a child of
        // it.
        std::unique_ptr<QWidget> row(list.zoomWidget());
        auto *slider = row->findChild<QSlider *>();
        QVERIFY(slider);
        QCOMPARE(slider->minimum(), 32);
        QCOMPARE(slider->maximum(), 128);
        QCOMPARE(slider->value(), 64);
        // The lowest slider position doubles as the switch to list mode, so 32 shows a list
        // running from top to bottom and 40 is back to icons with wrapped names.
        slider->setValue(32);
        QVERIFY(list.inListMode());
        QCOMPARE(list.flow(), QListView::TopToBottom);
        QCOMPARE(config.color_icon_size, 32);
        slider->setValue(40);
        QVERIFY(!list.inListMode());
        QVERIFY(list.wordWrap());
        QCOMPARE(config.color_icon_size, 40);

        // A stored size below the slider's minimum is accepted and also starts the list in list
        // mode.
        config.color_icon_size = 20;
        PColorListWidget small(&config);
        QVERIFY(small.inListMode());
    }

    void payloads()
    {
        PColorLibraryGroup writable(QStringLiteral("W"));
        // This group has one more flag set than the read-only groups elsewhere in these tests, and
        // its colours are treated differently: they are left out of the identity format, while
        // colours that are merely read-only are included so that the tree can copy them.
        PColorLibraryGroup locked(QStringLiteral("L"), nullptr, true, true);
        PColorLibraryItem *a = writable.addColor(QStringLiteral("a"), grey(0.1f));
        PColorLibraryItem *b = writable.addColor(QStringLiteral("b"), grey(0.2f));
        PColorLibraryItem *c = locked.addColor(QStringLiteral("c"), grey(0.3f));
        PColorListWidget list;
        QListWidgetItem *ea = list.addEntry(a);
        QListWidgetItem *eb = list.addEntry(b);
        QListWidgetItem *ec = list.addEntry(c);
        const QString single = QString::fromLatin1(PColorMime::single);
        const QString multiple = QString::fromLatin1(PColorMime::multiple);

        // With no entries there is no payload at all: the result is null, not an empty object.
        QVERIFY(!list.mimeData(QList<QListWidgetItem *>{}));
        std::unique_ptr<QMimeData> one(list.mimeData({ea}));
        QVERIFY(one->hasFormat(single));
        QCOMPARE(identities(one.get()), QList<qint64>{identity(a)});
        PColor colour;
        QString name;
        // The single format carries the value and the name themselves, so it can be read without
        // access to the original object.
        QVERIFY(readColorPayload(one->data(single), colour, name));
        QCOMPARE(colour, grey(0.1f));
        QCOMPARE(name, QStringLiteral("a"));

        std::unique_ptr<QMimeData> lockedOne(list.mimeData({ec}));
        QVERIFY(lockedOne->hasFormat(single));
        // A colour of the locked group can be dragged out by value, but its identity is not
        // offered.
        QVERIFY(!lockedOne->hasFormat(multiple));

        std::unique_ptr<QMimeData> three(list.mimeData({ea, ec, eb}));
        // The value format is present only when exactly one entry is dragged. The identities keep
        // the order of the entries, with the locked colour in the middle dropped.
        QVERIFY(!three->hasFormat(single));
        QCOMPARE(identities(three.get()), (QList<qint64>{identity(a), identity(b)}));
    }

    // With the option on, 0.5 becomes 0.5 to the power 2.2, about 0.218; with it off, 0.5 goes out
    // unchanged.
    void dragOutRemovesDisplayGamma_data()
    {
        QTest::addColumn<bool>("option");
        QTest::addColumn<float>("expected");
        QTest::newRow("on") << true << std::pow(0.5f, 2.2f);
        QTest::newRow("off") << false << 0.5f;
    }
    void dragOutRemovesDisplayGamma()
    {
        QFETCH(bool, option);
        QFETCH(float, expected);
        PColorDialog::setDisplayGamma(2.2f);
        // Correction is switched on for both rows, so the difference between them comes from the
        // library option alone.
        PColorDialog::setGammaCorrection(true);
        PConfigurationContext config(4);
        config.color_library_gamma_correction = option;
        PColorLibraryGroup group(QStringLiteral("G"));
        PColorLibraryItem *item = group.addColor(QStringLiteral("half"), grey(0.5f));
        PColorListWidget list(&config);
        std::unique_ptr<QMimeData> data(list.mimeData({list.addEntry(item)}));
        PColor colour;
        QString name;
        QVERIFY(readColorPayload(data->data(QString::fromLatin1(PColorMime::single)), colour, name));
        const PRGB rgb = colour.toRGB();
        // The tolerance allows for rounding in the power function and is far smaller than the gap
        // of about 0.28 between the two expected values.
        QCOMPARE_LE(std::abs(rgb.r - expected), 0.002f);
        QCOMPARE_LE(std::abs(rgb.g - expected), 0.002f);
        QCOMPARE_LE(std::abs(rgb.b - expected), 0.002f);
        // The conversion applies to the payload only; the stored colour keeps its value.
        QCOMPARE(item->color(), grey(0.5f));
    }

    void drops()
    {
        PColorLibraryGroup writable(QStringLiteral("W"));
        PColorLibraryGroup locked(QStringLiteral("L"), nullptr, true, true);
        PColorLibraryItem *a = writable.addColor(QStringLiteral("a"), grey(0.1f));
        PColorLibraryItem *c = locked.addColor(QStringLiteral("c"), grey(0.3f));
        PColorListWidget list;
        QSignalSpy dropped(&list, &PColorListWidget::dropColor);
        auto drop = [&](QMimeData *data) { return list.dropPayload(data); };
        QMimeData standard;
        standard.setColorData(QColor(255, 0, 0));
        QVERIFY(drop(&standard));
        QCOMPARE(dropped.count(), 1);
        // A plain Qt colour from any source is accepted and converted before the signal is
        // emitted.
        QCOMPARE(dropped.last().at(0).value<PColor>(), PColor::fromQColor(QColor(255, 0, 0)));

        std::unique_ptr<QMimeData> fromLocked(list.mimeData({list.addEntry(c)}));
        QVERIFY(drop(fromLocked.get()));
        QCOMPARE(dropped.count(), 2);
        QCOMPARE(dropped.last().at(0).value<PColor>(), grey(0.3f));

        std::unique_ptr<QMimeData> fromWritable(list.mimeData({list.addEntry(a)}));
        // The two payloads come from the same list, but this one also holds the identity of its
        // colour, while the locked one holds only the value. It is refused and no signal is sent,
        // as the final count of 2 confirms.
        QVERIFY(!drop(fromWritable.get()));
        QMimeData text;
        text.setText(QStringLiteral("red"));
        QVERIFY(!drop(&text));
        QCOMPARE(dropped.count(), 2);
    }

    void contextMenus()
    {
        PColorLibraryGroup writable(QStringLiteral("W"));
        PColorLibraryGroup readOnly(QStringLiteral("R"), nullptr, true);
        PColorListWidget list;
        QListWidgetItem *w1 = list.addEntry(writable.addColor(QStringLiteral("w1"), grey(0.1f)));
        QListWidgetItem *w2 = list.addEntry(writable.addColor(QStringLiteral("w2"), grey(0.2f)));
        QListWidgetItem *r = list.addEntry(readOnly.addColor(QStringLiteral("r"), grey(0.3f)));
        QMenu menu;
        // The size control is a widget action, so it is recognised by its type and listed as
        // "size"; the others are listed by their text.
        auto texts = [&](const QList<QListWidgetItem *> &entries) {
            QStringList names;
            for (QAction *action : list.menuActions(entries, &menu))
                names << (qobject_cast<QWidgetAction *>(action) ? QStringLiteral("size") : action->text());
            return names;
        };
        // One read-only entry removes all the editing actions, even Add Color, which is there when
        // nothing is selected.
        QCOMPARE(texts({r}), QStringList{"size"});
        QCOMPARE(texts({}), (QStringList{"size", "Add Color"}));
        QCOMPARE(texts({w1}), (QStringList{"size", "Rename", "Edit Color", "Remove", "Add Color"}));
        // Rename and Edit Color work on one colour at a time and disappear for two; Remove stays.
        QCOMPARE(texts({w1, w2}), (QStringList{"size", "Remove", "Add Color"}));

        QSignalSpy removed(&list, &PColorListWidget::removeItems);
        QSignalSpy renamed(&list, &PColorListWidget::renameItem);
        // Position 1 depends on the selection, since position 0 is the size control: it is Remove
        // for two entries and Rename for one, as used further down.
        list.menuActions({w1, w2}, &menu).at(1)->trigger();
        QCOMPARE(removed.count(), 1);
        QCOMPARE(removed.first().at(0).value<QList<QListWidgetItem *>>(), (QList<QListWidgetItem *>{w1, w2}));
        list.menuActions({w2}, &menu).at(1)->trigger();
        QCOMPARE(renamed.first().at(0).value<QListWidgetItem *>(), w2);
    }

    void dragImages()
    {
        PColorLibraryGroup group(QStringLiteral("G"));
        PColorListWidget list;
        QListWidgetItem *red = list.addEntry(group.addColor(QStringLiteral("1"), PColor::fromRGB(1, 0, 0)));
        QListWidgetItem *green = list.addEntry(group.addColor(QStringLiteral("2"), PColor::fromRGB(0, 1, 0)));
        QListWidgetItem *blue = list.addEntry(group.addColor(QStringLiteral("3"), PColor::fromRGB(0, 0, 1)));
        // Samples at half height. The name has the form #rrggbb and hides the alpha value, so
        // transparency needs a check of its own.
        auto at = [](const QImage &image, int x) { return QColor(image.pixel(x, 50)).name(); };

        const QImage one = list.dragImage({red}).toImage();
        QCOMPARE(one.size(), QSize(100, 100));
        QCOMPARE(at(one, 99), QStringLiteral("#ff0000"));

        // Two: the first at x 0, the second at x 19 covering it; 80 wide each.
        const QImage two = list.dragImage({red, green}).toImage();
        QCOMPARE(at(two, 18), QStringLiteral("#ff0000"));
        QCOMPARE(at(two, 19), QStringLiteral("#00ff00"));
        QCOMPARE(at(two, 98), QStringLiteral("#00ff00"));
        // The second swatch covers x 19 to 98, which leaves the last column of the 100 wide image
        // transparent.
        QCOMPARE(qAlpha(two.pixel(99, 50)), 0);

        const QImage three = list.dragImage({red, green, blue}).toImage();
        // With three, the swatches start at 0, 10 and 19, each painted over the one before: red
        // shows up to x 9, green from 10 to 18, and blue from 19.
        QCOMPARE(at(three, 9), QStringLiteral("#ff0000"));
        QCOMPARE(at(three, 10), QStringLiteral("#00ff00"));
        QCOMPARE(at(three, 18), QStringLiteral("#00ff00"));
        QCOMPARE(at(three, 19), QStringLiteral("#0000ff"));
    }
};

// The macro creates a QApplication before running the tests, which the widgets here cannot do
// without.
QTEST_MAIN(TestColorViews)
#include "test_color_views.moc"
