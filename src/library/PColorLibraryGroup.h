// The colour library's tree: groups of named colours and their subgroups, with the stream
// records the group files and exchange files are made of.
#pragma once

#include "widgets/PColor.h"

#include <QList>
#include <QObject>
#include <QPair>
#include <QPixmap>
#include <QString>

class PColorLibraryGroup;
class QDataStream;

class PColorLibraryItem : public QObject
{
    Q_OBJECT
public:
    PColorLibraryItem(const QString &name, const PColor &color, PColorLibraryGroup *group = nullptr);

    QString name() const { return m_name; }
    void setName(const QString &name) { m_name = name; }
    PColor color() const { return m_color; }
    void setColor(const PColor &color) { m_color = color; }
    PColorLibraryGroup *group() const { return m_group; }
    void setGroup(PColorLibraryGroup *group) { m_group = group; }

    QString toolTip() const;
    QPixmap swatch(const QSize &size) const;

private:
    PColorLibraryGroup *m_group;
    PColor m_color;
    QString m_name;
};

// Name, then the colour record.
QDataStream &operator<<(QDataStream &stream, const PColorLibraryItem &item);
QDataStream &operator>>(QDataStream &stream, PColorLibraryItem &item);

class PColorLibraryGroup
{
public:
    PColorLibraryGroup(const QString &name, PColorLibraryGroup *parent = nullptr, bool readOnly = false,
                       bool locked = false, bool shared = false);
    ~PColorLibraryGroup();
    PColorLibraryGroup(const PColorLibraryGroup &) = delete;
    PColorLibraryGroup &operator=(const PColorLibraryGroup &) = delete;

    PColorLibraryGroup *parent() const { return m_parent; }
    QString name() const { return m_name; }
    void setName(const QString &name) { m_name = name; }

    bool hasAncestor(const PColorLibraryGroup *group) const;
    bool hasGroup(const QString &name) const;

    PColorLibraryGroup *addGroup(const QString &name);
    void adoptGroup(PColorLibraryGroup *group);
    bool removeGroup(PColorLibraryGroup *group);

    PColorLibraryItem *addColor(const QString &name, const PColor &color);
    // Moves a colour of a writable group here; a colour of a read-only group is copied.
    PColorLibraryItem *insertColor(PColorLibraryItem *item);
    PColorLibraryItem *takeColor(PColorLibraryItem *item);
    bool removeColor(PColorLibraryItem *item);

    // This group's colours, then each subgroup's, depth first.
    QList<PColorLibraryItem *> allColors() const;
    QList<QPair<float, PColorLibraryItem *>> colorDistances(const PColor &target) const;

    bool readOnly;
    bool locked;
    bool shared;
    QList<PColorLibraryItem *> colors;  // owned
    QList<PColorLibraryGroup *> groups; // owned

    // Group records nest no deeper than this in a file; deeper is a damaged file.
    static constexpr int maximumDepth = 64;
    // Reads one group record into this group; false (and the stream's status set) when the
    // data ends early, lies or nests too deep.
    bool read(QDataStream &stream, int depth = 0);
    void write(QDataStream &stream) const;

private:
    PColorLibraryGroup *m_parent;
    QString m_name;
};

QDataStream &operator<<(QDataStream &stream, const PColorLibraryGroup &group);
QDataStream &operator>>(QDataStream &stream, PColorLibraryGroup &group);
