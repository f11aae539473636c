/*
 * Keeps a clear button as a child inside the field: right padding reserves its room, text changes
 * show or hide it, and each resize moves it back to the right end.
 */
#include "PSearchLineEdit.h"

#include <QIcon>
#include <QPixmap>
#include <QStyle>
#include <QToolButton>

PSearchLineEdit::PSearchLineEdit(QWidget *parent) : QLineEdit(parent)
{
    button = new QToolButton(this);
    const QPixmap picture(QStringLiteral(":ui/widgets/search_cancel.png"));
    button->setIcon(QIcon(picture));
    button->setIconSize(picture.size());
    button->setCursor(Qt::ArrowCursor);
    button->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 0px; }"));
    button->hide();
    connect(button, &QToolButton::clicked, this, &QLineEdit::clear);
    // textChanged also fires when the text is set by code, so the button follows those changes
    // too.
    connect(this, &QLineEdit::textChanged, this, &PSearchLineEdit::updateCloseButton);

    const int frame = style()->pixelMetric(QStyle::PM_DefaultFrameWidth);
    const QSize hint = button->sizeHint();
    // The padding keeps the text from running beneath the button: a hint 16 wide with a frame of 1
    // gives 18px.
    setStyleSheet(QStringLiteral("QLineEdit { padding-right: %1px; } ").arg(hint.width() + frame + 1));
    const QSize least = minimumSizeHint();
    setMinimumSize(qMax(least.width(), hint.height() + 2 * frame + 2),
                   qMax(least.height(), hint.height() + 2 * frame + 2));
}

void PSearchLineEdit::resizeEvent(QResizeEvent *event)
{
    QLineEdit::resizeEvent(event);
    const int frame = style()->pixelMetric(QStyle::PM_DefaultFrameWidth);
    const QSize hint = button->sizeHint();
    // bottom() is the height less one, hence the + 1: a height of 24 and a button of 16 give y =
    // 4.
    button->move(rect().right() - frame - hint.width(), (rect().bottom() + 1 - hint.height()) / 2);
}

void PSearchLineEdit::updateCloseButton(const QString &text)
{
    button->setVisible(!text.isEmpty());
}
