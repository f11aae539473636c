// The row of a colour parameter that can carry a texture map: a folding header with the
// title, the thumbnail button and the colour (or the texture's picture), and a body with
// the texture's file, reload, load and delete buttons and a blend colour.
#pragma once

#include <QPixmap>
#include <QWidget>

class PColorWidget;
class PContext;
class PFlipLabel;
class QCheckBox;
class QLineEdit;
class QPushButton;

class PTextureMapInputWidget : public QWidget
{
    Q_OBJECT
public:
    PTextureMapInputWidget(PContext *context, const QString &title);

    void setTexture(const QString &path, const QPixmap &thumbnail);
    void setTextureEnabled(bool enabled, bool notify);
    void clearTexture();
    // Both swatches, without signals.
    void setColor(const QColor &colour);
    QColor firstColor() const;
    QColor secondColor() const;
    void setTextureToolTip(const QString &text);
    void setChecked(bool on);
    bool isChecked() const;

    QString title() const { return titleText; }
    bool textureEnabled() const { return enabled; }
    bool bodyVisible() const;
    PFlipLabel *label() const { return headerLabel; }
    QLineEdit *fileField() const { return fileName; }
    QPushButton *loadButton() const { return load; }
    QPushButton *deleteButton() const { return remove; }
    QPushButton *reloadButton() const { return reload; }
    QPushButton *thumbnailButton() const { return thumbnail; }
    PColorWidget *firstSwatch() const { return first; }
    PColorWidget *secondSwatch() const { return second; }
    QCheckBox *blendBox() const { return blend; }

signals:
    void loadTextureMap();
    void deleteTextureMap();
    void refreshTextureMap();
    void showTextureMap();
    void valueUpdated();
    void updateColorName(QColor colour, QString name);

public slots:
    void colorUpdated(QColor colour, QString name);
    void widgetFlip();

private:
    PContext *hub;
    PFlipLabel *headerLabel;
    QWidget *header;
    QWidget *body;
    QLineEdit *fileName;
    QPushButton *load;
    QPushButton *remove;
    QPushButton *thumbnail;
    QPushButton *reload;
    PColorWidget *first;
    PColorWidget *second;
    QCheckBox *blend;
    QPixmap picture;
    bool enabled = true;
    QString titleText;
};
