// A material template: an ordered list of rules saying which material each imported part
// receives, kept in a folder of its own as a ".pmt" rule file beside copies of the
// materials (".mtl") and textures that the rules name.
#pragma once

#include <QString>

#include <set>
#include <utility>
#include <vector>

class orvRT_api;

// One rule: a source pattern matched against node names and/or imported material names,
// and the material the matching parts get.
struct PMaterialTemplateRule {
    enum Source { SourcePart = 1, SourceMaterial = 2 };

    PMaterialTemplateRule() = default;
    PMaterialTemplateRule(const QString &src, const QString &dst, int flag)
        : src(src), dst(dst), flag((flag & 3) ? flag : SourcePart)
    {
    }

    QString src; // wildcards allowed: "*", "?", "[...]"; exactly "*" is the catch-all
    QString dst; // empty: no material chosen yet
    int flag = SourcePart;

    bool operator==(const PMaterialTemplateRule &) const = default;
};

class PMaterialTemplate
{
public:
    explicit PMaterialTemplate(bool readOnly = false) : readOnly(readOnly) {}

    QString path; // the rule file: root/name/name.pmt
    std::vector<PMaterialTemplateRule> rules;
    int defaultMapping = PMaterialTemplateRule::SourceMaterial;
    // Set for templates of read-only roots and for rule files outside the template roots:
    // their folders are never synchronised, renamed or removed.
    const bool readOnly;

    QString name() const;
    QString folder() const;
    bool isEmpty() const;

    void setDefaultMapping(int kind);
    PMaterialTemplateRule addRule(const QString &src, const QString &dst);
    void updateRule(const QString &oldSrc, const QString &oldDst, const QString &newSrc, const QString &newDst);
    void removeRule(const QString &src, const QString &dst);
    // Kind 1 maps the parts that carry a target material; partsByMaterial holds
    // (material name, part name) of the scene's parts (PSceneModel::applyToAll).
    int addRulesFromScene(orvRT_api *api, int kind,
                          const std::set<std::pair<QString, QString>> &partsByMaterial = {});

    // Reads a rule file; on failure the record is left as it was.
    bool load(const QString &path);
    // Writes the rule file (after synchronising the folder's materials when given an API).
    // A failed write leaves the previous file in place.
    bool save(orvRT_api *api);

    // Reads every material file of the folder into the engine.
    bool loadMaterials(orvRT_api *api) const;
    // Same, for the folder of the rule file at templatePath; returns how many were read.
    static int loadMaterials(const QString &templatePath, orvRT_api *api);
    void syncMaterials(orvRT_api *api);

    bool rename(const QString &newName);
    bool copyFrom(const QString &newName, const PMaterialTemplate &source);
    bool removeFolder();

private:
    void moveCatchAllLast(bool resetFlag);
};

// Makes root/name with an empty rule file; null when the name is unusable, the folder
// already exists or the file cannot be written.
PMaterialTemplate *createTemplateIn(const QString &root, const QString &name, orvRT_api *api);
// A name that can stand as a single folder and file name.
bool isValidTemplateName(const QString &name);
