// The delete confirmation: what it shows, and that Yes and No reach the caller as Accepted and
// Rejected, also when it runs through the modal-dialog hook as its callers run it.
#include "../common/screenshot.h"
#include "PModalDialogs.h"
#include "library/PDeleteItemsDialog.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>

// The dialog is exercised in two ways: opened directly and clicked, or run through
// PModalDialogs::exec with a script installed. That script is shared state, so it has to be
// cleared between tests.
class TestDeleteItemsDialog : public QObject
{
    Q_OBJECT
private slots:
    void cleanup();

    void showsTextAndNamesInOrder();
    void answers_data();
    void answers();
    void screenshotWithThreeNames();
};

namespace {

// Reads the names from the list widget in row order. Without a list widget the result is empty, so
// a comparison fails instead of crashing.
QStringList listedNames(const PDeleteItemsDialog &dialog)
{
    QStringList names;
    const QListWidget *list = dialog.findChild<QListWidget *>();
    for (int i = 0; list && i < list->count(); ++i)
        names << list->item(i)->text();
    return names;
}

} // namespace

void TestDeleteItemsDialog::cleanup()
{
    // An empty script removes the installed one. The script in answers refers to local variables
    // of that function, so it must not outlive the data row that set it.
    PModalDialogs::setScript({});
}

void TestDeleteItemsDialog::showsTextAndNamesInOrder()
{
    QWidget parent;
    // Not sorted, with a duplicate: the list shows exactly what the caller passed.
    const QStringList names{QStringLiteral("Zinc.mtl"), QStringLiteral("apple.png"), QStringLiteral("Zinc.mtl")};
    PDeleteItemsDialog dialog(&parent, names, QStringLiteral("Are you sure you want to delete?"));

    QCOMPARE(dialog.windowTitle(), QStringLiteral("Delete"));
    QCOMPARE(dialog.parentWidget(), &parent);
    QCOMPARE(listedNames(dialog), names);

    const QList<QLabel *> labels = dialog.findChildren<QLabel *>();
    QCOMPARE(labels.size(), 1);
    QCOMPARE(labels.first()->text(), QStringLiteral("Are you sure you want to delete?"));

    const QDialogButtonBox *box = dialog.findChild<QDialogButtonBox *>();
    QVERIFY(box);
    QCOMPARE(box->standardButtons(), QDialogButtonBox::Yes | QDialogButtonBox::No);
    QCOMPARE(box->orientation(), Qt::Horizontal);
}

void TestDeleteItemsDialog::answers_data()
{
    // Each button is tried both ways with the same expected result, which shows that the hook
    // passes the dialog's own answer on.
    QTest::addColumn<QDialogButtonBox::StandardButton>("button");
    QTest::addColumn<bool>("throughHook");
    QTest::addColumn<int>("result");
    QTest::newRow("yes") << QDialogButtonBox::Yes << false << int(QDialog::Accepted);
    QTest::newRow("no") << QDialogButtonBox::No << false << int(QDialog::Rejected);
    QTest::newRow("yes through the hook") << QDialogButtonBox::Yes << true << int(QDialog::Accepted);
    QTest::newRow("no through the hook") << QDialogButtonBox::No << true << int(QDialog::Rejected);
}

void TestDeleteItemsDialog::answers()
{
    QFETCH(QDialogButtonBox::StandardButton, button);
    QFETCH(bool, throughHook);
    QFETCH(int, result);

    PDeleteItemsDialog dialog(nullptr, {QStringLiteral("a")}, QStringLiteral("Sure?"));
    QPushButton *pushButton = dialog.findChild<QDialogButtonBox *>()->button(button);
    QVERIFY(pushButton);

    // Neither Accepted, which is 1, nor Rejected, which is 0, so an answer that was never set
    // cannot match an expected result.
    int answered = -1;
    if (throughHook) {
        // The script lets the real dialog run; the click is queued before the modal loop
        // starts, so it lands inside it.
        QString seenTitle;
        PModalDialogs::setScript([&](const PModalDialogs::Request &request) {
            seenTitle = request.title;
            PModalDialogs::Answer answer;
            // Only this very dialog is allowed to run; a request for a different one would get an
            // answer with execute false.
            answer.execute = request.dialog == &dialog;
            // The button is the context of the timer, so the click is dropped if the button is
            // gone by then.
            QTimer::singleShot(0, pushButton, &QPushButton::click);
            return answer;
        });
        answered = PModalDialogs::exec(dialog);
        QCOMPARE(seenTitle, QStringLiteral("Delete"));
    } else {
        // open returns at once, unlike exec, so the click can follow on the next line and the
        // result is ready afterwards.
        dialog.open();
        pushButton->click();
        answered = dialog.result();
    }
    QCOMPARE(answered, result);
    // Both buttons close the dialog as well as setting the result.
    QVERIFY(!dialog.isVisible());
}

void TestDeleteItemsDialog::screenshotWithThreeNames()
{
    PDeleteItemsDialog dialog(nullptr,
                              {QStringLiteral("Brushed steel.mtl"), QStringLiteral("Walnut.mtl"),
                               QStringLiteral("Red lacquer.mtl")},
                              QStringLiteral("Are you sure you want to delete?"));
    dialog.show();
    // The window has to be on screen before it is captured. The limit of 10 seconds is multiplied
    // by the time scale of the test build.
    QVERIFY(QTest::qWaitForWindowExposed(&dialog, 10000 * PRISMEL_TEST_TIME_SCALE));
    // An empty return value counts as a failed capture.
    QVERIFY(!saveScreenshot(&dialog, QStringLiteral("delete_items_dialog")).isEmpty());
    dialog.close();
}

QTEST_MAIN(TestDeleteItemsDialog)
#include "test_delete_items_dialog.moc"
