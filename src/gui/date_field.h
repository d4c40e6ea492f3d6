#pragma once

#include <QDate>
#include <QWidget>

#include <optional>

class QCalendarWidget;
class QLineEdit;
class QToolButton;

namespace mk {

// A date field that can be empty: a line edit taking a date (yyyy-MM-dd, or
// day first with dots) or nothing, and a button that opens a calendar pop-up.
// An empty field shows nothing; a date is shown as yyyy-MM-dd once the field
// is left; text that is not a date is kept as typed and marked, and the form
// refuses to save it.
class DateField : public QWidget {
    Q_OBJECT
public:
    explicit DateField(QWidget* parent = nullptr);

    static constexpr const char* display_format = "yyyy-MM-dd";

    // No value when the field is empty.
    std::optional<QDate> date() const { return date_; }
    void set_date(const std::optional<QDate>& date);
    // Sets the text as if typed: a date is shown as yyyy-MM-dd, anything
    // else stays as it is, marked.
    void set_text(const QString& text);
    void clear() { set_date(std::nullopt); }
    bool is_empty() const { return !date_.has_value(); }
    // True when the field holds text that is not a date.
    bool has_invalid_text() const { return invalid_; }

    // The label text: becomes the accessible name of the field and its parts.
    void set_label(const QString& label);

    QLineEdit* line_edit() const { return edit_; }
    QToolButton* calendar_button() const { return button_; }
    // The pop-up's calendar; exists once the pop-up was opened.
    QCalendarWidget* calendar() const { return calendar_; }
    QWidget* popup() const { return popup_; }

    void open_calendar();

signals:
    void date_changed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void on_text_edited(const QString& text);
    void show_text();
    void mark_invalid(bool invalid);

    QLineEdit* edit_ = nullptr;
    QToolButton* button_ = nullptr;
    QWidget* popup_ = nullptr;
    QCalendarWidget* calendar_ = nullptr;
    std::optional<QDate> date_;
    bool showing_ = false;  // the text is being set from the date
    bool invalid_ = false;
};

}  // namespace mk
