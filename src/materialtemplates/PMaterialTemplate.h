// A material template: the material files that sit in its folder and the mapping entries
// that say which imported parts take which of those materials. The import and the
// template dialog hand one to the scene model, which applies it to the tree.
#pragma once

#include <QString>

#include <vector>

class orvRT_api;

// One entry of a template's mapping.
struct PMaterialMapping {
    enum Flags { MatchNodeName = 1, MatchMaterialName = 2 };
    QString pattern; // wildcards allowed: "*", "?", "[...]"
    QString target;  // the name of the material the matching parts get
    int flags = 0;
};

class PMaterialTemplate
{
public:
    QString path;
    std::vector<PMaterialMapping> mapping;

    // Reads every material file (".mtl") in the folder of the template at templatePath into
    // the engine scene of the API; returns how many were read.
    static int loadMaterials(const QString &templatePath, orvRT_api *api);
};
