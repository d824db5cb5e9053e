// A UserInteraction that records what the program would have shown or asked
// instead of showing anything: the messages with their icons, the beeps and
// the changed files asked about.
#pragma once

#include "app/user_interaction.h"

#include <QString>

#include <vector>

namespace gearloft::testing {

struct Message {
    QString text;
    MessageIcon icon;
};

class RecordingUserInteraction : public UserInteraction {
public:
    void ShowMessage(const QString& text, MessageIcon icon) override {
        messages.push_back({text, icon});
    }
    void Beep() override { ++beeps; }
    ChangedFileAnswer AskAboutChangedFile(const QString& path) override {
        asked.push_back(path);
        return changedFileAnswer;
    }

    std::vector<Message> messages;
    int beeps = 0;
    std::vector<QString> asked;  // the files asked about, in order
    ChangedFileAnswer changedFileAnswer = ChangedFileAnswer::Overwrite;
};

}  // namespace gearloft::testing
