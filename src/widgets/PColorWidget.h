// The small colour field beside every colour setting: shows its colour, opens the colour
// dialog on a click, takes colours dropped from libraries and other swatches, and can show a
// picture instead of a colour.
#pragma once

#include "PColor.h"
#include "PFrame.h"

#include <QPointer>

class PColorDialog;
class QMimeData;

class PColorWidget : public PFrame
{
    Q_OBJECT
public:
    PColorWidget(QSize size, const QColor &colour);
    ~PColorWidget() override;

    PColor color() const { return m_color; }
    bool pixmapMode() const { return m_pixmapMode; }
    PColorDialog *dialog() const { return m_dialog; }

    bool kelvinMode = false;
    bool saveToLibraryButton = false;

signals:
    void colorUpdated(const QColor &colour);
    void colorUpdated(const QColor &colour, const QString &name);
    void saveColorToLibrary(const PColor &colour);

public slots:
    void setColor(const QColor &colour);
    void setPixmap(const QPixmap &pixmap);

private slots:
    void setColorFromDialog(const PColor &colour, bool cancelled);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void closeDialog();
    static bool acceptable(const QMimeData *data);

    QPointer<PColorDialog> m_dialog;
    PColor m_color;
    bool m_pixmapMode = false;
    QString m_savedName;
};
