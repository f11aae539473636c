// A scene on a local render API with the hub's render context pointed at it, for the tests of
// the properties tab and its pages; made afresh for each test, so edits never carry over.
#pragma once

#include "../scenemodel/scene_fixture.h"

#include "PModalDialogs.h"
#include "PRenderContext.h"
#include "PSelection.h"

#include <QList>

struct PropertiesFixture : SceneFixture {
    // The render API may be one of the tests' own kind of local API.
    bool start(const char *sceneFile = "../project/properties.bip", std::unique_ptr<orvRT_local_api> own = nullptr)
    {
        isolateUserFolders(home);
        if (!folders.prepare("<renderthreads>2</renderthreads>\n"))
            return false;
        orv_register_messages_class(&log);
        api = own ? std::move(own) : std::make_unique<orvRT_local_api>();
        const QByteArray scene = QFile::encodeName(QStringLiteral(PRISMEL_TEST_DATA "/scenemodel/") + sceneFile);
        orvRT_init_args a;
        a.program_path = folders.programPath.constData();
        a.preferences_folder = folders.preferencesPath.constData();
        a.scene_file = scene.constData();
        if (api->init(&a, nullptr) != ORV_RT_OK || api->parse_scene(nullptr) != ORV_RT_OK || api->setup(true) != ORV_RT_OK)
            return false;
        hub = PContext::instance();
        model = hub->sceneModel;
        model->setRenderApi(api.get());
        model->rebuild();
        hub->renderContext->generalApi = api.get();
        hub->renderContext->paused = false;
        hub->undo->clear();
        hub->selection->clear(false);
        return true;
    }

    void stop()
    {
        PModalDialogs::setScript({});
        if (!api)
            return;
        dispatch();
        hub->selection->clear(false);
        hub->undo->clear();
        hub->renderContext->generalApi = nullptr;
        SceneFixture::stop();
    }

    PNode *camera(const char *name) const
    {
        for (PNode *n : model->cameraNodes)
            if (n->name == QString::fromUtf8(name))
                return n;
        return nullptr;
    }

    // Answers the questions in turn (the last one again when they run out) and keeps what was
    // asked.
    void answer(const QList<PModalDialogs::Answer> &answers)
    {
        asked.clear();
        PModalDialogs::setScript([this, answers](const PModalDialogs::Request &request) {
            asked << request;
            const int k = std::min(int(asked.size()) - 1, int(answers.size()) - 1);
            return k >= 0 ? answers[k] : PModalDialogs::Answer{};
        });
    }

    static PModalDialogs::Answer text(const QString &typed)
    {
        PModalDialogs::Answer a;
        a.text = typed;
        return a;
    }

    static PModalDialogs::Answer cancel()
    {
        PModalDialogs::Answer a;
        a.accepted = false;
        a.button = QMessageBox::Cancel;
        return a;
    }

    QList<PModalDialogs::Request> asked;
};
