// Copies files into a library folder under a progress dialog, asking on each conflict with an
// existing file whether to overwrite it, skip the file or give it another name. The image
// library imports through it; the copy starts once the dialog is shown and it closes itself.
#pragma once

#include <QList>
#include <QPair>
#include <QProgressDialog>
#include <QString>
#include <QStringList>

class PFileCopyProgress : public QProgressDialog
{
    Q_OBJECT
public:
    PFileCopyProgress(const QList<QPair<QString, QString>> &copies, QWidget *parent);

    // The sources of the last run that could not be copied (the warning box lists them).
    QStringList failedFiles() const { return failed; }

    static constexpr int chunkSize = 65536;

public slots:
    void start();

protected:
    void showEvent(QShowEvent *event) override;
    bool event(QEvent *event) override;

private:
    // Refused: the user was told already (the Overwrite box).
    enum Outcome { Copied, Failed, Refused, Cancelled };
    Outcome copy(const QString &source, const QString &destination, bool replacing, int index, int count);
    void centreOverParent();

    QList<QPair<QString, QString>> copies;
    QStringList failed;
};
