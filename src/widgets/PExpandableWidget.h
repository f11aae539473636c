// A titled section whose content a click on the title shows or hides, and its header.
#pragma once

#include <QWidget>

class QVBoxLayout;

// The header: an arrow and the title. Any mouse button flips it.
class PExpandWidget : public QWidget
{
    Q_OBJECT
public:
    explicit PExpandWidget(const QString &title);

    bool isOpen() const { return open; }
    // Changes the arrow only, without a signal.
    void setOpen(bool open);

signals:
    void toggle(bool open);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    bool open = false;
    QString title;
};

class PExpandableWidget : public QWidget
{
    Q_OBJECT
public:
    explicit PExpandableWidget(const QString &title);

    void addWidget(QWidget *widget);
    void addLayout(QLayout *layout);
    // Opens or closes without emitting visible().
    void setExpanded(bool open);
    bool isExpanded() const;

    PExpandWidget *header() const { return headerWidget; }

signals:
    void visible(bool open);

public slots:
    void onToggle(bool open);

private:
    PExpandWidget *headerWidget;
    QVBoxLayout *contentLayout;
    QWidget *content;
};
