// CSV colour import: the separator and notation guessed from the first line, what each
// notation makes of a line, lines that cannot be read, the preview and the whole import.
#include "PModalDialogs.h"
#include "library/PColorImportDialog.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QFile>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

// Feeds small CSV texts to PColorImportDialog and to its static helpers cleanLine() and
// parseLines(), then compares guesses, records and preview cells with worked results. Tests with
// many cases take their rows from the matching _data function. init() forgets the recorded modal
// messages and installs a script that answers new ones at once, so a test can also check that none
// appeared. Colours are compared per component within 0.001, because scaled values and rounded
// constants such as 0.50196 do not match exactly.
bool near(const PColor &a, const PColor &b)
{
    return std::fabs(a.x - b.x) < 1e-3f && std::fabs(a.y - b.y) < 1e-3f && std::fabs(a.z - b.z) < 1e-3f;
}

} // namespace

class TestColorImport : public QObject
{
    Q_OBJECT
    QTemporaryDir dir;
    QList<PModalDialogs::Request> asked;

    // Returns the path of the written file, or an empty string if it could not be written whole.
    // The directory is shared by all tests of the class, and a name used again replaces the
    // earlier file.
    QString file(const QString &name, const QByteArray &text)
    {
        const QString path = dir.filePath(name);
        QFile out(path);
        if (!out.open(QIODevice::WriteOnly) || out.write(text) != text.size())
            return QString();
        return path;
    }

private slots:
    void init()
    {
        asked.clear();
        PModalDialogs::setScript([this](const PModalDialogs::Request &request) {
            asked.append(request);
            return PModalDialogs::Answer{};
        });
    }
    void cleanup() { PModalDialogs::setScript({}); }

    void guess_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("separator");
        QTest::addColumn<int>("notation");
        // The numbers are button ids: separators are 0 comma, 1 semicolon and 2 tab; notations are
        // 0 RGB, 2 hex and 3 CMYK. Three numbers after the name mean RGB, four mean CMYK.
        QTest::newRow("semicolon, three numbers") << QByteArray("Orange;255;128;0\n") << 1 << 0;
        QTest::newRow("comma, hex") << QByteArray("Orange,#ff8000\n") << 0 << 2;
        QTest::newRow("comma, four numbers") << QByteArray("Ink,10,20,30,40\n") << 0 << 3;
        QTest::newRow("tabs") << QByteArray("Orange\t255\t128\t0\n") << 2 << 0;
        // Two commas against two semicolons: on equal counts the comma wins. The fields are then
        // "a", "b;c" and "d;e", which fit no notation, and the guess stays at 0.
        QTest::newRow("tie") << QByteArray("a,b;c,d;e\n") << 0 << 0;
        // Lines that are empty or hold only spaces are passed over, so the third line decides.
        QTest::newRow("blank lines first") << QByteArray("\n   \nOrange;255;128;0\n") << 1 << 0;
    }
    void guess()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, separator);
        QFETCH(int, notation);
        PColorImportDialog dialog(file("guess.csv", text));
        dialog.show();
        QCOMPARE(dialog.separators()->checkedId(), separator);
        QCOMPARE(dialog.notations()->checkedId(), notation);
        QVERIFY(asked.isEmpty());
    }

    void parse_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("notation");
        QTest::addColumn<bool>("read");
        QTest::addColumn<PColor>("colour");
        // Whole-number RGB is divided by 255: 128 / 255 = 0.50196.
        QTest::newRow("RGB") << "Orange,255,128,0" << 0 << true << PColor::fromRGB(1, 0.50196f, 0);
        // The 0-1 notation takes numbers as they stand, without scaling or clamping, so 255 stays
        // 255.
        QTest::newRow("RGB (0-1) unscaled") << "Orange,255,128,0" << 1 << true << PColor::fromRGB(255, 128, 0);
        QTest::newRow("RGB (0-1)") << "Half,0.5, 0.5 ,0.5" << 1 << true << PColor::fromRGB(0.5f, 0.5f, 0.5f);
        // Short hex doubles its digits: #f80 means #ff8800, and green is 0x88 / 255 = 0.533.
        QTest::newRow("hex short") << "Orange,#f80" << 2 << true << PColor::fromRGB(1, 0x88 / 255.0f, 0);
        QTest::newRow("hex long") << "Orange,#ff8800" << 2 << true << PColor::fromRGB(1, 0x88 / 255.0f, 0);
        QTest::newRow("hex keyword") << "Red,red" << 2 << true << PColor::fromRGB(1, 0, 0);
        // Eight digits carry an alpha value, which is refused even when it is ff.
        QTest::newRow("hex with alpha") << "Red,#ff880000" << 2 << false << PColor();
        QTest::newRow("transparent") << "None,transparent" << 2 << false << PColor();
        QTest::newRow("not a colour") << "X,#ggg" << 2 << false << PColor();
        QTest::newRow("CMYK") << "Ink,0,255,255,0" << 3 << true << PColor::fromRGB(1, 0, 0);
        // Hue is in degrees, 120 being green, while saturation and value run up to 255.
        QTest::newRow("HSV") << "Green,120,255,255" << 4 << true << PColor::fromRGB(0, 1, 0);
        QTest::newRow("Lab") << "Grey,50,0,0" << 5 << true << PColor::fromLab(50, 0, 0);
        QTest::newRow("empty field") << "Orange,,128,0" << 0 << false << PColor();
        QTest::newRow("header") << "Name,Red,Green,Blue" << 0 << false << PColor();
        QTest::newRow("too few fields") << "Orange,255,128" << 0 << false << PColor();
        QTest::newRow("CMYK needs four") << "Ink,0,255,255" << 3 << false << PColor();
        QTest::newRow("extra fields ignored") << "Orange,255,128,0,note" << 0 << true << PColor::fromRGB(1, 0.50196f, 0);
        // QButtonGroup::checkedId() gives -1 when no button is checked, so that value has to yield
        // no records.
        QTest::newRow("no notation") << "Orange,255,128,0" << -1 << false << PColor();
    }
    void parse()
    {
        QFETCH(QString, line);
        QFETCH(int, notation);
        QFETCH(bool, read);
        QFETCH(PColor, colour);
        const QList<PColorImportRecord> records = PColorImportDialog::parseLines({line}, notation, QLatin1Char(','));
        // An unreadable line gives no record at all, not an empty one. The return below keeps
        // records[0] from being read on an empty list.
        QCOMPARE(records.size(), read ? 1 : 0);
        if (!read)
            return;
        QCOMPARE(records[0].name, line.section(QLatin1Char(','), 0, 0));
        QCOMPARE(records[0].notation, notation);
        QVERIFY2(near(records[0].color, colour), qPrintable(QString("%1 %2 %3").arg(records[0].color.x)
                                                                .arg(records[0].color.y).arg(records[0].color.z)));
    }

    void cleaning()
    {
        // Runs of spaces shrink to one and the ends are trimmed, but the tab inside stays, as it
        // may be the separator.
        QCOMPARE(PColorImportDialog::cleanLine("  Deep   sea  blue ,\t1 \r\n"), QStringLiteral("Deep sea blue ,\t1"));
        // A lone 0xE9 byte before a comma is not valid UTF-8. It is read as Latin-1, so the name
        // keeps its accent.
        QCOMPARE(PColorImportDialog::cleanLine("caf\xe9,1"), QStringLiteral("caf\u00e9,1"));
        const QStringList tabbed{PColorImportDialog::cleanLine("Two  words\t1\t2\t3")};
        const auto records = PColorImportDialog::parseLines(tabbed, PColorImportDialog::RGB, QLatin1Char('\t'));
        QCOMPARE(records.size(), 1);
        QCOMPARE(records[0].name, QStringLiteral("Two words"));
    }

    void previewHoldsTenLinesImportEvery()
    {
        QByteArray text = "Name,Red,Green,Blue\n";
        // Red is i * 10, so Colour 8 shows 80 and the last one, Colour 24, has 240, still within
        // 255.
        for (int i = 0; i < 25; ++i)
            text += QByteArray("Colour ") + QByteArray::number(i) + "," + QByteArray::number(i * 10) + ",0,255\n";
        PColorImportDialog dialog(file("many.csv", text));
        dialog.show();
        QCOMPARE(dialog.sampleLines().size(), 10);
        QTableWidget *table = dialog.preview();
        QCOMPARE(table->rowCount(), 10);
        // Swatch, name and three numbers. Hex needs one value column, hence three columns further
        // down.
        QCOMPARE(table->columnCount(), 5);
        // The header cannot be read: the nine colours fill the top rows.
        QCOMPARE(table->item(0, 1)->text(), QStringLiteral("Colour 0"));
        QCOMPARE(table->item(8, 1)->text(), QStringLiteral("Colour 8"));
        QCOMPARE(table->item(8, 2)->text(), QStringLiteral("80"));
        // item() is null for a cell that was never filled: ten rows exist, nine hold a colour.
        QVERIFY(!table->item(9, 1));
        QVERIFY(!table->item(0, 0)->icon().isNull());

        // Reads the whole file and not just the samples: 26 lines less the header give 25 colours.
        const QList<PColorImportRecord> all = dialog.importedColors();
        QCOMPARE(all.size(), 25);
        QCOMPARE(all.last().name, QStringLiteral("Colour 24"));
        QVERIFY(near(all.last().color, PColor::fromRGB(240 / 255.0f, 0, 1)));

        // Another notation rebuilds the preview.
        dialog.notations()->button(PColorImportDialog::HEX)->click();
        QCOMPARE(table->columnCount(), 3);
        // Of the samples only the header reads as a hex line: its second field is "Red".
        QCOMPARE(table->item(0, 2)->text(), QStringLiteral("#ff0000"));
        QVERIFY(!table->item(1, 1));
        dialog.notations()->button(PColorImportDialog::RGB01)->click();
        // Row 1 holds Colour 1, whose red of 10 is shown unscaled.
        QCOMPARE(table->item(1, 2)->text(), QStringLiteral("10"));
    }

    void hexPreviewShowsTheSixDigitName()
    {
        PColorImportDialog dialog(file("hex.csv", "Orange,#f80\nRed,red\n"));
        dialog.show();
        QCOMPARE(dialog.notations()->checkedId(), int(PColorImportDialog::HEX));
        QCOMPARE(dialog.preview()->item(0, 2)->text(), QStringLiteral("#ff8800"));
        QCOMPARE(dialog.preview()->item(1, 2)->text(), QStringLiteral("#ff0000"));
    }

    void unusableFiles_data()
    {
        QTest::addColumn<bool>("exists");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("message");
        QTest::newRow("missing") << false << QByteArray() << "Could not open %1 for import.";
        QTest::newRow("empty") << true << QByteArray() << "Import file %1 is empty.";
        QTest::newRow("blank lines") << true << QByteArray(" \n\n  \r\n") << "Import file %1 is empty.";
    }
    void unusableFiles()
    {
        QFETCH(bool, exists);
        QFETCH(QByteArray, text);
        QFETCH(QString, message);
        const QString path = exists ? file("unusable.csv", text) : dir.filePath("missing.csv");
        PColorImportDialog dialog(path);
        // exec() must come back by itself after the warning.
        QTimer guard;
        guard.setSingleShot(true);
        // If exec() hung, the timer would accept the dialog: the result would then not be
        // Rejected, and the single-shot timer would no longer be active.
        connect(&guard, &QTimer::timeout, &dialog, &QDialog::accept);
        guard.start(10000 * PRISMEL_TEST_TIME_SCALE);
        QCOMPARE(dialog.exec(), int(QDialog::Rejected));
        QVERIFY(guard.isActive());
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked[0].title, QStringLiteral("Import"));
        QCOMPARE(asked[0].text, message.arg(QDir::toNativeSeparators(path)));
        QVERIFY(dialog.importedColors().isEmpty());
    }
};

QTEST_MAIN(TestColorImport)
#include "test_color_import.moc"
