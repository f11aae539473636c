// The Scene page over a scene on a local render API: models with parts, a folded chain of
// groups, a light, an instance, linked and plain animations and a camera with animations.
// Helpers find rows by their path of names and drive drags through the tree's drag loop.
#pragma once

#include "../scenemodel/scene_fixture.h"

#include "PModalDialogs.h"
#include "PRenderContext.h"
#include "PSelection.h"
#include "project/PProjectMaterialModel.h"
#include "project/PScenePage.h"
#include "project/PSceneTreeWidget.h"
#include "project/PSceneTreeWidgetItem.h"

#include <QApplication>
#include <QCheckBox>
#include <QDrag>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>

#include <functional>
#include <memory>

struct ScenePageFixture : SceneFixture {
    std::unique_ptr<PProjectMaterialModel> materials;
    std::unique_ptr<PScenePage> page;
    QStringList questions; // titles of the boxes the page and the tree asked

    bool start(const char *sceneFile = "../project/scenepage.bip")
    {
        if (!SceneFixture::start(sceneFile))
            return false;
        hub->renderContext->generalApi = api.get();
        hub->undo->clear();
        hub->selection->clear(false);
        materials = std::make_unique<PProjectMaterialModel>(hub);
        page = std::make_unique<PScenePage>(materials.get());
        page->resize(420, 1000);
        page->show();
        return QTest::qWaitForWindowExposed(page.get()) || page->isVisible();
    }

    void stop()
    {
        PModalDialogs::setScript({});
        PSceneTreeWidget::setDragLoop({});
        page.reset();
        materials.reset();
        if (!api)
            return;
        dispatch();
        hub->selection->clear(false);
        hub->undo->clear();
        hub->renderContext->generalApi = nullptr;
        SceneFixture::stop();
    }

    // Answers every box: the hierarchy question with `hierarchy` (ticking "Do not show this
    // message again" when asked), every other box with `button`.
    void answer(QMessageBox::StandardButton hierarchy, bool dontAskAgain = false,
                QMessageBox::StandardButton button = QMessageBox::Yes)
    {
        PModalDialogs::setScript([this, hierarchy, dontAskAgain, button](const PModalDialogs::Request &r) {
            questions << r.title;
            PModalDialogs::Answer a;
            if (r.kind == PModalDialogs::Dialog) {
                if (auto *box = qobject_cast<QMessageBox *>(r.dialog); box && box->checkBox())
                    box->checkBox()->setChecked(dontAskAgain);
                a.number = hierarchy;
            }
            a.button = button;
            return a;
        });
    }

    PSceneTreeWidget *tree() const { return page->sceneTree(); }

    // "Body/A" below the Models row, "Cameras/Front/orbit" below the Cameras row.
    PSceneTreeWidgetItem *row(const QString &path) const
    {
        QStringList names = path.split(QLatin1Char('/'));
        QTreeWidgetItem *at = page->modelsRow();
        if (names.front() == QLatin1String("Cameras")) {
            at = page->camerasRow();
            names.removeFirst();
        }
        for (const QString &name : names) {
            QTreeWidgetItem *next = nullptr;
            for (int i = 0; at && i < at->childCount() && !next; ++i)
                if (at->child(i)->text(0) == name)
                    next = at->child(i);
            at = next;
        }
        return static_cast<PSceneTreeWidgetItem *>(at);
    }

    PNode *nodeOf(const QString &path) const
    {
        PSceneTreeWidgetItem *r = row(path);
        return r ? r->node() : nullptr;
    }

    static QStringList childTexts(const QTreeWidgetItem *parent)
    {
        QStringList texts;
        for (int i = 0; parent && i < parent->childCount(); ++i)
            texts << parent->child(i)->text(0);
        return texts;
    }

    static QStringList childNames(const PNode *parent)
    {
        QStringList names;
        for (const PNode *n : parent->children)
            names << n->name;
        return names;
    }

    // The names of the engine items in a group's list, in list order.
    static QStringList engineNames(const PNode *group)
    {
        QStringList names;
        orvGroup *g = group->engineGroup();
        for (orvGroup_item *i = g ? g->items : nullptr; i; i = i->next) {
            if (orvObject *o = i->object())
                names << QString::fromUtf8(o->name);
            else if (orvAnimation *a = i->animation())
                names << QString::fromUtf8(a->name);
            else if (orvGroup *child = i->group())
                names << QString::fromUtf8(child->name);
            else if (orvLight *l = i->light())
                names << QString::fromUtf8(l->name);
        }
        return names;
    }

    // A point of the row at the given fraction of its height from its top, the row scrolled
    // into view first.
    QPoint pointIn(const QTreeWidgetItem *r, double fraction) const
    {
        tree()->scrollToItem(r);
        const QRect rect = tree()->visualItemRect(r);
        return QPoint(rect.center().x(), rect.top() + int(fraction * rect.height()));
    }
    QPoint centreOf(const QTreeWidgetItem *r) const { return pointIn(r, 0.5); }

    // Presses on the row and moves past the drag distance with the modifiers; whatever drag
    // starts runs the loop set with setDragLoop.
    void pressAndDrag(const QTreeWidgetItem *r, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QWidget *viewport = tree()->viewport();
        const QPoint at = centreOf(r);
        QMouseEvent press(QEvent::MouseButtonPress, at, viewport->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                          modifiers);
        QApplication::sendEvent(viewport, &press);
        const QPoint to = at + QPoint(QApplication::startDragDistance() + 4, 0);
        QMouseEvent move(QEvent::MouseMove, to, viewport->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, modifiers);
        QApplication::sendEvent(viewport, &move);
    }

    // The window system enters the view before it moves over it or drops: Qt hands those
    // events only to the widget that took the enter.
    void enter(const QMimeData *data, const QPoint &at, Qt::DropActions actions)
    {
        QDragEnterEvent event(at, actions, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(tree()->viewport(), &event);
    }

    // One hover of the drag over the tree; true when the tree accepted it.
    bool hover(const QMimeData *data, const QPoint &at, Qt::DropActions actions = Qt::MoveAction | Qt::CopyAction)
    {
        enter(data, at, actions);
        QDragMoveEvent event(at, actions, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(tree()->viewport(), &event);
        return event.isAccepted();
    }

    bool drop(const QMimeData *data, const QPoint &at, Qt::DropActions actions = Qt::MoveAction | Qt::CopyAction)
    {
        enter(data, at, actions);
        QDropEvent event(at, actions, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(tree()->viewport(), &event);
        return event.isAccepted();
    }

    // Starts a drag of the row; `during` runs inside the drag loop with the drag's payload.
    // Returns whether a drag started at all.
    bool drag(const QTreeWidgetItem *r, Qt::KeyboardModifiers modifiers, const std::function<void(QMimeData *)> &during)
    {
        bool started = false;
        PSceneTreeWidget::setDragLoop([&](QDrag *d, Qt::DropAction) {
            started = true;
            during(d->mimeData());
            QDragLeaveEvent leave;
            QApplication::sendEvent(tree()->viewport(), &leave);
            return Qt::IgnoreAction;
        });
        pressAndDrag(r, modifiers);
        // The drag took the button's release, as the window system's drag does.
        PSceneTreeWidget::setDragLoop({});
        return started;
    }
};
