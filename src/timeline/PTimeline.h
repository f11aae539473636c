// The items of the timeline tree: an animation item over one animation node, whose start and
// duration live in the node's engine record, and folders that span their children and move
// or stretch them as a whole. Made by the timeline context and the timeline tree; the
// context relays their changes as signals. GUI thread only.
#pragma once

#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>

class PFolderTimeline;
class PNode_animation;
class PTimelineContext;

class PTimeline
{
public:
    enum Kind { AnimationKind = 0, FolderKind = 1 };

    PTimeline(int kind, PTimelineContext *context, PFolderTimeline *parent);
    PTimeline(const PTimeline &) = delete;
    PTimeline &operator=(const PTimeline &) = delete;
    virtual ~PTimeline() = default;

    virtual QString name() const = 0;
    virtual void setName(const QString &name) = 0;
    virtual QList<PTimeline *> children() const = 0;
    virtual void collectAnimations(QList<PTimeline *> &list) = 0;
    virtual float start() const { return startTime; }
    virtual void setStart(float t) { startTime = t; }
    virtual float end() const { return endTime; }
    virtual void setEnd(float t) { endTime = t; }
    virtual void setDuration(float d) = 0;
    virtual bool isFixed() const = 0;
    virtual bool isMovable() const = 0;
    virtual void setStartSnapped(float t) { setStart(t); }
    virtual void setEndSnapped(float t) { setEnd(t); }
    virtual void *attachedObject() const { return nullptr; }
    virtual PNode_animation *animationNode() const { return nullptr; }
    virtual bool accepts(PTimeline *) const { return false; }
    virtual void adopt(PTimeline *) {}
    virtual QColor color() const = 0;

    int kind() const { return itemKind; }
    PFolderTimeline *parent() const { return parentFolder; }
    void setParent(PFolderTimeline *folder) { parentFolder = folder; }
    PTimelineContext *context() const { return timelineContext; }

protected:
    // The time rounded to the nearest frame at the context's frame rate.
    float snap(float t) const;

private:
    int itemKind;
    float startTime = 0.0f;
    float endTime = 0.0f;
    PFolderTimeline *parentFolder;
    PTimelineContext *timelineContext;
};

class PAnimationTimeline : public PTimeline
{
public:
    PAnimationTimeline(PTimelineContext *context, PNode_animation *node);

    QString name() const override;
    void setName(const QString &name) override;
    QList<PTimeline *> children() const override;
    void collectAnimations(QList<PTimeline *> &list) override;
    float start() const override;
    void setStart(float t) override;
    float end() const override;
    void setEnd(float t) override;
    // At least one frame.
    void setDuration(float d) override;
    bool isFixed() const override { return false; }
    bool isMovable() const override { return true; }
    // Drags the left end: the right end stays unless the bar would be shorter than a frame.
    void setStartSnapped(float t) override;
    void setEndSnapped(float t) override;
    PNode_animation *animationNode() const override { return node; }
    // Another animation dropped here joins this item's folder.
    void adopt(PTimeline *item) override;
    QColor color() const override;

private:
    // Copies this node's start and duration to its linked copies, then shows the scene at
    // the current time again.
    void propagate();

    PNode_animation *node;
};

class PFolderTimeline : public PTimeline
{
public:
    PFolderTimeline(const QString &name, PTimelineContext *context, PFolderTimeline *parent);
    ~PFolderTimeline() override;

    QString name() const override { return folderName; }
    void setName(const QString &name) override;
    QList<PTimeline *> children() const override { return items; }
    void collectAnimations(QList<PTimeline *> &list) override;
    // An empty folder spans 0 to 0.
    float start() const override;
    void setStart(float t) override;
    float end() const override;
    void setEnd(float t) override;
    // Scales the children about the folder's start; a folder of no length stays as it is.
    void setDuration(float d) override;
    bool isFixed() const override { return false; }
    bool isMovable() const override { return true; }
    void setStartSnapped(float t) override;
    void setEndSnapped(float t) override;
    // Every animation, and every folder except this one and its ancestors.
    bool accepts(PTimeline *item) const override;
    void adopt(PTimeline *item) override;
    QColor color() const override { return QColor(152, 158, 27); }

    int id() const { return folderId; }
    void setId(int id) { folderId = id; }
    void addChild(PTimeline *item);
    // Hands the item back to its owner: it is not deleted.
    void removeChild(PTimeline *item);
    int indexOf(PTimeline *item) const;
    void deleteChildren();

private:
    QList<PTimeline *> items;
    QString folderName;
    int folderId = 0;
};

// Folder paths ("a/b/c") and folder entries ("name|id") as the timeline tree stores them in
// an animation's text.
QString joinTimelinePath(const QString &prefix, const QString &name);
QStringList splitTimelinePath(const QString &path);
QString lastPathElement(const QString &path);
QString parentPath(const QString &path);
// The name part of "name|id"; id is set only when the entry has a readable number.
QString parseFolderEntry(const QString &text, int &id);
QString makeFolderEntry(const QString &text, int id);
