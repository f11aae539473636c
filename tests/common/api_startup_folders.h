// What a test needs to start a local render API as the program does: a program folder with
// a program file in it, a preferences folder with the given "prismel.xml", and the path of
// the start-up scene.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include "engine/orvRT_local_api.h"

struct ApiStartupFolders {
    QTemporaryDir programFolder, preferencesFolder;
    QByteArray programPath, preferencesPath, startupScene;

    bool prepare(const QByteArray& preferencesXml)
    {
        qunsetenv("PRISMEL");
        if (!programFolder.isValid() || !preferencesFolder.isValid()) return false;
        QFile program(programFolder.filePath("prismel"));
        if (!program.open(QIODevice::WriteOnly)) return false;
        program.close();
        QFile xml(preferencesFolder.filePath("prismel.xml"));
        if (!xml.open(QIODevice::WriteOnly) || xml.write(preferencesXml) != preferencesXml.size()) return false;
        xml.close();
        programPath = QFile::encodeName(program.fileName());
        preferencesPath = QFile::encodeName(preferencesFolder.path());
        startupScene = QFile::encodeName(QStringLiteral(PRISMEL_SOURCE_DIR "/res/startup.bip"));
        return true;
    }

    // The arguments that start a local render API on sceneFile as the program does. They
    // point into these paths and sceneFile, which must outlive the init call.
    orvRT_init_args initArgs(const QByteArray& sceneFile) const
    {
        orvRT_init_args args;
        args.program_path = programPath.constData();
        args.preferences_folder = preferencesPath.constData();
        args.scene_file = sceneFile.constData();
        return args;
    }
};
