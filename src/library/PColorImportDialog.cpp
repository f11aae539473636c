/*
 * Reads up to ten cleaned lines of a text file when the dialog is first shown, guesses separator
 * and notation from the first of them, and rebuilds the preview table after each click on a radio
 * button. The preview and the final import both go through cleanLine() and parseLines(), so a
 * sample line is read the same way in both. The checked radio buttons hold the user's choice, with
 * the Separator and Notation values as their ids. The preview works on samples kept in memory,
 * while importedColors() opens the file again and reads it to the end.
 */
#include "library/PColorImportDialog.h"

#include "PModalDialogs.h"

#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

const int sampleCount = 10;

bool isBlank(char c)
{
    // Tabs are separators, not blanks.
    return c == ' ' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// A number sign with 3, 6, 9 or 12 hexadecimal digits, or a colour keyword; nothing of the
// wider forms (alpha digits, "transparent").
bool isColourText(const QString &text)
{
    static const QRegularExpression hex(QStringLiteral("^#([0-9A-Fa-f]{3}|[0-9A-Fa-f]{6}|[0-9A-Fa-f]{9}|[0-9A-Fa-f]{12})$"));
    if (hex.match(text).hasMatch())
        return true;
    // Colour keywords are listed in lower case, so "Red" is looked up as "red". The list also
    // holds "transparent", which is why that one is ruled out by name.
    const QString lower = text.toLower();
    return lower != QLatin1String("transparent") && QColor::colorNames().contains(lower);
}

// The count includes the name in field 0: HEX needs one text after it, CMYK four numbers, the
// others three. parseLines() indexes its fields relying on this minimum.
int neededFields(int notation)
{
    switch (notation) {
    case PColorImportDialog::HEX: return 2;
    case PColorImportDialog::CMYK: return 5;
    default: return 4;
    }
}

} // namespace

PColorImportDialog::PColorImportDialog(const QString &path, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint),
      m_path(QDir::toNativeSeparators(path))
{
    setWindowTitle(tr("Import Colors"));
    auto *layout = new QVBoxLayout(this);

    auto *separatorBox = new QGroupBox(tr("Separated by"));
    auto *separatorRow = new QHBoxLayout(separatorBox);
    m_separators = new QButtonGroup(this);
    const QString separatorTexts[] = {tr("Comma"), tr("Semicolon"), tr("Tab")};
    // The loop index becomes the button id, so the texts must stand in the order of the Separator
    // enum; showEvent() and separator() look buttons up by those values.
    for (int id = 0; id < 3; ++id) {
        auto *button = new QRadioButton(separatorTexts[id]);
        m_separators->addButton(button, id);
        separatorRow->addWidget(button);
    }
    layout->addWidget(separatorBox);

    auto *notationBox = new QGroupBox(tr("Color Formats"));
    auto *notationGrid = new QGridLayout(notationBox);
    m_notations = new QButtonGroup(this);
    const QString notationTexts[] = {tr("RGB"), tr("RGB (0-1)"), tr("HEX"), tr("CMYK"), tr("HSV"), tr("CIE-L*ab")};
    // Same rule as above with the Notation enum. Three buttons go in a row: id 4 (HSV) lands in
    // row 1, column 1.
    for (int id = 0; id < 6; ++id) {
        auto *button = new QRadioButton(notationTexts[id]);
        m_notations->addButton(button, id);
        notationGrid->addWidget(button, id / 3, id % 3);
    }
    layout->addWidget(notationBox);

    auto *previewBox = new QGroupBox(tr("Formatting"));
    auto *previewLayout = new QVBoxLayout(previewBox);
    m_preview = new QTableWidget;
    m_preview->setIconSize(QSize(32, 32));
    m_preview->setEditTriggers(QAbstractItemView::NoEditTriggers);
    previewLayout->addWidget(m_preview);
    layout->addWidget(previewBox);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttons->button(QDialogButtonBox::Ok)->setText(tr("Import"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    // idClicked answers to the user's clicks but not to setChecked(), so showEvent() has to fill
    // the first preview itself.
    connect(m_separators, &QButtonGroup::idClicked, this, &PColorImportDialog::buttonClicked);
    connect(m_notations, &QButtonGroup::idClicked, this, &PColorImportDialog::buttonClicked);
}

// A blank is only remembered when met and written before the next kept character, so "  Red ,
// 255\r\n" becomes "Red , 255": the leading run finds nothing kept yet, and the trailing run is
// never followed by anything.
QString PColorImportDialog::cleanLine(const QByteArray &line)
{
    QByteArray cleaned;
    cleaned.reserve(line.size());
    bool pendingBlank = false;
    for (char c : line) {
        if (isBlank(c)) {
            pendingBlank = !cleaned.isEmpty();
            continue;
        }
        if (pendingBlank)
            cleaned += ' ';
        pendingBlank = false;
        cleaned += c;
    }
    return QString::fromLatin1(cleaned);
}

// Comma is also the answer while no button is checked, when checkedId() is -1.
QChar PColorImportDialog::separator() const
{
    switch (m_separators->checkedId()) {
    case Semicolon: return QLatin1Char(';');
    case Tab: return QLatin1Char('\t');
    default: return QLatin1Char(',');
    }
}

// Lines that do not fit the notation are left out without a message, so the result can be shorter
// than the input and a record's index need not be its line's index.
QList<PColorImportRecord> PColorImportDialog::parseLines(const QStringList &lines, int notation, QChar separator)
{
    QList<PColorImportRecord> records;
    // This also catches the -1 that a button group gives when nothing is checked.
    if (notation < RGB || notation > Lab)
        return records;
    for (const QString &line : lines) {
        // Empty parts are kept so that later fields hold their places: "Red,,0,0" still has four
        // fields, and the empty one then fails as a number instead of letting the next value slide
        // into its place.
        const QStringList fields = line.split(separator, Qt::KeepEmptyParts, Qt::CaseSensitive);
        // Only too few fields rule a line out; surplus fields at the end are ignored.
        if (fields.size() < neededFields(notation))
            continue;
        PColorImportRecord record;
        record.name = fields[0];
        record.notation = notation;
        if (notation == HEX) {
            const QString text = fields[1].trimmed();
            if (!isColourText(text))
                continue;
            const QColor colour = QColor::fromString(text);
            // For HEX the values are the channels from 0 to 1, so "#FF0000" gives 1, 0, 0.
            record.values = {float(colour.redF()), float(colour.greenF()), float(colour.blueF())};
            record.color = PColor::fromRGB(record.values[0], record.values[1], record.values[2]);
            records.append(record);
            continue;
        }
        const int numbers = notation == CMYK ? 4 : 3;
        bool readable = true;
        for (int i = 1; i <= numbers && readable; ++i) {
            bool ok = false;
            record.values.append(fields[i].toFloat(&ok));
            readable = ok;
        }
        if (!readable)
            continue;
        const QList<float> &v = record.values;
        // The record's values stay as written in the file; only the colour is scaled. An RGB field
        // of 255 becomes 1.0, CMYK divides all four numbers by 255, and HSV divides saturation and
        // value but passes the hue on as it is. RGB01 and Lab are used unscaled.
        switch (notation) {
        case RGB: record.color = PColor::fromRGB(v[0] / 255.0f, v[1] / 255.0f, v[2] / 255.0f); break;
        case RGB01: record.color = PColor::fromRGB(v[0], v[1], v[2]); break;
        case CMYK: record.color = PColor::fromCMYK(v[0] / 255.0f, v[1] / 255.0f, v[2] / 255.0f, v[3] / 255.0f); break;
        case HSV: record.color = PColor::fromHSV(v[0], v[1] / 255.0f, v[2] / 255.0f); break;
        default: record.color = PColor::fromLab(v[0], v[1], v[2]); break;
        }
        records.append(record);
    }
    return records;
}

bool PColorImportDialog::readSamples()
{
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly)) {
        PModalDialogs::message(QMessageBox::Warning, this, tr("Import"), tr("Could not open %1 for import.").arg(m_path));
        return false;
    }
    for (int i = 0; i < sampleCount && !file.atEnd(); ++i) {
        const QString line = cleanLine(file.readLine());
        if (!line.isEmpty())
            m_samples.append(line);
    }
    if (m_samples.isEmpty()) {
        PModalDialogs::message(QMessageBox::Warning, this, tr("Import"), tr("Import file %1 is empty.").arg(m_path));
        return false;
    }
    return true;
}

void PColorImportDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Samples already present mean the dialog was shown before, so showing it again keeps the
    // user's choice of separator and notation.
    if (!m_samples.isEmpty())
        return;
    if (!readSamples()) {
        // Closed from the event loop: the dialog may be shown by exec(), whose loop must run.
        QMetaObject::invokeMethod(this, &QDialog::reject, Qt::QueuedConnection);
        return;
    }
    const QString &first = m_samples.first();
    // Splitting gives one part more than there are separators, so a character that does not occur
    // counts 1.
    const int commas = int(first.split(QLatin1Char(',')).size());
    const int semicolons = int(first.split(QLatin1Char(';')).size());
    const int tabs = int(first.split(QLatin1Char('\t')).size());
    // Another separator must beat both rivals outright; on a tie comma stays. "Red;255;0;0" gives
    // 1 comma part, 4 semicolon parts and 1 tab part, so semicolon is chosen with 4 fields.
    int chosen = Comma, fields = commas;
    if (semicolons > commas && semicolons > tabs) {
        chosen = Semicolon;
        fields = semicolons;
    } else if (tabs > commas && tabs > semicolons) {
        chosen = Tab;
        fields = tabs;
    }
    m_separators->button(chosen)->setChecked(true);
    // Two fields suggest HEX, five or more CMYK, anything else RGB. RGB01, HSV and Lab are not
    // guessed, since they have as many fields as RGB; the user has to pick them.
    m_notations->button(fields == 2 ? HEX : fields >= 5 ? CMYK : RGB)->setChecked(true);
    fillPreview();
}

void PColorImportDialog::buttonClicked(int)
{
    fillPreview();
}

void PColorImportDialog::fillPreview()
{
    m_preview->clear();
    // One row per sample, though records fill the table from the top: samples that could not be
    // parsed show up as empty rows at the bottom.
    m_preview->setRowCount(int(m_samples.size()));
    const int notation = m_notations->checkedId();
    const QList<PColorImportRecord> records = parseLines(m_samples, notation, separator());
    // Swatch and name take two columns; the rest is one colour text for HEX, four numbers for CMYK
    // or three for the others.
    m_preview->setColumnCount(notation == HEX ? 3 : notation == CMYK ? 6 : 5);
    for (int row = 0; row < records.size(); ++row) {
        const PColorImportRecord &record = records[row];
        QPixmap swatch(32, 32);
        swatch.fill(record.color.toQColor());
        m_preview->setItem(row, 0, new QTableWidgetItem(QIcon(swatch), QString()));
        m_preview->setItem(row, 1, new QTableWidgetItem(record.name));
        if (notation == HEX) {
            m_preview->setItem(row, 2, new QTableWidgetItem(record.color.toQColor().name()));
            continue;
        }
        for (int i = 0; i < record.values.size(); ++i)
            m_preview->setItem(row, 2 + i, new QTableWidgetItem(QStringLiteral("%1").arg(record.values[i], 0, 'g', 6)));
    }
}

QList<PColorImportRecord> PColorImportDialog::importedColors() const
{
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines;
    while (!file.atEnd()) {
        const QString line = cleanLine(file.readLine());
        if (!line.isEmpty())
            lines.append(line);
    }
    return parseLines(lines, m_notations->checkedId(), separator());
}
