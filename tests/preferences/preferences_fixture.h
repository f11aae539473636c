// What the preferences tests share: a home of their own with a configuration file the test
// writes, a render API that records what the pages send it, a credential store in memory,
// and a script that answers every box with its default (or a chosen button) and records it.
#pragma once

#include "../core/user_folders.h"
#include "PConfigurationContext.h"
#include "PContext.h"
#include "PCredentialStore.h"
#include "PModalDialogs.h"
#include "PRenderContext.h"
#include "engine/orvRT_api_base.h"
#include "engine/orvRT_local_api.h"
#include "engine/orvRT_preferences.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <functional>
#include <memory>

class MemoryCredentialStore : public PCredentialStore::Backend
{
public:
    QMap<QString, QString> entries;
    void read(const QString &, const QString &key, PCredentialStore::ReadDone done) override
    {
        if (entries.contains(key))
            done(PCredentialStore::Ok, entries.value(key), QString());
        else
            done(PCredentialStore::NotFound, QString(), QStringLiteral("not found"));
    }
    void write(const QString &, const QString &key, const QString &secret, PCredentialStore::WriteDone done) override
    {
        if (secret.isEmpty())
            entries.remove(key);
        else
            entries.insert(key, secret);
        done(PCredentialStore::Ok, QString());
    }
};

// Stands in for the started render engine: answers the two real-time options and the
// preferences record, and records every settings change sent.
class RecordingApi : public orvRT_api_base
{
public:
    struct Sent
    {
        int mask;
        int item;
        orvRT_settings settings;
    };
    explicit RecordingApi(orvRT_api &wrapped) : orvRT_api_base(wrapped) {}
    bool get_realtime_settings(orvRT_settings *settings, int mask, int item) override
    {
        if (mask == int(ORV_RT_SET_FAST_UPDATES))
            settings->fast_updates = fastUpdates;
        else if (mask == int(ORV_RT_SET_ITEM) && item == ORV_RT_ITEM_ENGINE_DISPLAY)
            settings->item_value.b = respectOrdering;
        else
            return false;
        return true;
    }
    bool set_realtime_settings(const orvRT_settings *settings, int mask, int item) override
    {
        sent.append({mask, item, *settings});
        return true;
    }
    // An API object that was not started yet has no preferences record.
    orvRT_preferences *get_preferences() override { return started ? &preferences : nullptr; }

    bool started = true;
    std::uint8_t fastUpdates = 0;
    std::uint8_t respectOrdering = 0;
    orvRT_preferences preferences;
    QList<Sent> sent;
};

struct PreferencesHome
{
    QTemporaryDir home;
    PContext *hub = nullptr;
    QStringList asked; // "title|text" of every box and dialog
    std::function<PModalDialogs::Answer(const PModalDialogs::Request &)> answer;
    orvRT_local_api local;
    RecordingApi api{local};

    QString configurationPath() const { return home.filePath("resources/prismel4.xml"); }

    // The configuration file the hub reads, from the sections given (element texts inside).
    bool start(const QByteArray &sections = {})
    {
        if (!home.isValid())
            return false;
        isolateUserFolders(home);
        for (const char *name : {"Renderings", "Scenes", "Animations", "Backplates", "Textures", "Environments",
                                 "Materials", "Colors", "MaterialTemplates"})
            QDir().mkpath(home.filePath("resources/") + QString::fromLatin1(name));
        QFile file(configurationPath());
        if (!file.open(QIODevice::WriteOnly))
            return false;
        file.write("<?xml version=\"1.0\"?>\n<prismel_configuration version=\"4.0.0\">" + sections +
                   "</prismel_configuration>\n");
        file.close();
        hub = PContext::instance();
        hub->configuration->setFlag(false);
        // As the main window does at start: every folder not configured is the standard one.
        hub->configuration->setDefaultFolders();
        PModalDialogs::setScript([this](const PModalDialogs::Request &request) {
            asked << request.title + QLatin1Char('|') + request.text;
            if (answer)
                return answer(request);
            PModalDialogs::Answer reply;
            reply.button = request.defaultButton != QMessageBox::NoButton ? request.defaultButton : QMessageBox::Ok;
            reply.accepted = request.kind == PModalDialogs::Message;
            reply.number = 0;
            return reply;
        });
        return true;
    }

    void useRecordingApi() { hub->renderContext->generalApi = &api; }

    ~PreferencesHome()
    {
        PModalDialogs::setScript({});
        if (hub) {
            hub->renderContext->generalApi = nullptr;
            delete hub;
        }
    }

    QByteArray fileBytes() const
    {
        QFile file(configurationPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // The text of the first element of that name in the saved file; a null text when absent.
    QString stored(const QString &element) const
    {
        QXmlStreamReader xml(fileBytes());
        while (!xml.atEnd())
            if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == element)
                return xml.readElementText();
        return QString();
    }

    int askedCount(const QString &part) const { return asked.filter(part).size(); }
};

template <class T = QAbstractButton>
T *buttonWithText(QWidget *root, const QString &text)
{
    for (T *button : root->findChildren<T *>())
        if (button->text() == text)
            return button;
    return nullptr;
}

// Picks an item the way a user does: the item becomes current and "activated" is emitted.
inline void activateItem(QComboBox *box, int index)
{
    box->setCurrentIndex(index);
    emit box->activated(index);
    emit box->textActivated(box->itemText(index));
}
