// The preferences dialog: a list of page names beside a stack of pages that edit the
// configuration. The main window runs it modally and acts on restartRequested afterwards.
#include "preferences/PPreferencesDialog.h"

#include "PConfigurationContext.h"
#include "PContext.h"
#include "preferences/PAdvancedPage.h"
#include "preferences/PColorManagementPage.h"
#include "preferences/PDarkListWidget.h"
#include "preferences/PFolderPage.h"
#include "preferences/PGeneralPage.h"
#include "preferences/PInterfacePage.h"
#include "preferences/PPluginPage.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSettings>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {
// The destructor writes this key and the constructor reads it.
const QString geometryKey = QStringLiteral("PPreferencesDialog.geometry");
}

PPreferencesDialog::PPreferencesDialog(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(tr("Preferences"));
    setWindowFlags(Qt::Tool);

    auto *pluginPage = new PPluginPage;
    // The order of the addWidget calls is the order of the list: titles are read from the stack,
    // so row number and page index agree, which the currentRowChanged connection relies on.
    stack = new QStackedWidget;
    auto *generalPage = new PGeneralPage;
    interfacePage = new PInterfacePage;
    folderPage = new PFolderPage;
    stack->addWidget(generalPage);
    stack->addWidget(interfacePage);
    stack->addWidget(folderPage);
    stack->addWidget(pluginPage);
    stack->addWidget(new PColorManagementPage);
    stack->addWidget(new PAdvancedPage);

    list = new PDarkListWidget;
    for (int i = 0; i < stack->count(); ++i)
        if (auto *page = qobject_cast<PPreferencesPage *>(stack->widget(i)))
            list->addItem(page->title());

    int width = 80;
    const QFontMetrics metrics(list->font());
    for (int i = 0; i < list->count(); ++i) {
        QListWidgetItem *item = list->item(i);
        // The widest title plus 30 pixels sets the width, with 80 as the minimum: a 70 pixel title
        // gives 100, while one of 40 gives 70 and leaves it at 80.
        width = qMax(width, metrics.boundingRect(item->text()).width() + 30);
        item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    }
    list->setFixedWidth(width);
    list->setFrameShape(QFrame::Panel);
    list->setFrameShadow(QFrame::Raised);
    list->setSpacing(3);

    list->setCurrentRow(0);
    stack->setCurrentIndex(0);

    auto *save = new QPushButton(tr("Save changes"));
    auto *cancel = new QPushButton(tr("Cancel"));
    // Push buttons in a dialog are auto-default, so Enter in a page's field could otherwise press
    // one of them and close the dialog.
    save->setAutoDefault(false);
    cancel->setAutoDefault(false);

    auto *outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 5, 0);
    outer->addWidget(list);
    auto *right = new QVBoxLayout;
    right->addWidget(stack);
    right->addStretch();
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(save);
    buttons->addWidget(cancel);
    right->addLayout(buttons);
    right->addSpacing(5);
    outer->addLayout(right, 1);

    connect(list, &QListWidget::currentRowChanged, stack, &QStackedWidget::setCurrentIndex);
    connect(save, &QPushButton::clicked, this, &PPreferencesDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &PPreferencesDialog::reject);

    pluginPage->fillPluginList();

    // Nothing is stored before the first run; the dialog then keeps its natural size.
    const QByteArray geometry = QSettings().value(geometryKey).toByteArray();
    if (!geometry.isEmpty())
        restoreGeometry(geometry);
}

// Runs however the dialog was closed, so the geometry is kept after Cancel too.
PPreferencesDialog::~PPreferencesDialog()
{
    QSettings().setValue(geometryKey, saveGeometry());
}

// The order matters: apply() writes the pages' values into the configuration and sets their
// restart flags, so the flags are read and the configuration is saved only after the loop.
void PPreferencesDialog::accept()
{
    for (int i = 0; i < stack->count(); ++i)
        if (auto *page = qobject_cast<PPreferencesPage *>(stack->widget(i)))
            page->apply();
    restartRequested = folderPage->restartRequired || interfacePage->restartRequired;
    if (PContext *hub = PContext::instance(); hub && hub->configuration)
        hub->configuration->save();
    done(1);
}

// Also reached by Escape and by closing the window. Each page gets cancel(), which does nothing
// unless the page overrides it, and the configuration is not saved.
void PPreferencesDialog::reject()
{
    for (int i = 0; i < stack->count(); ++i)
        if (auto *page = qobject_cast<PPreferencesPage *>(stack->widget(i)))
            page->cancel();
    done(0);
}
