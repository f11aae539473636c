// Shared by the colour page tests: a colour library in a temporary folder, built group by
// group in memory, and a script that answers every box in turn and remembers the questions.
#pragma once

#include "PConfigurationContext.h"
#include "PModalDialogs.h"
#include "library/PColorLibrary.h"
#include "library/PColorLibraryGroup.h"

#include <QList>
#include <QTemporaryDir>

#include <functional>
#include <memory>

using Answerer = std::function<PModalDialogs::Answer(const PModalDialogs::Request &)>;

// Scripted answers in order; once they run out a message is confirmed with its default
// button (or OK) and every other question is cancelled.
class DialogScript
{
public:
    DialogScript()
    {
        PModalDialogs::setScript([this](const PModalDialogs::Request &request) {
            asked << request;
            if (!answers.isEmpty())
                return answers.takeFirst()(request);
            PModalDialogs::Answer answer;
            if (request.kind == PModalDialogs::Message) {
                answer.button = request.defaultButton != QMessageBox::NoButton ? request.defaultButton
                                                                               : QMessageBox::Ok;
            } else {
                answer.accepted = false;
                answer.button = QMessageBox::Cancel;
                answer.number = 0;
            }
            return answer;
        });
    }
    ~DialogScript() { PModalDialogs::setScript({}); }

    void text(const QString &value)
    {
        answers << [value](const PModalDialogs::Request &) {
            PModalDialogs::Answer answer;
            answer.text = value;
            return answer;
        };
    }
    void cancel()
    {
        answers << [](const PModalDialogs::Request &) {
            PModalDialogs::Answer answer;
            answer.accepted = false;
            answer.button = QMessageBox::Cancel;
            return answer;
        };
    }
    void button(QMessageBox::StandardButton button)
    {
        answers << [button](const PModalDialogs::Request &) {
            PModalDialogs::Answer answer;
            answer.button = button;
            return answer;
        };
    }
    void file(const QString &path) { text(path); }
    // A dialog answered with a result code after the test has filled it in.
    void dialog(int result, std::function<void(QDialog *)> fill = {})
    {
        answers << [result, fill](const PModalDialogs::Request &request) {
            if (fill && request.dialog)
                fill(request.dialog);
            PModalDialogs::Answer answer;
            answer.number = result;
            answer.accepted = result != 0;
            return answer;
        };
    }

    QList<PModalDialogs::Request> asked;
    QList<Answerer> answers;
};

inline PColorLibraryGroup *topGroup(PColorLibrary &library, const QString &name, bool readOnly = false,
                                    bool locked = false, bool shared = false)
{
    PColorLibraryGroup *group = library.createGroup(name);
    if (group) {
        group->readOnly = readOnly;
        group->locked = locked;
        group->shared = shared;
    }
    return group;
}

inline PColor grey(float value)
{
    return PColor::fromRGB(value, value, value);
}
