/*
 * Both validators search the whole text for refused characters and answer Invalid, never
 * Intermediate, which makes the line edit reject the input at once. Empty text passes, so callers
 * must handle an empty name themselves.
 */
#include "PPathEdits.h"

#include <QCompleter>
#include <QFileSystemModel>

namespace {
bool containsAny(const QString &text, QLatin1String refused)
{
    for (QChar c : refused)
        if (text.contains(c))
            return true;
    return false;
}
} // namespace

QValidator::State FileValidator::validate(QString &text, int &) const
{
    return containsAny(text, QLatin1String("/\\?*\"|:<>")) ? Invalid : Acceptable;
}

QValidator::State DirValidator::validate(QString &text, int &) const
{
    // Unlike a file name, a folder path may hold both kinds of slash.
    return containsAny(text, QLatin1String("?*\"|<>:")) ? Invalid : Acceptable;
}

PFileEdit::PFileEdit(const QString &text) : QLineEdit(nullptr)
{
    setValidator(new FileValidator(this));
    setText(text);
}

PDirEdit::PDirEdit(const QString &text) : QLineEdit(nullptr)
{
    setValidator(new DirValidator(this));
    auto *folders = new QFileSystemModel(this);
    // Leaves plain files out, so completion offers only folders and drives.
    folders->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
    // QFileSystemModel reads nothing until a root path is set.
    folders->setRootPath(QString());
    auto *completer = new QCompleter(folders, this);
    setCompleter(completer);
    setText(text);
    connect(completer, qOverload<const QString &>(&QCompleter::activated), this, &PDirEdit::completerActivated);
}

void PDirEdit::completerActivated(const QString &)
{
    // Picking from the popup thus reaches the listeners of editingFinished without Enter or a loss
    // of focus.
    emit editingFinished();
}
