// Modal questions to the user (see the header).
#include "PModalDialogs.h"

#include "LogEntry.h"
#include "PLogContext.h"

#include <QAbstractButton>
#include <QPushButton>
#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QGuiApplication>
#include <QInputDialog>
#include <QMenu>
#include <QRegularExpression>

#include <algorithm>
#include <cstdio>

namespace {
// Question boxes and boxes without an icon count as Information.
int levelOf(QMessageBox::Icon icon)
{
    switch (icon) {
    case QMessageBox::Critical: return LogEntry::Critical;
    case QMessageBox::Warning: return LogEntry::Warning;
    default: return LogEntry::Information;
    }
}

// The answer of a box nobody can click: its default, else its first button.
QMessageBox::StandardButton unattendedButton(QMessageBox::StandardButtons buttons,
                                             QMessageBox::StandardButton defaultButton)
{
    if (defaultButton != QMessageBox::NoButton)
        return defaultButton;
    // Walks the flags from the lowest bit up, so first means the smallest flag value and not the
    // place on screen. For Yes and No without a default the answer is Yes, whose bit is lower. An
    // empty set gives NoButton.
    for (unsigned bit = QMessageBox::FirstButton; bit <= QMessageBox::LastButton; bit <<= 1) {
        if (buttons & bit)
            return QMessageBox::StandardButton(bit);
    }
    return QMessageBox::NoButton;
}

// Includes buttons added with a text of their own, which standardButtons does not describe, so a
// script can see and name them.
QStringList buttonList(const QMessageBox &box)
{
    QStringList texts;
    for (QAbstractButton *button : box.buttons())
        texts << button->text();
    return texts;
}
} // namespace

// Holds the one script that all dialog functions share. It is returned by reference so that
// setScript can replace it in place.
PModalDialogs::Script &PModalDialogs::script()
{
    static Script current;
    return current;
}

void PModalDialogs::setScript(Script s)
{
    script() = std::move(s);
}

// A script that converts to false counts as none, so setting an empty one brings the real dialogs
// back.
bool PModalDialogs::scripted()
{
    return bool(script());
}

bool &PModalDialogs::unattendedFlag()
{
    static bool flag = false;
    return flag;
}

void PModalDialogs::setUnattended(bool on)
{
    unattendedFlag() = on;
}

bool PModalDialogs::unattended()
{
    return unattendedFlag();
}

// False without a QApplication, which widgets need, and also on the two platform plugins that draw
// nothing a user could see.
bool PModalDialogs::displayAvailable()
{
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return false;
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

// Takes one of two routes, so that a text is not logged twice: through Qt's messages while the log
// forwards them, otherwise straight to stderr and the log file. Levels above Critical also go out
// through qCritical, because qFatal would end the process.
void PModalDialogs::report(const QString &text, int level)
{
    const QByteArray bytes = text.toLocal8Bit();
    if (logForwardingEnabled.load(std::memory_order_acquire)) {
        // The log's message handler prints it and keeps it.
        if (level >= LogEntry::Critical)
            qCritical().noquote() << text;
        else if (level == LogEntry::Warning)
            qWarning().noquote() << text;
        else
            qInfo().noquote() << text;
        return;
    }
    // The line break is added only when the text does not already end with one.
    std::fprintf(stderr, "%s%s", bytes.constData(), bytes.endsWith('\n') ? "" : "\n");
    std::fflush(stderr);
    PLogContext::appendToFile(text, level);
}

// Asks in a fixed order: a script answers first, then unattended mode reports the text and picks a
// button, and only then does a box appear. With both modes on, the script wins and nothing is
// reported.
QMessageBox::StandardButton PModalDialogs::message(QMessageBox::Icon icon, QWidget *parent, const QString &title,
                                                   const QString &text, QMessageBox::StandardButtons buttons,
                                                   QMessageBox::StandardButton defaultButton)
{
    if (scripted()) {
        Request request;
        request.kind = Message;
        request.icon = icon;
        request.title = title;
        request.text = text;
        request.buttons = buttons;
        request.defaultButton = defaultButton;
        return script()(request).button;
    }
    if (unattended()) {
        report(title + QStringLiteral(": ") + text, levelOf(icon));
        return unattendedButton(buttons, defaultButton);
    }
    QMessageBox box(icon, title, text, buttons, parent);
    if (defaultButton != QMessageBox::NoButton)
        box.setDefaultButton(defaultButton);
    // The box holds only standard buttons, so the result of exec can be cast to one.
    return QMessageBox::StandardButton(box.exec());
}

// Same order as message, for a box the caller has built. The script also gets the button texts,
// since such a box may hold buttons that have no standard value.
QMessageBox::StandardButton PModalDialogs::exec(QMessageBox &box)
{
    if (scripted()) {
        Request request;
        request.kind = Message;
        request.icon = box.icon();
        request.title = box.windowTitle();
        request.text = box.text();
        request.buttons = box.standardButtons();
        request.choices = buttonList(box);
        request.defaultButton = box.defaultButton() ? box.standardButton(box.defaultButton()) : QMessageBox::NoButton;
        // The text is compared exactly, including any ampersand that marks a shortcut key. Without
        // a match the answer's button value counts.
        const Answer answer = script()(request);
        // A script may name the button by its own text.
        for (QAbstractButton *button : box.buttons()) {
            if (!answer.text.isEmpty() && button->text() == answer.text)
                return box.standardButton(button);
        }
        return answer.button;
    }
    if (unattended()) {
        report(box.windowTitle() + QStringLiteral(": ") + box.text(), levelOf(box.icon()));
        return unattendedButton(box.standardButtons(),
                                box.defaultButton() ? box.standardButton(box.defaultButton())
                                                    : QMessageBox::NoButton);
    }
    box.exec();
    // The clicked button is asked for because exec gives no standard value for a custom button.
    // For those standardButton returns NoButton.
    return box.clickedButton() ? box.standardButton(box.clickedButton()) : QMessageBox::NoButton;
}

// The script receives the dialog itself and can work on it directly. It then either supplies the
// result in number or sets execute to have the dialog run as usual.
int PModalDialogs::exec(QDialog &dialog)
{
    if (scripted()) {
        Request request;
        request.kind = Dialog;
        request.title = dialog.windowTitle();
        request.dialog = &dialog;
        const Answer answer = script()(request);
        if (!answer.execute)
            return answer.number;
    }
    return dialog.exec();
}

QAction *PModalDialogs::exec(QMenu &menu, const QPoint &globalPosition)
{
    if (scripted()) {
        Request request;
        request.kind = Menu;
        request.title = menu.title();
        request.menu = &menu;
        // Separators are listed too, which keeps the positions in choices equal to those in
        // menu.actions().
        for (const QAction *action : menu.actions())
            request.choices << action->text();
        const Answer answer = script()(request);
        // The answer's number is a position in the menu: 1 picks the second action. A refused
        // answer or a number out of range gives null, just like a menu the user dismissed.
        if (!answer.execute) {
            const QList<QAction *> actions = menu.actions();
            return answer.accepted && answer.number >= 0 && answer.number < actions.size() ? actions.at(answer.number)
                                                                                           : nullptr;
        }
    } else if (unattended() || !displayAvailable()) {
        // Nobody could choose here, so the menu counts as dismissed and exec does not wait for a
        // click.
        return nullptr;
    }
    return menu.exec(globalPosition);
}

QString PModalDialogs::nameFilter(const QString &filter)
{
    QStringList filters = filter.split(QStringLiteral(";;"));
    for (QString &one : filters)
        one = one.split(QLatin1Char(';'), Qt::SkipEmptyParts).join(QLatin1Char(' '));
    return filters.join(QStringLiteral(";;"));
}

// Returns the first plain extension in the filter, so "Log file (*.txt)" gives "txt". "All files
// (*.*)" has no letter, digit or underscore after the dot and gives an empty string.
QString PModalDialogs::defaultSuffix(const QString &filter)
{
    static const QRegularExpression extension(QStringLiteral("\\*\\.([A-Za-z0-9_]+)"));
    const QRegularExpressionMatch found = extension.match(filter);
    return found.hasMatch() ? found.captured(1) : QString();
}

// Calls the script without checking it, so callers test scripted() first. The filter is passed on
// as the caller wrote it, before nameFilter changes it.
PModalDialogs::Answer PModalDialogs::askFile(Kind kind, const QString &caption, const QString &folder,
                                             const QString &filter)
{
    Request request;
    request.kind = kind;
    request.title = request.text = caption;
    request.value = folder;
    request.choices = QStringList{filter};
    return script()(request);
}

// An empty string means no file, whether the script refused, nobody is there to ask or the user
// cancelled.
QString PModalDialogs::getOpenFileName(QWidget *parent, const QString &caption, const QString &folder,
                                       const QString &filter)
{
    if (scripted()) {
        const Answer answer = askFile(OpenFile, caption, folder, filter);
        return answer.accepted ? answer.text : QString();
    }
    if (unattended())
        return {};
    return QFileDialog::getOpenFileName(parent, caption, folder, nameFilter(filter));
}

// Here a script answers in files and not in text, which serves the questions with a single path.
QStringList PModalDialogs::getOpenFileNames(QWidget *parent, const QString &caption, const QString &folder,
                                           const QString &filter)
{
    if (scripted()) {
        const Answer answer = askFile(OpenFiles, caption, folder, filter);
        return answer.accepted ? answer.files : QStringList();
    }
    if (unattended())
        return {};
    return QFileDialog::getOpenFileNames(parent, caption, folder, nameFilter(filter));
}

QString PModalDialogs::getSaveFileName(QWidget *parent, const QString &caption, const QString &folder,
                                       const QString &filter, bool addSuffix)
{
    // A scripted name is returned as it is; the suffix is added only by the real dialog below.
    if (scripted()) {
        const Answer answer = askFile(SaveFile, caption, folder, filter);
        return answer.accepted ? answer.text : QString();
    }
    if (unattended())
        return {};
    // Without the filter's extension a scene saved as "walk" would not be listed by the
    // open dialog's "*.bip" afterwards.
    QFileDialog dialog(parent, caption, folder, nameFilter(filter));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    if (addSuffix) {
        // Applies to names typed without an extension. The suffix follows the chosen filter, so it
        // is set once for the initial one and again at each change; otherwise a switch from
        // "*.txt" to another type would still add "txt".
        dialog.setDefaultSuffix(defaultSuffix(dialog.selectedNameFilter()));
        QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog,
                         [&dialog](const QString &chosen) { dialog.setDefaultSuffix(defaultSuffix(chosen)); });
    }
    if (dialog.exec() != QDialog::Accepted)
        return {};
    // value(0) gives an empty string for an empty list, where an index would be out of range.
    return dialog.selectedFiles().value(0);
}

QString PModalDialogs::getExistingDirectory(QWidget *parent, const QString &caption, const QString &folder)
{
    if (scripted()) {
        Request request;
        request.kind = Directory;
        request.title = request.text = caption;
        request.value = folder;
        const Answer answer = script()(request);
        return answer.accepted ? answer.text : QString();
    }
    if (unattended())
        return {};
    return QFileDialog::getExistingDirectory(parent, caption, folder);
}

// Cancelling and accepting an empty text both return an empty string, so a caller that must tell
// them apart has to pass ok. It may be null, hence the checks before each write.
QString PModalDialogs::getText(QWidget *parent, const QString &title, const QString &label, const QString &text,
                               bool *ok, bool masked)
{
    if (scripted()) {
        Request request;
        request.kind = Text;
        request.title = title;
        request.text = label;
        request.value = text;
        const Answer answer = script()(request);
        if (ok)
            *ok = answer.accepted;
        return answer.accepted ? answer.text : QString();
    }
    if (unattended()) {
        if (ok)
            *ok = false;
        return {};
    }
    return QInputDialog::getText(parent, title, label, masked ? QLineEdit::Password : QLineEdit::Normal, text, ok);
}

int PModalDialogs::getInt(QWidget *parent, const QString &title, const QString &label, int value, int minimum,
                          int maximum, bool *ok)
{
    if (scripted()) {
        Request request;
        request.kind = Integer;
        request.title = title;
        request.text = label;
        request.value = QString::number(value);
        const Answer answer = script()(request);
        if (ok)
            *ok = answer.accepted;
        // Keeps a scripted number within the limits the real dialog would enforce: 500 with a
        // range of 1 to 100 becomes 100. minimum must not exceed maximum, as std::clamp requires.
        // A refusal returns the starting value unchanged.
        return answer.accepted ? std::clamp(answer.number, minimum, maximum) : value;
    }
    // The caller gets its own value back and learns only from ok that nobody confirmed it.
    if (unattended()) {
        if (ok)
            *ok = false;
        return value;
    }
    return QInputDialog::getInt(parent, title, label, value, minimum, maximum, 1, ok);
}

QString PModalDialogs::getItem(QWidget *parent, const QString &title, const QString &label,
                               const QStringList &items, int current, bool *ok)
{
    if (scripted()) {
        Request request;
        request.kind = Item;
        request.title = title;
        request.text = label;
        request.choices = items;
        // value returns an empty string when current is not a valid position, such as -1 for no
        // preselection.
        request.value = items.value(current);
        const Answer answer = script()(request);
        if (ok)
            *ok = answer.accepted;
        // The script's text is not compared with items, so it has to name an existing one itself.
        // In the real dialog the false argument makes the list not editable, which limits the user
        // to the items.
        return answer.accepted ? answer.text : QString();
    }
    if (unattended()) {
        if (ok)
            *ok = false;
        return {};
    }
    return QInputDialog::getItem(parent, title, label, items, current, false, ok);
}
