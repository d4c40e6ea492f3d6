#pragma once

#include "gui/prompts.h"

#include <QList>
#include <QQueue>
#include <QString>
#include <QUrl>

namespace mk::test {

// Answers every dialog from queues and records what was shown. Installs
// itself for its lifetime.
class ScriptedPrompts : public Prompts {
public:
    struct Message {
        QString kind;  // "warning", "critical", "information", "question", "password"
        QString title;
        QString text;
        QString details;  // the detailed text of an information box that has one
    };
    struct FileRequest {
        QString kind;  // "open" or "save"
        QString title;
        QString directory;
        QString filter;
    };

    ScriptedPrompts();
    ~ScriptedPrompts() override;

    // Answers for the next file dialogs; an empty text cancels.
    QQueue<QString> files;
    // Answers for the next questions; when empty, the answer is "Nie".
    QQueue<bool> answers;
    // Answers for the next three-way questions; when empty, "Anuluj".
    QQueue<Answer> choices;
    // Answers for the next password prompts (no value cancels); when
    // empty, the prompt is cancelled.
    QQueue<std::optional<QString>> passwords;

    QList<Message> messages;
    QList<FileRequest> file_requests;
    QList<QUrl> opened;

    QString open_file(QWidget* parent, const QString& title, const QString& directory,
                      const QString& filter) override;
    QString save_file(QWidget* parent, const QString& title, const QString& directory,
                      const QString& filter) override;
    void warning(QWidget* parent, const QString& title, const QString& text) override;
    void critical(QWidget* parent, const QString& title, const QString& text) override;
    void information(QWidget* parent, const QString& title, const QString& text) override;
    void information_with_details(QWidget* parent, const QString& title, const QString& text,
                                  const QString& details) override;
    bool question(QWidget* parent, const QString& title, const QString& text) override;
    Answer question_yes_no_cancel(QWidget* parent, const QString& title, const QString& text) override;
    // Recorded as a message of kind "password" whose text is the label.
    std::optional<QString> password(QWidget* parent, const QString& title, const QString& label) override;
    void open_url(const QUrl& url) override;

    // The last message, or an empty one.
    Message last() const { return messages.isEmpty() ? Message{} : messages.last(); }
    void clear() {
        messages.clear();
        file_requests.clear();
        opened.clear();
    }
};

}  // namespace mk::test
