/*
 * Holds colours and subgroups as a tree in which each group owns what is in its two lists, and
 * streams that tree as nested records. A group record is the name, the colour count and colours,
 * then the subgroup count and subgroups, each again a full record; write() and read() must keep
 * this order alike. Colours and groups also point back to their group or parent, so moving one
 * means updating both the list and the pointer.
 */
#include "PColorLibraryGroup.h"

#include <QCoreApplication>
#include <QDataStream>

// Passing a group only sets the back pointer; the caller must also append the item to that group's
// colours, as addColor() does.
PColorLibraryItem::PColorLibraryItem(const QString &name, const PColor &color, PColorLibraryGroup *group)
    : m_group(group), m_color(color), m_name(name)
{
}

QString PColorLibraryItem::toolTip() const
{
    if (!m_group)
        return m_name;
    QString text = QStringLiteral("<center>");
    // Names are user text and are escaped below before they join the markup, so a name such as
    // "A<B" is shown literally.
    text += QStringLiteral("<div style=\"background-color:%1\">").arg(m_color.toQColor().name());
    text += QStringLiteral("&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;<br><br><br></div>");
    text += QStringLiteral("<br><b>") + m_name.toHtmlEscaped() + QStringLiteral("</b><br>");
    text += QCoreApplication::translate("PColorLibraryItem", "Group") + QStringLiteral(": ")
          + m_group->name().toHtmlEscaped() + QStringLiteral("</center>");
    return text;
}

QPixmap PColorLibraryItem::swatch(const QSize &size) const
{
    QPixmap pixmap(size);
    pixmap.fill(m_color.toQColor());
    return pixmap;
}

QDataStream &operator<<(QDataStream &stream, const PColorLibraryItem &item)
{
    return stream << item.name() << item.color();
}

QDataStream &operator>>(QDataStream &stream, PColorLibraryItem &item)
{
    // Read into locals first, so an item keeps its old name and colour when the record is
    // incomplete.
    QString name;
    PColor color = item.color();
    stream >> name >> color;
    if (stream.status() == QDataStream::Ok) {
        item.setName(name);
        item.setColor(color);
    }
    return stream;
}

// With a parent, its three flags win over the arguments. The parent's list is not touched here;
// addGroup() does that.
PColorLibraryGroup::PColorLibraryGroup(const QString &name, PColorLibraryGroup *parent, bool readOnly, bool locked,
                                       bool shared)
    : readOnly(parent ? parent->readOnly : readOnly), locked(parent ? parent->locked : locked),
      shared(parent ? parent->shared : shared), m_parent(parent), m_name(name)
{
}

// Deletes the whole subtree but does not take the group out of its parent's list, so it must be
// detached before it is deleted, as removeGroup() does.
PColorLibraryGroup::~PColorLibraryGroup()
{
    qDeleteAll(colors);
    qDeleteAll(groups);
}

// The search starts at the parent, so a group does not count as its own ancestor; adoptGroup()
// tests that case separately.
bool PColorLibraryGroup::hasAncestor(const PColorLibraryGroup *group) const
{
    for (const PColorLibraryGroup *up = m_parent; up; up = up->m_parent) {
        if (up == group)
            return true;
    }
    return false;
}

bool PColorLibraryGroup::hasGroup(const QString &name) const
{
    for (const PColorLibraryGroup *group : groups) {
        if (group->name().compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

PColorLibraryGroup *PColorLibraryGroup::addGroup(const QString &name)
{
    auto *group = new PColorLibraryGroup(name, this);
    groups.append(group);
    return group;
}

void PColorLibraryGroup::adoptGroup(PColorLibraryGroup *group)
{
    if (!group || group == this || hasAncestor(group))
        return; // a group cannot hold itself or one of its ancestors
    // Taken out of the old parent's list first, otherwise two groups would own it and delete it
    // twice.
    if (group->m_parent)
        group->m_parent->groups.removeOne(group);
    groups.append(group);
    group->m_parent = this;
}

bool PColorLibraryGroup::removeGroup(PColorLibraryGroup *group)
{
    // Only direct subgroups are found. A group from elsewhere gives false and is not deleted.
    if (!groups.removeOne(group))
        return false;
    delete group;
    return true;
}

PColorLibraryItem *PColorLibraryGroup::addColor(const QString &name, const PColor &color)
{
    auto *item = new PColorLibraryItem(name, color, this);
    colors.append(item);
    return item;
}

// The caller owns the result. From a read-only group it is a new item without a group; otherwise
// it is the item itself, whose group pointer still names this group until insertColor() resets it.
PColorLibraryItem *PColorLibraryGroup::takeColor(PColorLibraryItem *item)
{
    if (readOnly)
        return new PColorLibraryItem(item->name(), item->color());
    colors.removeOne(item);
    return item;
}

// The returned pointer can differ from the argument, because a read-only source hands out a copy;
// callers should go on with the result. An item already in this writable group moves to the end of
// the list.
PColorLibraryItem *PColorLibraryGroup::insertColor(PColorLibraryItem *item)
{
    if (item->group())
        item = item->group()->takeColor(item);
    colors.append(item);
    item->setGroup(this);
    return item;
}

bool PColorLibraryGroup::removeColor(PColorLibraryItem *item)
{
    if (!colors.removeOne(item))
        return false;
    delete item;
    return true;
}

QList<PColorLibraryItem *> PColorLibraryGroup::allColors() const
{
    // The list is new but the items still belong to their groups, so the pointers last only as
    // long as those do.
    QList<PColorLibraryItem *> all = colors;
    for (const PColorLibraryGroup *group : groups)
        all += group->allColors();
    return all;
}

QList<QPair<float, PColorLibraryItem *>> PColorLibraryGroup::colorDistances(const PColor &target) const
{
    QList<QPair<float, PColorLibraryItem *>> distances;
    for (PColorLibraryItem *item : allColors())
        distances.append({target.deltaE(item->color()), item});
    return distances;
}

// The flags are not part of the record, so a subgroup gets them from its surroundings when it is
// read.
void PColorLibraryGroup::write(QDataStream &stream) const
{
    stream << m_name << qint32(colors.size());
    for (const PColorLibraryItem *item : colors)
        stream << *item;
    stream << qint32(groups.size());
    for (const PColorLibraryGroup *group : groups)
        group->write(stream);
}

bool PColorLibraryGroup::read(QDataStream &stream, int depth)
{
    // The top group has depth 0, so 64 levels below it are accepted and the next fails. The limit
    // keeps a damaged file from driving the recursion ever deeper.
    if (depth > maximumDepth) {
        stream.setStatus(QDataStream::ReadCorruptData);
        return false;
    }
    stream >> m_name;
    quint32 colorCount = 0;
    stream >> colorCount;
    // Records are made one by one as they are read: a lying count only runs into the end.
    for (quint32 i = 0; i < colorCount && stream.status() == QDataStream::Ok; ++i) {
        auto *item = new PColorLibraryItem(QString(), PColor(), this);
        stream >> *item;
        if (stream.status() != QDataStream::Ok) {
            delete item;
            break;
        }
        colors.append(item);
    }
    quint32 groupCount = 0;
    stream >> groupCount;
    for (quint32 i = 0; i < groupCount && stream.status() == QDataStream::Ok; ++i) {
        // The flags first, so that the subgroup's own subgroups inherit them as well.
        auto *group = new PColorLibraryGroup(QString(), nullptr, readOnly, locked, false);
        // A failed subgroup leaves the stream's status bad, so the failure passes up through each
        // level and the whole read returns false. What was read before stays in this group for the
        // caller to discard.
        if (!group->read(stream, depth + 1)) {
            delete group;
            break;
        }
        group->m_parent = this;
        groups.append(group);
    }
    return stream.status() == QDataStream::Ok;
}

QDataStream &operator<<(QDataStream &stream, const PColorLibraryGroup &group)
{
    group.write(stream);
    return stream;
}

QDataStream &operator>>(QDataStream &stream, PColorLibraryGroup &group)
{
    // The result is dropped here; callers learn of a failure from the stream's status.
    group.read(stream);
    return stream;
}
