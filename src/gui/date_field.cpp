#include "gui/date_field.h"

#include "core/records/record_rules.h"

#include <QCalendarWidget>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLocale>
#include <QLineEdit>
#include <QScreen>
#include <QToolButton>
#include <QVBoxLayout>

#include <limits>

namespace mk {

DateField::DateField(QWidget* parent) : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);

    edit_ = new QLineEdit(this);
    edit_->setObjectName(QStringLiteral("date_text"));
    edit_->setPlaceholderText(QStringLiteral("rrrr-mm-dd"));
    edit_->setClearButtonEnabled(true);
    // Any text gets in, so that nothing typed is dropped unseen; whether it
    // is a date is decided as the user types.
    edit_->setMaxLength(std::numeric_limits<int>::max());
    edit_->installEventFilter(this);
    layout->addWidget(edit_, 1);

    button_ = new QToolButton(this);
    button_->setObjectName(QStringLiteral("date_calendar_btn"));
    button_->setText(QStringLiteral("▾"));
    button_->setToolTip(QStringLiteral("Wybierz datę z kalendarza"));
    layout->addWidget(button_);

    // Focus goes to the text; the wrapper itself is no tab stop.
    setFocusProxy(edit_);

    // Any change of the text counts, not only typing: the clear button and
    // assistive tools that set the text directly change it too.
    connect(edit_, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (!showing_) on_text_edited(text);
    });
    connect(button_, &QToolButton::clicked, this, &DateField::open_calendar);
}

void DateField::set_label(const QString& label) {
    setAccessibleName(label);
    edit_->setAccessibleName(label);
    edit_->setAccessibleDescription(QStringLiteral("Data w formacie rrrr-mm-dd; puste pole oznacza brak daty"));
    button_->setAccessibleName(QStringLiteral("Kalendarz: ") + label);
}

void DateField::set_date(const std::optional<QDate>& date) {
    date_ = (date && date->isValid()) ? date : std::nullopt;
    show_text();
    emit date_changed();
}

void DateField::set_text(const QString& text) {
    edit_->setText(text);  // read as typed
    if (date_) show_text();
}

void DateField::show_text() {
    showing_ = true;
    edit_->setText(date_ ? date_->toString(QString::fromLatin1(display_format)) : QString());
    showing_ = false;
    mark_invalid(false);
}

void DateField::on_text_edited(const QString& text) {
    if (text.trimmed().isEmpty()) {
        date_.reset();
        mark_invalid(false);
        emit date_changed();
        return;
    }
    date_ = typed_date(text);
    mark_invalid(!date_);
    emit date_changed();
}

void DateField::mark_invalid(bool invalid) {
    invalid_ = invalid;
    edit_->setStyleSheet(invalid ? QStringLiteral("QLineEdit { background: #ffe0e0; }") : QString());
    edit_->setToolTip(invalid ? QStringLiteral("To nie jest data – wpisz rrrr-mm-dd (albo dd.mm.rrrr) lub wyczyść pole")
                              : QString());
}

bool DateField::eventFilter(QObject* watched, QEvent* event) {
    // A date is shown in the one display format once the field is left;
    // other text stays for the user to mend.
    if (watched == edit_ && event->type() == QEvent::FocusOut && date_) show_text();
    return QWidget::eventFilter(watched, event);
}

void DateField::open_calendar() {
    if (!popup_) {
        popup_ = new QWidget(this, Qt::Popup);
        popup_->setObjectName(QStringLiteral("date_popup"));
        popup_->setAccessibleName(QStringLiteral("Kalendarz"));
        auto* layout = new QVBoxLayout(popup_);
        layout->setContentsMargins(1, 1, 1, 1);
        calendar_ = new QCalendarWidget(popup_);
        calendar_->setObjectName(QStringLiteral("date_calendar"));
        calendar_->setAccessibleName(QStringLiteral("Kalendarz"));
        calendar_->setGridVisible(true);
        // Month and day names in Polish whatever the system locale.
        calendar_->setLocale(QLocale(QLocale::Polish, QLocale::Poland));
        layout->addWidget(calendar_);
        connect(calendar_, &QCalendarWidget::clicked, this, [this](QDate d) {
            set_date(d);
            popup_->hide();
        });
        connect(calendar_, &QCalendarWidget::activated, this, [this](QDate d) {
            set_date(d);
            popup_->hide();
        });
    }
    calendar_->setSelectedDate(date_.value_or(QDate::currentDate()));
    popup_->adjustSize();
    QPoint pos = mapToGlobal(QPoint(0, height()));
    if (const QScreen* s = screen()) {
        const QRect avail = s->availableGeometry();
        if (pos.y() + popup_->height() > avail.bottom()) pos.setY(mapToGlobal(QPoint(0, 0)).y() - popup_->height());
        if (pos.x() + popup_->width() > avail.right()) pos.setX(avail.right() - popup_->width());
    }
    popup_->move(pos);
    popup_->show();
    calendar_->setFocus();
}

}  // namespace mk
