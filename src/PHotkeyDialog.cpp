/*
 * Builds a tool window that lists the program's keyboard and mouse shortcuts in titled sections.
 * The constructor walks a fixed table once: a title row opens a new two-column grid through
 * addSection(), and the rows after it are added to that grid by addRow(), with the key text put
 * together from prefix, modifiers and key. The finished list goes into a scroll area, and the
 * window is sized to it, shown and moved to the top right of the screen's free area.
 */
#include "PHotkeyDialog.h"

#include <QGridLayout>
#include <QGuiApplication>
#include <QKeySequence>
#include <QLabel>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {
// One line per row; a line with a title opens the next section. In the key column the
// prefix comes first, then the modifier texts ('S' Shift, 'C' Ctrl, in this order), then
// the key literal.
struct Row
{
    // Set only in title rows, where the constructor reads no other field.
    const char *section;
    // Source text, like the other texts here; it is translated when the window is built, not when
    // the table is.
    const char *description;
    // Text that has to stand before the modifiers, such as "Alt + "; an empty string when there is
    // none.
    const char *prefix;
    // Must not be null in a shortcut row, as the constructor reads it up to its terminating zero.
    // An empty string means no modifier.
    const char *modifiers;
    // May spell out a modifier itself, as "Alt + P" does; such text is translated as one piece and
    // does not take the platform's form.
    const char *key;
};

// Display order is table order, and a shortcut belongs to the last title above it, so the first
// row must be a title. The macro only marks the texts for translation; its context has to be the
// class name, under which tr() looks them up. The table describes the shortcuts and binds none of
// them, so a changed key has to be changed here as well.
const Row rows[] = {
    {QT_TRANSLATE_NOOP("PHotkeyDialog", "Camera"), nullptr, nullptr, nullptr, nullptr},
    {nullptr, QT_TRANSLATE_NOOP("PHotkeyDialog", "Tumble"), "", "", QT_TRANSLATE_NOOP("PHotkeyDialog", "LMB Drag")},
    {nullptr, QT_TRANSLATE_NOOP("PHotkeyDialog", "Pan"), "", "", QT_TRANSLATE_NOOP("PHotkeyDialog", "MMB Drag")},
    {nullptr, QT_TRANSLATE_NOOP("PHotkeyDialog", "Dolly"), "", "", QT_TRANSLATE_NOOP("PHotkeyDialog", "Scroll Mouse Wheel")},
    {nullptr, QT_TRANSLATE_NOOP("PHotkeyDialog", "Focal Length Zoom"), "", "", QT_TRANSLATE_NOOP("PHotkeyDialog", "Alt + Mouse Wheel")},
    {nullptr, QT_TRANSLATE_NOOP("PHotkeyDialog", "Perspective"), "", "S", QT_TRANSLATE_NOOP("PHotkeyDialog", "Alt + RMB Drag")},
    {nullptr, QT_TRANSLATE_NOOP("PHotkeyDialog", "Pick Pivot Point"), QT_TRANSLATE_NOOP("PHotkeyDialog", "Alt + "), "C", QT_TRANSLATE_NOOP("PHotkeyDialog", "RMB")},
    {nullptr, QT_TRANSLATE_NOOP("PHotkeyDialog", "Tilt"), QT_TRANSLATE_NOOP("PHotkeyDialog", "Alt + "), "C", QT_TRANSLATE_NOOP("PHotkeyDialog", "Mouse Wheel")},
    {nullptr, QT_TRANSLATE_NOOP("PHotkeyDialog", "Next Camera"), "", "S", QT_TRANSLATE_NOOP("PHotkeyDialog", "N")},
    {QT_TRANSLATE_NOOP("PHotkeyDialog", "Environment"), nullptr, nullptr, nullptr, nullptr},
    {nullptr, QT_TRANSLATE_NOOP("PHotkeyDialog", "Brightness Large Change"), "", "", QT_TRANSLATE_NOOP("PHotkeyDialog", "Up/Down Arrows")},
    {nullptr, QT_TRANSLATE_NOOP("PHotkeyDialog", "Brightness Small Change"), "", "", QT_TRANSLATE_NOOP("PHotkeyDialog", "Left/Right Arrows")},
    {nullptr, QT_TRANSLATE_NOOP("PHotkeyDialog", "Rotate Environment"), "", "C", QT_TRANSLATE_NOOP("PHotkeyDialog", "LMB Drag")},
    {nullptr, QT_TRANSLATE_NOOP("PHotkeyDialog", "Reset Environment Position"), "", "C", QT_TRANSLATE_NOOP("PHotkeyDialog", "R")},
    {nullptr, QT_TRANSLATE_NOOP("PHotkeyDialog", "Background Mode: Environment"), "", "", QT_TRANSLATE_NOOP("PHotkeyDialog", "E")},
    {nullptr, QT_TRANSLATE_NOOP("PHotkeyDialog", "Background Mode: Color"), "", "", QT_TRANSLATE_NOOP("PHotkeyDialog", "C")},
    {nullptr, QT_TRANSLATE_NOOP("PHotkeyDialog", "Background Mode: Backplate Image"), "", "", QT_TRANSLATE_NOOP("PHotkeyDialog", "B")},
    {nullptr, QT_TRANSLATE_NOOP("PHotkeyDialog", "Flatten Ground"), "", "", QT_TRANSLATE_NOOP("PHotkeyDialog", "G")},
    {nullptr, QT_TRANSLATE_NOOP("PHotkeyDialog", "Show Light Sources"), "", "", QT_TRANSLATE_NOOP("PHotkeyDialog", "L")},
    {QT_TRANSLATE_NOOP("PHotkeyDialog", "File"), nullptr, nullptr, nullptr, nullptr},
    {nullptr, QT_TRANSLATE_NOOP("PHotkeyDialog", "New Project"), "", "C", QT_TRANSLATE_NOOP("PHotkeyDialog", "N")},
    {nullptr, QT_TRANSLATE_NOOP("PHotkeyDialog", "Save Project"), "", "C", QT_TRANSLATE_NOOP("PHotkeyDialog", "S")},
    {nullptr, QT_TRANSLATE_NOOP("PHotkeyDialog", "Save Project As"), "", "C", QT_TRANSLATE_NOOP("PHotkeyDialog", "Alt + S")},
    {nullptr, QT_TRANSLATE_NOOP("PHotkeyDialog", "Open Project"), "", "C", QT_TRANSLATE_NOOP("PHotkeyDialog", "O")},
    {nullptr, QT_TRANSLATE_NOOP("PHotkeyDialog", "Quit Application"), "", "C", QT_TRANSLATE_NOOP("PHotkeyDialog", "Q")},
    {QT_TRANSLATE_NOOP("PHotkeyDialog", "General"), nullptr, nullptr, nullptr, nullptr},
    {nullptr, QT_TRANSLATE_NOOP("PHotkeyDialog", "Undo"), "", "C", QT_TRANSLATE_NOOP("PHotkeyDialog", "Z")},
    {nullptr, QT_TRANSLATE_NOOP("PHotkeyDialog", "Import Model"), "", "C", QT_TRANSLATE_NOOP("PHotkeyDialog", "I")},
    {nullptr, QT_TRANSLATE_NOOP("PHotkeyDialog", "Open Environment"), "", "C", QT_TRANSLATE_NOOP("PHotkeyDialog", "E")},
    {nullptr, QT_TRANSLATE_NOOP("PHotkeyDialog", "Open Backplate"), "", "C", QT_TRANSLATE_NOOP("PHotkeyDialog", "B")},
    {nullptr, QT_TRANSLATE_NOOP("PHotkeyDialog", "Screenshot"), "", "", QT_TRANSLATE_NOOP("PHotkeyDialog", "P")},
    {nullptr, QT_TRANSLATE_NOOP("PHotkeyDialog", "Render"), "", "C", QT_TRANSLATE_NOOP("PHotkeyDialog", "P")},
    {QT_TRANSLATE_NOOP("PHotkeyDialog", "Interface"), nullptr, nullptr, nullptr, nullptr},
    {nullptr, QT_TRANSLATE_NOOP("PHotkeyDialog", "Toggle Project Menu"), "", "", QT_TRANSLATE_NOOP("PHotkeyDialog", "Spacebar")},
    {nullptr, QT_TRANSLATE_NOOP("PHotkeyDialog", "Toggle Library"), "", "", QT_TRANSLATE_NOOP("PHotkeyDialog", "M")},
    {nullptr, QT_TRANSLATE_NOOP("PHotkeyDialog", "Toggle Toolbar"), "", "", QT_TRANSLATE_NOOP("PHotkeyDialog", "T")},
    {nullptr, QT_TRANSLATE_NOOP("PHotkeyDialog", "PrismelVR"), "", "", QT_TRANSLATE_NOOP("PHotkeyDialog", "V")},
    {nullptr, QT_TRANSLATE_NOOP("PHotkeyDialog", "Toggle Hotkey List"), "", "", QT_TRANSLATE_NOOP("PHotkeyDialog", "K")},
    {nullptr, QT_TRANSLATE_NOOP("PHotkeyDialog", "Toggle Heads-Up Display"), "", "", QT_TRANSLATE_NOOP("PHotkeyDialog", "H")},
    {nullptr, QT_TRANSLATE_NOOP("PHotkeyDialog", "Toggle Full Screen"), "", "", QT_TRANSLATE_NOOP("PHotkeyDialog", "F")},
    {nullptr, QT_TRANSLATE_NOOP("PHotkeyDialog", "Toggle Presentation Mode"), "", "S", QT_TRANSLATE_NOOP("PHotkeyDialog", "F")},
    {nullptr, QT_TRANSLATE_NOOP("PHotkeyDialog", "Show Next Model Set"), "", "S", QT_TRANSLATE_NOOP("PHotkeyDialog", "M")},
    {nullptr, QT_TRANSLATE_NOOP("PHotkeyDialog", "Marque Select"), "", "S", QT_TRANSLATE_NOOP("PHotkeyDialog", "LMB Drag")},
    {QT_TRANSLATE_NOOP("PHotkeyDialog", "Materials"), nullptr, nullptr, nullptr, nullptr},
    {nullptr, QT_TRANSLATE_NOOP("PHotkeyDialog", "Edit Material"), "", "", QT_TRANSLATE_NOOP("PHotkeyDialog", "Double Click LMB")},
    {nullptr, QT_TRANSLATE_NOOP("PHotkeyDialog", "Select Material"), "", "S", QT_TRANSLATE_NOOP("PHotkeyDialog", "LMB")},
    {nullptr, QT_TRANSLATE_NOOP("PHotkeyDialog", "Apply Selected Material"), "", "S", QT_TRANSLATE_NOOP("PHotkeyDialog", "RMB")},
    {nullptr, QT_TRANSLATE_NOOP("PHotkeyDialog", "Apply Copy of Material"), "", "SC", QT_TRANSLATE_NOOP("PHotkeyDialog", "RMB")},
    {QT_TRANSLATE_NOOP("PHotkeyDialog", "Realtime"), nullptr, nullptr, nullptr, nullptr},
    {nullptr, QT_TRANSLATE_NOOP("PHotkeyDialog", "Performance Mode"), "", "", QT_TRANSLATE_NOOP("PHotkeyDialog", "Alt + P")},
    {nullptr, QT_TRANSLATE_NOOP("PHotkeyDialog", "Toggle Pause"), "", "S", QT_TRANSLATE_NOOP("PHotkeyDialog", "P")},
    {nullptr, QT_TRANSLATE_NOOP("PHotkeyDialog", "Toggle Self Shadows"), "", "", QT_TRANSLATE_NOOP("PHotkeyDialog", "S")},
    {nullptr, QT_TRANSLATE_NOOP("PHotkeyDialog", "Toggle Global Illumination"), "", "", QT_TRANSLATE_NOOP("PHotkeyDialog", "I")},
    {QT_TRANSLATE_NOOP("PHotkeyDialog", "Animation"), nullptr, nullptr, nullptr, nullptr},
    {nullptr, QT_TRANSLATE_NOOP("PHotkeyDialog", "Toggle Playback"), "", "S", QT_TRANSLATE_NOOP("PHotkeyDialog", "Spacebar")},
    {nullptr, QT_TRANSLATE_NOOP("PHotkeyDialog", "Toggle Timeline"), "", "", QT_TRANSLATE_NOOP("PHotkeyDialog", "A")},
};
} // namespace

// Shows and places the window itself, so creating the dialog is enough to bring it up.
PHotkeyDialog::PHotkeyDialog(QWidget *parent) : QDialog(parent, Qt::Tool)
{
    setWindowTitle(tr("Prismel Hotkeys"));
    // A sequence of a modifier alone gives the platform's own name for it, for instance "Ctrl+" on
    // Windows and the Command symbol on macOS. The space sets it off from what follows.
    ctrl = QKeySequence(Qt::CTRL).toString(QKeySequence::NativeText) + QLatin1Char(' ');
    shift = QKeySequence(Qt::SHIFT).toString(QKeySequence::NativeText) + QLatin1Char(' ');
    const QScreen *screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    // The available area leaves out task bars and docks; the fixed rectangle serves when no screen
    // is known.
    available = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    scroll = new QScrollArea(this);
    scroll->setAlignment(Qt::AlignHCenter);
    // With no sideways scrolling, the width set below has to hold the whole list.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scroll);

    // Made without a parent; setWidget() below hands it to the scroll area, which then owns it.
    auto *contents = new QWidget;
    auto *column = new QVBoxLayout(contents);
    column->setContentsMargins(0, 0, 0, 0);
    // Null until the first title row, which also tells the loop to leave out the gap above the
    // first section.
    QGridLayout *grid = nullptr;
    for (const Row &row : rows) {
        if (row.section) {
            if (grid)
                column->addSpacing(5);
            grid = addSection(column, tr(row.section));
            continue;
        }
        QString key = tr(row.prefix);
        // Any letter other than 'S' counts as Ctrl. With the Windows names, "SC" and the key "RMB"
        // become "Shift+ Ctrl+ RMB"; the prefix "Alt + " with "C" and "RMB" becomes "Alt + Ctrl+
        // RMB".
        for (const char *m = row.modifiers; *m; ++m)
            key += *m == 'S' ? shift : ctrl;
        addRow(grid, tr(row.description), key + tr(row.key));
    }
    column->addSpacing(5);
    scroll->setWidget(contents);
    // The scroll area does not stretch its widget unless told to, so the contents take their full
    // size here, and the height is read from it below.
    contents->adjustSize();

    const int margin = outer->contentsMargins().left();
    // Room for the vertical scroll bar is always added, so that it does not cover the key column
    // when it appears.
    setFixedWidth(scroll->sizeHint().width() + scroll->verticalScrollBar()->sizeHint().width() + 2 * margin);
    // Frame and margin count twice, for top and bottom: contents of 1400 with a frame of 1 and no
    // margin need 1402. If only 1040 are available the window gets 1040 and the rest is scrolled.
    const int height = contents->height() + 2 * (scroll->frameWidth() + margin);
    resize(width(), qMin(height, available.height()));

    // Shown before it is moved, because frameGeometry() includes the title bar and borders only
    // once the window is on screen. With the right edge at 1919 and a frame 300 wide, the window
    // starts at 1619.
    show();
    move(available.right() - frameGeometry().width(), available.top());
}

// The layout passed in must be a QVBoxLayout, since it is cast to one without a check.
QGridLayout *PHotkeyDialog::addSection(QLayout *into, const QString &title)
{
    auto *grid = new QGridLayout;
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setVerticalSpacing(3);
    auto *label = new QLabel(QStringLiteral("<b><span style=\"font-size: 10pt; color: #348ff8;\">") + title +
                             QStringLiteral("</span></b>"));
    // The title takes row 0 across both columns, so the shortcuts start at row 1.
    grid->addWidget(label, 0, 0, 1, 2, Qt::AlignHCenter);
    // Puts the grid under the column's widget, which thereby becomes the parent of the title label
    // too.
    static_cast<QVBoxLayout *>(into)->addLayout(grid);
    return grid;
}

// Needs a grid from addSection(). Descriptions are aligned right and keys left, so the two meet at
// the line between the columns.
void PHotkeyDialog::addRow(QGridLayout *grid, const QString &description, const QString &key)
{
    // The count is the index of the next free row: 1 when only the title is there, then 2, and so
    // on.
    const int row = grid->rowCount();
    const QString open = QStringLiteral("<span style=\"font-size: 8pt;\">");
    const QString close = QStringLiteral("</span>");
    grid->addWidget(new QLabel(open + description + close), row, 0, Qt::AlignRight);
    grid->addWidget(new QLabel(open + key + close), row, 1, Qt::AlignLeft);
}
