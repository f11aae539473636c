// The one way the program asks the user something modally: message boxes, file and folder
// dialogs, input dialogs and other modal dialogs all go through here. Tests install a
// script that answers instead of the user, so nothing waits for a click; where no display
// exists, messages go to standard error and the log and questions take their default.
#pragma once

#include <QMessageBox>
#include <QString>
#include <QStringList>

#include <functional>

class QAction;
class QDialog;
class QMenu;
class QPoint;
class QWidget;

class PModalDialogs
{
public:
    enum Kind { Message, OpenFile, SaveFile, Directory, Text, Integer, Item, Dialog, Menu, OpenFiles };

    // What would be shown.
    struct Request
    {
        Kind kind = Message;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QString title;
        QString text;                 // message, label or caption
        QString value;                // start folder, preset text or item
        QStringList choices;          // items of an item dialog; filter of a file dialog
        QMessageBox::StandardButtons buttons = QMessageBox::Ok;
        QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
        QDialog *dialog = nullptr;    // Dialog
        QMenu *menu = nullptr;        // Menu: its title is the title, its action texts the choices
    };

    // What the user would have answered.
    struct Answer
    {
        QMessageBox::StandardButton button = QMessageBox::Ok;
        bool accepted = true;         // false: the user cancelled
        QString text;                 // file, folder, text or item chosen; a button's text
        int number = 0;               // Integer, the result of a Dialog, the index of a Menu's action
        bool execute = false;         // Dialog: run the dialog itself after all
        QStringList files;            // OpenFiles: the files chosen
    };

    using Script = std::function<Answer(const Request &)>;

    // An empty script brings the real dialogs back.
    static void setScript(Script script);
    static bool scripted();
    // True when boxes can be shown: a widget application on a platform with a screen.
    static bool displayAvailable();
    // Nobody is there to answer: set by the windowless render when it has no display.
    static void setUnattended(bool on);
    static bool unattended();
    // A filter as Qt's file dialogs read it: their patterns are separated by blanks, so the
    // program's "*.hdr;*.exr" lists become "*.hdr *.exr"; ";;" still separates filters.
    static QString nameFilter(const QString &filter);
    // The extension a save dialog gives a name typed without one: the first "*.ext" of the
    // filter (empty for "*" alone), as the platforms' own save dialogs do.
    static QString defaultSuffix(const QString &filter);

    static QMessageBox::StandardButton message(QMessageBox::Icon icon, QWidget *parent, const QString &title,
                                               const QString &text,
                                               QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                               QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
    // A box built by the caller (own button texts); the clicked standard button.
    static QMessageBox::StandardButton exec(QMessageBox &box);
    // Any other modal dialog; its result code.
    static int exec(QDialog &dialog);
    // A popup menu at a global position; the chosen action, null when none was chosen.
    static QAction *exec(QMenu &menu, const QPoint &globalPosition);

    static QString getOpenFileName(QWidget *parent, const QString &caption, const QString &folder = {},
                                   const QString &filter = {});
    static QStringList getOpenFileNames(QWidget *parent, const QString &caption, const QString &folder = {},
                                        const QString &filter = {});
    // addSuffix: a name typed without an extension gets the chosen filter's; off for a caller
    // that names such a file itself.
    static QString getSaveFileName(QWidget *parent, const QString &caption, const QString &folder = {},
                                   const QString &filter = {}, bool addSuffix = true);
    static QString getExistingDirectory(QWidget *parent, const QString &caption, const QString &folder = {});
    // masked: the text is shown as a password field shows it.
    static QString getText(QWidget *parent, const QString &title, const QString &label,
                           const QString &text = {}, bool *ok = nullptr, bool masked = false);
    static int getInt(QWidget *parent, const QString &title, const QString &label, int value, int minimum,
                      int maximum, bool *ok = nullptr);
    static QString getItem(QWidget *parent, const QString &title, const QString &label,
                           const QStringList &items, int current = 0, bool *ok = nullptr);

    // A message that nobody can see: standard error and the log (level as LogEntry's).
    static void report(const QString &text, int level);

private:
    static Script &script();
    // The scripted answer of a file dialog of this kind.
    static Answer askFile(Kind kind, const QString &caption, const QString &folder, const QString &filter);
    static bool &unattendedFlag();
};
