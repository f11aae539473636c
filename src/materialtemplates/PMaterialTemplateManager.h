// Material templates: map imported part and material names to library materials. Knows the
// configured template folders (the default one first), owns every template found in them,
// keeps the current one, and moves templates in and out as ".pmtp" packages.
#pragma once

#include "PConfigurationContext.h"

#include <QList>
#include <QObject>
#include <QStringList>

#include <vector>

class PMaterialTemplate;
class QWidget;
class orvRT_api;

class PMaterialTemplateManager : public QObject
{
    Q_OBJECT
public:
    explicit PMaterialTemplateManager(const QList<LibraryFolderEntry> &roots);
    ~PMaterialTemplateManager() override;

    QList<LibraryFolderEntry> rootFolders() const { return folders; }

    // The engine whose materials new templates and exports synchronise with; may stay null.
    orvRT_api *renderApi = nullptr;

    std::vector<PMaterialTemplate *> templates; // owned
    PMaterialTemplate *current = nullptr;

    QStringList templateNames() const;
    bool hasTemplate(const QString &name) const; // ignoring letter case
    PMaterialTemplate *findTemplate(const QString &name) const; // exact

    PMaterialTemplate *createTemplate(const QString &name);
    bool duplicateCurrent(const QString &name);
    bool renameCurrent(const QString &name);
    bool deleteTemplate(const QString &name);
    bool selectTemplate(const QString &file);

    bool exportTemplate(QWidget *parent);
    PMaterialTemplate *importTemplate(QWidget *parent);

    // True when the template's folder stands directly in one of the roots.
    bool inRoots(const PMaterialTemplate &t) const;

signals:
    void updated();

private:
    void loadTemplates();
    bool removeTemplate(PMaterialTemplate *t);

    QList<LibraryFolderEntry> folders;
};
