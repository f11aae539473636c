/*
 * Shows a fixed-size welcome bubble whose check box writes the start-up preference straight into
 * the configuration, while a press that reaches the bubble itself triggers the close action. The
 * widget does not close itself: PRealtimeScene listens for that action and removes the proxy.
 */
#include "realtime/PWelcomeWidget.h"

#include "PConfigurationContext.h"
#include "PContext.h"
#include "PInputContext.h"

#include <QCheckBox>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

#ifndef PRISMEL_VERSION_MAJOR
#define PRISMEL_VERSION_MAJOR 4
#endif

PWelcomeWidget::PWelcomeWidget(PContext *hub, QWidget *parent) : QWidget(parent), hub(hub)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setWindowOpacity(0.8);

    auto *layout = new QVBoxLayout;
    layout->setContentsMargins(10, 10, 10, 10);
    auto *label = new QLabel(
        tr("<h3>Welcome to Prismel %1</h3><p>Begin by importing one of your models by clicking on <img border=1 "
           "width=16 height=16 src=':ui/toolbar/import.png'/> in the toolbar.</p><p>Or, open a project(.bip) by "
           "going to File->Open</p>")
            .arg(PRISMEL_VERSION_MAJOR));
    // The fixed width settles where the text wraps and so the bubble's size: 400 plus the layout's
    // two margins of 10 gives 420.
    label->setFixedWidth(400);
    label->setAutoFillBackground(true);
    label->setWordWrap(true);
    label->setContentsMargins(20, 20, 20, 40);
    label->setStyleSheet(QStringLiteral("QLabel { border: 1px solid gray; color: black; background-color: "
                                        "lightgray; border-radius: 8px; }"));
    layout->addWidget(label);
    setLayout(layout);
    // Must come before the check box is placed, since its position is computed once from width()
    // and height().
    adjustSize();

    // Not in the layout: it sits in the label's wider bottom margin.
    showAgain = new QCheckBox(tr("Do not show this dialog again"), this);
    showAgain->setChecked(false);
    showAgain->adjustSize();
    showAgain->setStyleSheet(QStringLiteral("QCheckBox { background-color: lightgray; color: black; }"));
    showAgain->move(width() - showAgain->width() - 20, height() - showAgain->height() - 20);
    connect(showAgain, &QCheckBox::clicked, this, &PWelcomeWidget::showAgainClicked);
}

// clicked comes only from user action, not from setChecked. Ticking the box stores false,
// unticking it stores true again.
void PWelcomeWidget::showAgainClicked()
{
    if (hub && hub->configuration)
        hub->configuration->show_welcome_window = !showAgain->isChecked();
}

void PWelcomeWidget::mousePressEvent(QMouseEvent *event)
{
    event->accept();
    if (hub && hub->inputContext)
        hub->inputContext->trigger(PInput::CloseWelcomeScreen);
}
