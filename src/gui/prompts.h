#pragma once

#include <QString>
#include <QUrl>

#include <optional>

class QWidget;

namespace mk {

// The one seam between commands and modal UI: file dialogs, message boxes,
// the yes/no question and the desktop's viewer. Tests install a scripted
// implementation with set().
class Prompts {
public:
    virtual ~Prompts() = default;

    // Empty result: the dialog was cancelled. `directory` may be empty (the
    // dialog's own default) or hold a start folder or a proposed file path.
    virtual QString open_file(QWidget* parent, const QString& title, const QString& directory,
                              const QString& filter) = 0;
    virtual QString save_file(QWidget* parent, const QString& title, const QString& directory,
                              const QString& filter) = 0;

    virtual void warning(QWidget* parent, const QString& title, const QString& text) = 0;
    virtual void critical(QWidget* parent, const QString& title, const QString& text) = 0;
    virtual void information(QWidget* parent, const QString& title, const QString& text) = 0;
    // An information box whose `details` the user can unfold and scroll.
    virtual void information_with_details(QWidget* parent, const QString& title, const QString& text,
                                          const QString& details) = 0;
    // A question with the buttons "Tak" and "Nie"; true only for "Tak".
    virtual bool question(QWidget* parent, const QString& title, const QString& text) = 0;
    // A question with "Tak", "Nie" and "Anuluj", "Anuluj" the default and
    // the answer to Escape or closing the box.
    enum class Answer { yes, no, cancel };
    virtual Answer question_yes_no_cancel(QWidget* parent, const QString& title, const QString& text) = 0;

    // Asks for a password (its characters hidden); no value: cancelled.
    virtual std::optional<QString> password(QWidget* parent, const QString& title, const QString& label) = 0;

    // Opens a file with the desktop's default application.
    virtual void open_url(const QUrl& url) = 0;

    static Prompts& get();
    // Installs another implementation (not owned); nullptr restores the default.
    static void set(Prompts* prompts);
};

// The real dialogs.
class DesktopPrompts : public Prompts {
public:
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
    std::optional<QString> password(QWidget* parent, const QString& title, const QString& label) override;
    void open_url(const QUrl& url) override;
};

}  // namespace mk
