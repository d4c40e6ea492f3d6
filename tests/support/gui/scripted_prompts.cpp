/*
 * Replaces the program's dialogs with queues. Each call records its request first and returns
 * without waiting; calls that need an answer take the next one from their queue, or a declining
 * one when it is empty.
 */
#include "support/gui/scripted_prompts.h"

namespace mk::test {

ScriptedPrompts::ScriptedPrompts() { Prompts::set(this); }
// Sets nullptr, not the object installed earlier, so two of these must not overlap in lifetime.
ScriptedPrompts::~ScriptedPrompts() { Prompts::set(nullptr); }

QString ScriptedPrompts::open_file(QWidget*, const QString& title, const QString& directory,
                                   const QString& filter) {
    file_requests.append({QStringLiteral("open"), title, directory, filter});
    // Open and save dialogs share this queue, so answers must be queued in the order the dialogs
    // come: with "a" then "b", an open followed by a save gets "a" and then "b".
    return files.isEmpty() ? QString() : files.dequeue();
}

QString ScriptedPrompts::save_file(QWidget*, const QString& title, const QString& directory,
                                   const QString& filter) {
    file_requests.append({QStringLiteral("save"), title, directory, filter});
    return files.isEmpty() ? QString() : files.dequeue();
}

void ScriptedPrompts::warning(QWidget*, const QString& title, const QString& text) {
    messages.append({QStringLiteral("warning"), title, text, {}});
}

void ScriptedPrompts::critical(QWidget*, const QString& title, const QString& text) {
    messages.append({QStringLiteral("critical"), title, text, {}});
}

void ScriptedPrompts::information(QWidget*, const QString& title, const QString& text) {
    messages.append({QStringLiteral("information"), title, text, {}});
}

void ScriptedPrompts::information_with_details(QWidget*, const QString& title, const QString& text,
                                               const QString& details) {
    // Has the same kind as a plain information box; only details tells them apart.
    messages.append({QStringLiteral("information"), title, text, details});
}

bool ScriptedPrompts::question(QWidget*, const QString& title, const QString& text) {
    messages.append({QStringLiteral("question"), title, text, {}});
    return answers.isEmpty() ? false : answers.dequeue();
}

Prompts::Answer ScriptedPrompts::question_yes_no_cancel(QWidget*, const QString& title, const QString& text) {
    messages.append({QStringLiteral("question"), title, text, {}});
    // Recorded as "question" like the two-way form, but answered from choices, so the two queues
    // advance independently.
    return choices.isEmpty() ? Answer::cancel : choices.dequeue();
}

std::optional<QString> ScriptedPrompts::password(QWidget*, const QString& title, const QString& label) {
    messages.append({QStringLiteral("password"), title, label, {}});
    return passwords.isEmpty() ? std::nullopt : passwords.dequeue();
}

void ScriptedPrompts::open_url(const QUrl& url) { opened.append(url); }

}  // namespace mk::test
