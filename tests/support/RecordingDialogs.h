#pragma once
// Sees every message box and answers every password box, in place of the real dialogs.
#include "ui/Dialogs.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace testsupport {

class RecordingDialogs : public zsv::Dialogs {
public:
    struct Box {
        zsv::BoxKind kind;
        QString text;
    };
    void Message(QWidget*, zsv::BoxKind kind, const QString& text) override {
        boxes.append({kind, text});
    }
    std::optional<QString> Password(QWidget*, const QString& caption, const QString& prompt) override {
        prompts.append(caption + QStringLiteral("|") + prompt);
        if (answers.isEmpty())
            return std::nullopt;  // Cancel
        return answers.takeFirst();
    }
    QStringList texts() const {
        QStringList t;
        for (const Box& b : boxes)
            t << b.text;
        return t;
    }

    QList<Box> boxes;
    QStringList prompts;
    QStringList answers;  // password answers, in order; none left means Cancel

private:
    Scoped scope_{*this};
};

} // namespace testsupport
