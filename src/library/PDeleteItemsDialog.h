// The confirmation before items are deleted: a question, the names of the items and Yes/No.
// The library pages and the timeline show it through PModalDialogs::exec and act on Accepted.
#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

class PDeleteItemsDialog : public QDialog
{
    Q_OBJECT
public:
    // The caller runs it modally: Yes accepts, No rejects.
    PDeleteItemsDialog(QWidget *parent, const QStringList &names, const QString &text);
};
