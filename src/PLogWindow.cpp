/*
 * Shows the log's history as rows in a list and lets the user copy or save them. Entries arrive in
 * two ways that meet in showEntry: singly through onEntry when the action bus announces them, or
 * all together through refill, which reads the history again. The rows are therefore a filtered
 * view that can be dropped and rebuilt, while the log context keeps the entries, the threshold and
 * the limit. The log is looked up through the guarded hub pointer at the time of use, because
 * either may be null. Bus connections made in the constructor have to be undone in the destructor.
 */
#include "PLogWindow.h"

#include "PContext.h"
#include "PLogContext.h"
#include "PModalDialogs.h"
#include "libs/utility/PReplaceFile.h"
#include "qt_helpers.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFile>

#include "libs/utility/PReplaceFile.h"
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QTextStream>
#include <QVBoxLayout>

namespace {
// The constructor reads this key and the destructor writes it, so a changed name drops the window
// position users have stored.
const char *geometryKey = "PLogWindow.geometry";

struct RowColours
{
    QColor background;
    QColor text;
};

// Levels without a case here, Information among them, get black text on white. The legend text
// names the yellow, red and black used here, so a change of colour needs one there too.
RowColours coloursOf(int level)
{
    switch (level) {
    case LogEntry::Debug: return {Qt::gray, Qt::black};
    case LogEntry::Warning: return {Qt::yellow, Qt::black};
    case LogEntry::Critical: return {Qt::red, Qt::black};
    case LogEntry::Fatal: return {Qt::black, Qt::red};
    default: return {Qt::white, Qt::black};
    }
}
} // namespace

PLogWindow::PLogWindow(PContext *hub, QWidget *parent)
    : QDialog(parent, Qt::Tool), hub(hub), rows(new QListWidget(this)), showCritical(new QCheckBox(this)),
      copyButton(new QPushButton(this)), saveButton(new QPushButton(this)), closeButton(new QPushButton(this)),
      legend(new QLabel(this))
{
    setWindowTitle(tr("Prismel Log Window"));

    // The bus is given the slots as strings, so a renamed slot has to be renamed here and in the
    // destructor as well. Show and hide share one slot, which tells them apart by the action it
    // receives.
    if (PInputContext *bus = hub ? hub->inputContext : nullptr) {
        bus->connectAction(PInput::ShowLogWindow, this, "onSetVisibility");
        bus->connectAction(PInput::HideLogWindow, this, "onSetVisibility");
        bus->connectAction(PInput::LogEntryAdded, this, "onEntry");
        bus->connectAction(PInput::LogThresholdChanged, this, "onThresholdChanged");
        bus->connectAction(PInput::LogHistoryTrimmed, this, "onHistoryTrimmed");
        bus->connectAction(PInput::LogEntriesCleared, this, "onClearEntries");
    }

    rows->setSelectionMode(QAbstractItemView::ExtendedSelection);
    rows->setFlow(QListView::TopToBottom);
    QFont font = rows->font();
    font.setPixelSize(10);
    rows->setFont(font);

    connect(copyButton, &QPushButton::clicked, this, &PLogWindow::onCopy);
    connect(saveButton, &QPushButton::clicked, this, &PLogWindow::onSave);
    connect(closeButton, &QPushButton::clicked, this, &PLogWindow::onClose);

    PLogContext *log = hub ? hub->logContext : nullptr;
    // Set before the connection below, so that taking over the log's setting is not written
    // straight back to it.
    showCritical->setChecked(log && log->showCritical());
    connect(showCritical, &QCheckBox::stateChanged, this, &PLogWindow::onShowCriticalChanged);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(copyButton);
    buttons->addWidget(saveButton);
    buttons->addWidget(closeButton);
    buttons->addStretch();
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(legend);
    layout->addWidget(rows);
    layout->addWidget(showCritical);
    layout->addLayout(buttons);

    copyButton->setText(tr("Copy to clipboard"));
    saveButton->setText(tr("Save to file"));
    closeButton->setText(tr("Close"));
    showCritical->setText(tr("Show this window on critical errors"));
    legend->setText(tr("The entries of the log will be colored according to their importance:\n"
                       "warning messages are yellow, critical messages are red\n"
                       "and fatal messages are black."));

    // With no stored value the byte array is empty and restoreGeometry returns false, so the
    // window then starts at 310 by 700 pixels.
    if (!restoreGeometry(QSettings().value(geometryKey).toByteArray()))
        resize(310, 700);

    closeButton->setFocus();
    // Entries logged before this window existed were not announced to it, so they are read from
    // the history.
    refill();
}

PLogWindow::~PLogWindow()
{
    QSettings().setValue(geometryKey, saveGeometry());
    // The bus does not notice a receiver going away.
    if (PInputContext *bus = hub ? hub->inputContext : nullptr) {
        bus->disconnectAction(PInput::ShowLogWindow, this, "onSetVisibility");
        bus->disconnectAction(PInput::HideLogWindow, this, "onSetVisibility");
        bus->disconnectAction(PInput::LogEntryAdded, this, "onEntry");
        bus->disconnectAction(PInput::LogThresholdChanged, this, "onThresholdChanged");
        bus->disconnectAction(PInput::LogHistoryTrimmed, this, "onHistoryTrimmed");
        bus->disconnectAction(PInput::LogEntriesCleared, this, "onClearEntries");
    }
}

// Sets again the texts given in the constructor, so a new label has to be added in both places.
// The rows stay as they are.
void PLogWindow::retranslateUi()
{
    setWindowTitle(tr("Prismel Log Window"));
    copyButton->setText(tr("Copy to clipboard"));
    saveButton->setText(tr("Save to file"));
    closeButton->setText(tr("Close"));
    legend->setText(tr("The entries of the log will be colored according to their importance:\n"
                       "warning messages are yellow, critical messages are red\n"
                       "and fatal messages are black."));
    showCritical->setText(tr("Show this window on critical errors"));
    adjustSize();
}

void PLogWindow::showEntry(const LogEntry &entry)
{
    PLogContext *log = hub ? hub->logContext : nullptr;
    if (!log || entry.level < log->threshold())
        return;
    // At the limit the oldest row goes before the new one comes: with a limit of 200 the 201st row
    // pushes out row 0 and the count stays 200. takeItem gives up the list's ownership, hence the
    // delete.
    if (quint64(rows->count()) == log->historyThreshold())
        delete rows->takeItem(0);

    auto *item = new QListWidgetItem(QStringLiteral("(%1) %2").arg(entry.time.toString("hh:mm:ss"), entry.text));
    const RowColours colours = coloursOf(entry.level);
    item->setBackground(colours.background);
    item->setForeground(colours.text);
    // onCopy divides by this height to work out how many rows fit in the list.
    item->setSizeHint(QSize(15, 15));
    rows->addItem(item);
    if (isVisible())
        rows->scrollToItem(item, QAbstractItemView::PositionAtBottom);
}

// Rebuilds the rows from the history, oldest first. Each entry passes the threshold test in
// showEntry again, so a raised threshold removes rows and a lowered one brings back those still in
// the history.
void PLogWindow::refill()
{
    rows->clear();
    PLogContext *log = hub ? hub->logContext : nullptr;
    if (!log)
        return;
    const QList<LogEntry> entries = log->entries();
    for (const LogEntry &entry : entries)
        showEntry(entry);
}

void PLogWindow::onSetVisibility(PInput::Action action)
{
    if (action == PInput::ShowLogWindow) {
        PLogContext *log = hub ? hub->logContext : nullptr;
        // The setting may have changed while the window was hidden. If this flips the box,
        // onShowCriticalChanged hands the log the value just read from it.
        showCritical->setChecked(log && log->showCritical());
        show();
        activateWindow();
    } else {
        hide();
    }
}

// Copies the selected rows, or without a selection the newest ones that fit the list's height. A
// list 600 pixels high with rows of 15 fits 40, so of 100 rows those at 60 to 99 are copied. An
// empty list leaves the clipboard alone.
void PLogWindow::onCopy(bool)
{
    QList<QListWidgetItem *> taken = rows->selectedItems();
    if (taken.isEmpty()) {
        const int count = rows->count();
        if (count == 0)
            return;
        const int rowHeight = rows->item(0)->sizeHint().height();
        const int fitting = rowHeight > 0 ? rows->height() / rowHeight : count;
        for (int i = qMax(0, count - fitting); i < count; ++i)
            taken << rows->item(i);
    }
    QString text;
    for (const QListWidgetItem *item : taken)
        text += item->text() + '\n';
    QApplication::clipboard()->setText(text);
}

// Saves the rows and not the history, so entries hidden by the threshold are not in the file. A
// cancelled dialog gives an empty name and ends here.
void PLogWindow::onSave(bool)
{
    const QString name =
        PModalDialogs::getSaveFileName(this, tr("Save log to file"),
                                     QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation),
                                     tr("Log file (*.txt)"));
    if (name.isEmpty())
        return;
    PReplaceFile file(name);
    if (!file.open()) {
        PModalDialogs::message(QMessageBox::Warning, this, tr("Prismel"), tr("Could not write log to file %1.").arg(name));
        return;
    }
    QByteArray bytes;
    QTextStream out(&bytes);
    out.setEncoding(QStringConverter::System);
    int version = 0;
    const int kind = windowsVersion(version);
    out << "Prismel " << PRISMEL_VERSION_MAJOR << "." << PRISMEL_VERSION_MINOR << "." << PRISMEL_VERSION_PATCH << " Log File - "
        << QDateTime::currentDateTime().toString(Qt::TextDate) << '\n';
    out << " OS: " << osDescription(kind, version, 32) << '\n';
    out << QString(50, '=') << '\n';
    for (int i = 0; i < rows->count(); ++i)
        out << rows->item(i)->text() << '\n';
    // The stream buffers its output, so bytes is complete only after this.
    out.flush();
    // commit runs only after a successful write, and a failure of either is reported to the user.
    if (!file.write(bytes) || !file.commit())
        PModalDialogs::message(QMessageBox::Warning, this, tr("Prismel"), tr("Could not write log to file %1.").arg(name));
}

void PLogWindow::onClose(bool)
{
    accept();
}

void PLogWindow::onEntry(PInput::Action, LogEntry entry)
{
    showEntry(entry);
}

void PLogWindow::onThresholdChanged(PInput::Action)
{
    refill();
}

void PLogWindow::onHistoryTrimmed(PInput::Action)
{
    refill();
}

// Only the rows go; a later refill shows whatever the log still holds.
void PLogWindow::onClearEntries(PInput::Action)
{
    rows->clear();
}

void PLogWindow::onShowCriticalChanged(int state)
{
    if (PLogContext *log = hub ? hub->logContext : nullptr)
        log->setShowCritical(state == Qt::Checked);
}

// A new size changes how many rows fit, so the newest one is brought back to the bottom edge.
void PLogWindow::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    if (rows->count() > 0)
        rows->scrollToItem(rows->item(rows->count() - 1), QAbstractItemView::PositionAtBottom);
}
