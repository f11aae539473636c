// Line edits for a file name and for a folder path. Their validators refuse the characters
// that cannot stand in them, so such characters can be neither typed nor pasted; the folder
// edit completes paths from the file system.
#pragma once

#include <QLineEdit>
#include <QValidator>

// A plain file name: no folder separators, no wildcards, nothing the shells or other
// systems' file names choke on.
class FileValidator : public QValidator
{
    Q_OBJECT
public:
    using QValidator::QValidator;
    State validate(QString &text, int &pos) const override;
};

// A folder path: "/" separates the folders; wildcards, quotes, pipes, angle brackets and
// colons are refused.
class DirValidator : public QValidator
{
    Q_OBJECT
public:
    using QValidator::QValidator;
    State validate(QString &text, int &pos) const override;
};

class PFileEdit : public QLineEdit
{
    Q_OBJECT
public:
    PFileEdit() : PFileEdit(QString()) {}
    explicit PFileEdit(const QString &text);
};

class PDirEdit : public QLineEdit
{
    Q_OBJECT
public:
    PDirEdit() : PDirEdit(QString()) {}
    explicit PDirEdit(const QString &text);

public slots:
    // Choosing a completion counts as finishing the edit.
    void completerActivated(const QString &text);
};
