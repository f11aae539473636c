// A filter field with a clear button inside its right end, shown while there is text.
#pragma once

#include <QLineEdit>

class QToolButton;

class PSearchLineEdit : public QLineEdit
{
    Q_OBJECT
public:
    explicit PSearchLineEdit(QWidget *parent = nullptr);

    QToolButton *clearButton() const { return button; }

public slots:
    void updateCloseButton(const QString &text);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QToolButton *button;
};
