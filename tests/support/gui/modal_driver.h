#pragma once

#include <QDialog>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <functional>

namespace mk::test {

// The one driver of modal dialogs in the GUI tests. Each showing of a dialog
// (a new one, or the same one shown again) goes to the first rule for its
// class: `next` rules act once each, in order, an `every` rule on every
// showing. A showing that no rule takes is rejected and counted as
// unexpected; a dialog that its act leaves open is closed with -1 and
// counted. Stops with the test that made it.
class ModalDriver : public QObject {
public:
    ModalDriver();

    // The next showing of a D gets `act`.
    template <class D>
    ModalDriver& next(std::function<void(D&)> act) {
        rules_.append({&D::staticMetaObject, wrap(std::move(act)), true});
        return *this;
    }
    // Every showing of a D gets `act`.
    template <class D>
    ModalDriver& every(std::function<void(D&)> act) {
        rules_.append({&D::staticMetaObject, wrap(std::move(act)), false});
        return *this;
    }

    // Runs `dialog` modally, doing `act` once it shows; returns exec's result.
    static int exec(QDialog& dialog, const std::function<void()>& act);

    // Showings, in order: the class and the title of each dialog.
    QStringList classes;
    QStringList titles;
    // Showings of dialogs of the given class (qobject_cast sense).
    int shown(const QMetaObject& type) const;
    int unexpected = 0;
    int left_open = 0;
    qint64 first_ms = -1;  // from the driver's start to the first showing

private:
    struct Rule {
        const QMetaObject* type;
        std::function<void(QDialog&)> act;
        bool once;
    };
    template <class D>
    static std::function<void(QDialog&)> wrap(std::function<void(D&)> act) {
        return [act = std::move(act)](QDialog& dialog) { act(static_cast<D&>(dialog)); };
    }
    void poll();
    void handle(QDialog& dialog);

    QList<Rule> rules_;
    QList<QPointer<QDialog>> showing_;
    QList<const QMetaObject*> shown_types_;
    QTimer timer_;
    QElapsedTimer clock_;
    bool busy_ = false;
};

}  // namespace mk::test
