/*
 * Holds one texture by name and hands it on by drag and drop. A press records where it began, and
 * a move far enough from there packs the name into mime data and runs the drag. Neither end
 * changes its own picture: the target passes the mime data on through gotDropData, the source
 * emits clear after a completed move, and setTexture or clearTexture has to be called from
 * outside.
 */
#include "PTextureButton.h"

#include <QApplication>
#include <QCheckBox>
#include <QDataStream>
#include <QDrag>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>

namespace {
const char internalFormat[] = "prismel/internal-texture-data";
const char libraryFormat[] = "prismel/texture-data";

QString internalTextureName(const QMimeData *data)
{
    QByteArray bytes = data->data(QLatin1String(internalFormat));
    QDataStream in(&bytes, QIODevice::ReadOnly);
    // Has to be the version mouseMoveEvent writes with, so that both ends agree on the string's
    // encoding.
    in.setVersion(QDataStream::Qt_4_8);
    QString name;
    in >> name;
    return name;
}
}

PTextureButton::PTextureButton(const QString &text, bool drag, bool allowProceduralDrops)
    : placeholder(tr("No\nTexture\nLoaded")), dragEnabled(drag), proceduralDrops(allowProceduralDrops)
{
    setAcceptDrops(true);
    setText(text);
    setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    corner = new QCheckBox(this);
    corner->move(2, 2);
    connect(corner, &QCheckBox::clicked, this, &PTextureButton::checkClicked);
    clearTexture();
}

void PTextureButton::clearTexture()
{
    texture.clear();
    QPixmap pixmap(60, 64);
    pixmap.fill(QColor(240, 240, 240));
    {
        // The painter must be finished before the pixmap goes into the icon, hence the inner
        // block.
        QPainter p(&pixmap);
        QFont f = font();
        f.setPointSize(8);
        p.setFont(f);
        p.setPen(Qt::darkGray);
        p.drawText(QRect(0, 0, 60, 64), Qt::AlignCenter | Qt::TextWordWrap, placeholder);
    }
    setIcon(QIcon(pixmap));
    setIconSize(QSize(60, 64));
}

void PTextureButton::setTexture(const QPixmap &thumbnail, const QString &name)
{
    texture = name;
    setIcon(QIcon(thumbnail));
    setIconSize(QSize(60, 64));
}

void PTextureButton::setChecked(bool on)
{
    corner->setChecked(on);
}

bool PTextureButton::isChecked() const
{
    return corner->isChecked();
}

void PTextureButton::mousePressEvent(QMouseEvent *event)
{
    if (event->buttons() == Qt::LeftButton) {
        pressX = event->position().toPoint().x();
        pressY = event->position().toPoint().y();
    }
    QToolButton::mousePressEvent(event);
}

void PTextureButton::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->buttons() & Qt::LeftButton)
        emit doubleClicked();
    QToolButton::mouseDoubleClickEvent(event);
}

void PTextureButton::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint at = event->position().toPoint();
    // The distance is summed over both axes: with a start distance of 10, a move by 4 and 5 makes
    // 9 and is no drag yet, 5 and 5 starts one.
    if (event->buttons() != Qt::LeftButton || !dragEnabled || texture.isEmpty() ||
        std::abs(at.x() - pressX) + std::abs(at.y() - pressY) < QApplication::startDragDistance()) {
        QToolButton::mouseMoveEvent(event);
        return;
    }
    QByteArray bytes;
    {
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_4_8);
        out << texture;
    }
    auto *data = new QMimeData;
    data->setData(QLatin1String(internalFormat), bytes);
    auto *drag = new QDrag(this);
    drag->setMimeData(data);
    drag->setPixmap(icon().pixmap(iconSize()));
    // The press never ends while the drag runs; the button must not stay down.
    setDown(false);
    // Alt counts as it is when the drag starts. Just that one action is offered, so clear goes out
    // when the target took a move and not after a copy.
    const bool copy = event->modifiers() & Qt::AltModifier;
    if (runDrag(drag, copy ? Qt::CopyAction : Qt::MoveAction) == Qt::MoveAction)
        emit clear();
}

Qt::DropAction PTextureButton::runDrag(QDrag *drag, Qt::DropAction offered)
{
    return drag->exec(offered, offered);
}

void PTextureButton::dragEnterEvent(QDragEnterEvent *event)
{
    const QMimeData *data = event->mimeData();
    // A slot refuses its own drag, because a move onto itself would end in clear.
    if (event->source() == this ||
        (!data->hasFormat(QLatin1String(libraryFormat)) && !data->hasFormat(QLatin1String(internalFormat)) &&
         !data->hasUrls())) {
        event->ignore();
        return;
    }
    if (!proceduralDrops && data->hasFormat(QLatin1String(internalFormat)) &&
        internalTextureName(data).contains(QLatin1String("procedural:"))) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
}

void PTextureButton::dragMoveEvent(QDragMoveEvent *event)
{
    event->accept();
}

void PTextureButton::dropEvent(QDropEvent *event)
{
    // Accepting lets the source's runDrag return the offered action. The mime data belongs to the
    // drag, so listeners must read it during the signal.
    event->accept();
    emit gotDropData(event->mimeData());
}
