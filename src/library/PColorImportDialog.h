// Colours from a text file of separated fields, one named colour per line: the user picks the
// separator and the colour notation while a preview shows the first lines as they would be
// read. The colour library page opens it for ".csv" files and adds what it returns.
#pragma once

#include "widgets/PColor.h"

#include <QDialog>
#include <QList>
#include <QStringList>

class QButtonGroup;
class QTableWidget;

struct PColorImportRecord
{
    QString name;
    int notation = 0;
    QList<float> values;
    PColor color;
};

class PColorImportDialog : public QDialog
{
    Q_OBJECT
public:
    enum Separator { Comma = 0, Semicolon = 1, Tab = 2 };
    enum Notation { RGB = 0, RGB01 = 1, HEX = 2, CMYK = 3, HSV = 4, Lab = 5 };

    PColorImportDialog(const QString &path, QWidget *parent = nullptr);

    static QList<PColorImportRecord> parseLines(const QStringList &lines, int notation, QChar separator);
    // Every line of the file with the separator and notation chosen now; empty when the file
    // cannot be read.
    QList<PColorImportRecord> importedColors() const;

    // A line as the parser sees it: blanks trimmed and runs of them made one, tabs kept.
    static QString cleanLine(const QByteArray &line);

    QButtonGroup *separators() const { return m_separators; }
    QButtonGroup *notations() const { return m_notations; }
    QTableWidget *preview() const { return m_preview; }
    QStringList sampleLines() const { return m_samples; }

protected:
    void showEvent(QShowEvent *event) override;

private slots:
    void buttonClicked(int id);

private:
    QChar separator() const;
    void fillPreview();
    bool readSamples();

    QString m_path;
    QStringList m_samples;
    QButtonGroup *m_separators;
    QButtonGroup *m_notations;
    QTableWidget *m_preview;
};
