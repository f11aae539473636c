/*
 * Lays out a folding row for a colour and its texture map and keeps the controls in step with the
 * texture's state. It loads no file itself: the buttons are wired straight to signals such as
 * loadTextureMap, and results come back through setTexture, setTextureEnabled or clearTexture. The
 * first swatch serves twice, showing either its colour or the stored picture. User edits of the
 * swatches and the blend box end in valueUpdated.
 */
#include "PTextureMapInputWidget.h"

#include "PContext.h"
#include "library/PColorLibrary.h"
#include "widgets/PColorDialog.h"
#include "widgets/PColorWidget.h"
#include "widgets/PFlipLabel.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// Makes a white swatch. Without a context or a colour library its save signal is left unconnected.
PColorWidget *librarySwatch(PContext *hub)
{
    auto *swatch = new PColorWidget(QSize(64, 24), Qt::white);
    swatch->saveToLibraryButton = true;
    if (hub && hub->colorLibrary)
        QObject::connect(swatch, &PColorWidget::saveColorToLibrary, hub->colorLibrary,
                         &PColorLibrary::saveColorToLibrary);
    return swatch;
}

QPushButton *iconButton(const char *icon, const QString &tip, int height)
{
    auto *button = new QPushButton;
    button->setIcon(QIcon(QString::fromLatin1(icon)));
    button->setIconSize(QSize(20, 20));
    button->setFlat(true);
    button->setToolTip(tip);
    button->setFixedSize(20, height);
    return button;
}
}

PTextureMapInputWidget::PTextureMapInputWidget(PContext *context, const QString &title) : hub(context), titleText(title)
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    header = new QWidget;
    body = new QWidget;
    outer->addWidget(header);
    outer->addWidget(body);

    headerLabel = new PFlipLabel(title, false);
    first = librarySwatch(hub);
    thumbnail = new QPushButton;
    thumbnail->setIcon(QIcon(QStringLiteral(":/ui/project/load_texture.png")));
    thumbnail->setIconSize(QSize(16, 16));
    thumbnail->setFlat(true);
    thumbnail->setFixedWidth(16);
    thumbnail->setFixedHeight(first->height());
    auto *headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(0, 0, 0, 0);
    headerLayout->setSpacing(0);
    headerLayout->addWidget(headerLabel);
    headerLayout->addStretch();
    auto *headerGrid = new QGridLayout;
    headerGrid->setSpacing(2);
    headerGrid->addWidget(thumbnail, 0, 0, Qt::AlignVCenter);
    headerGrid->addWidget(first, 0, 1, Qt::AlignVCenter);
    headerLayout->addLayout(headerGrid);

    auto *bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(2, 2, 2, 2);
    auto *grid = new QGridLayout;
    grid->setSpacing(0);
    fileName = new QLineEdit;
    fileName->setReadOnly(true);
    // The size hint is used because the field has not been laid out yet, so its current height
    // means nothing.
    const int fieldHeight = fileName->sizeHint().height();
    reload = iconButton(":/ui/project/refresh.png", tr("Reload texture"), fieldHeight);
    load = iconButton(":/ui/project/load.png", tr("Load new texture"), fieldHeight);
    remove = iconButton(":/ui/project/delete.png", tr("Delete texture"), fieldHeight);
    grid->addWidget(new QLabel(tr("Texture:")), 0, 0, Qt::AlignVCenter);
    grid->addWidget(fileName, 0, 1, Qt::AlignVCenter);
    grid->setColumnStretch(1, 1);
    grid->addWidget(reload, 0, 2, Qt::AlignVCenter);
    grid->addWidget(load, 0, 3, Qt::AlignVCenter);
    grid->addWidget(remove, 0, 4, Qt::AlignVCenter);
    bodyLayout->addLayout(grid);
    auto *blendRow = new QHBoxLayout;
    blend = new QCheckBox(tr("Blend with Color:"));
    second = librarySwatch(hub);
    blendRow->addWidget(blend, 1);
    blendRow->addWidget(second, 2);
    bodyLayout->addLayout(blendRow);

    connect(headerLabel, &PFlipLabel::clicked, this, &PTextureMapInputWidget::widgetFlip);
    connect(reload, &QPushButton::clicked, this, &PTextureMapInputWidget::refreshTextureMap);
    connect(thumbnail, &QPushButton::clicked, this, &PTextureMapInputWidget::showTextureMap);
    connect(load, &QPushButton::clicked, this, &PTextureMapInputWidget::loadTextureMap);
    connect(remove, &QPushButton::clicked, this, &PTextureMapInputWidget::deleteTextureMap);
    for (PColorWidget *swatch : {first, second})
        connect(swatch, qOverload<const QColor &, const QString &>(&PColorWidget::colorUpdated), this,
                &PTextureMapInputWidget::colorUpdated);
    // clicked comes from the user and not from setChecked, so the box can be filled in by code
    // without sending valueUpdated.
    connect(blend, &QCheckBox::clicked, this, &PTextureMapInputWidget::valueUpdated);
    body->hide();
}

// Shows a texture and unfolds the body. An empty path changes nothing; clearTexture is the way to
// take a texture away. The enabled flag is left alone, so after clearTexture a call of
// setTextureEnabled is needed as well.
void PTextureMapInputWidget::setTexture(const QString &path, const QPixmap &thumb)
{
    if (path.isEmpty())
        return;
    // A procedural texture has no file to name, reload or replace, so those controls and the blend
    // widgets are hidden; of the body's buttons delete stays.
    const bool procedural = path.contains(QLatin1String("procedural:"));
    for (QWidget *w : {static_cast<QWidget *>(fileName), static_cast<QWidget *>(reload),
                       static_cast<QWidget *>(load), static_cast<QWidget *>(second), static_cast<QWidget *>(blend)})
        w->setVisible(!procedural);
    if (!procedural) {
        const QFileInfo info(path);
        fileName->setText(info.fileName());
        fileName->setToolTip(info.absoluteFilePath());
    }
    picture = thumb;
    first->setPixmap(picture);
    body->show();
    headerLabel->setOpen(true);
    update();
}

// Switches the first swatch between picture and colour. The picture is kept while off, so
// switching on again needs no new setTexture.
void PTextureMapInputWidget::setTextureEnabled(bool on, bool notify)
{
    enabled = on;
    if (on)
        first->setPixmap(picture);
    else
        first->setColor(first->color().toQColor());
    // Load and delete are not in this list: they stay usable while the texture is off.
    for (QWidget *w : {static_cast<QWidget *>(fileName), static_cast<QWidget *>(reload),
                       static_cast<QWidget *>(second), static_cast<QWidget *>(blend)})
        w->setEnabled(on);
    if (notify)
        emit valueUpdated();
}

// The enabled flag is already false when valueUpdated goes out, so listeners that ask
// textureEnabled see the new state. The file name is cleared after the signal.
void PTextureMapInputWidget::clearTexture()
{
    enabled = false;
    first->setColor(first->color().toQColor());
    for (QWidget *w : {static_cast<QWidget *>(fileName), static_cast<QWidget *>(reload),
                       static_cast<QWidget *>(second), static_cast<QWidget *>(blend)})
        w->setEnabled(false);
    emit valueUpdated();
    fileName->clear();
    // isHidden looks at the body's own flag, whereas isVisible would also be false while a parent
    // is not shown.
    if (!body->isHidden()) {
        body->hide();
        headerLabel->setOpen(false);
    }
    update();
}

void PTextureMapInputWidget::setColor(const QColor &colour)
{
    // Whatever the swatches emit during the two calls is dropped, so filling in a colour does not
    // come back as a user's edit.
    const QSignalBlocker a(first), b(second);
    first->setColor(colour);
    second->setColor(colour);
}

QColor PTextureMapInputWidget::firstColor() const
{
    return first->color().toQColor();
}

QColor PTextureMapInputWidget::secondColor() const
{
    return second->color().toQColor();
}

void PTextureMapInputWidget::setTextureToolTip(const QString &text)
{
    first->setToolTip(text);
}

void PTextureMapInputWidget::setChecked(bool on)
{
    blend->setChecked(on);
}

bool PTextureMapInputWidget::isChecked() const
{
    return blend->isChecked();
}

bool PTextureMapInputWidget::bodyVisible() const
{
    return !body->isHidden();
}

void PTextureMapInputWidget::widgetFlip()
{
    // A click on the title does nothing while the file field is empty.
    if (fileName->text().isEmpty())
        return;
    body->setVisible(body->isHidden());
    headerLabel->setOpen(!body->isHidden());
}

void PTextureMapInputWidget::colorUpdated(QColor colour, QString name)
{
    // The first swatch alone reports its colour's name, and does so before valueUpdated. On a
    // direct call sender() is null, and just valueUpdated is sent.
    if (sender() == first)
        emit updateColorName(colour, name);
    emit valueUpdated();
}
