/*
 * Sets up localization once on the running QApplication, then builds ordinary Qt dialogs and reads
 * the wording back from their widgets and from the default QLocale. Translators and the default
 * locale belong to the whole process, so the tests share what initTestCase installed and none of
 * them sets it up again.
 */
#include "gui/localization.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

using namespace mk;

// Qt's own dialogs and the default locale after the start-up set-up.
class TestLocalization : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        QVERIFY(setup_localization(*qobject_cast<QApplication*>(QCoreApplication::instance())));
    }

    void message_box_buttons_are_polish_data() {
        QTest::addColumn<int>("button");
        QTest::addColumn<QString>("text");
        QTest::newRow("ok") << int(QMessageBox::Ok) << QStringLiteral("OK");
        QTest::newRow("cancel") << int(QMessageBox::Cancel) << QStringLiteral("Anuluj");
        QTest::newRow("yes") << int(QMessageBox::Yes) << QStringLiteral("Tak");
        QTest::newRow("no") << int(QMessageBox::No) << QStringLiteral("Nie");
    }
    void message_box_buttons_are_polish() {
        QFETCH(int, button);
        QFETCH(QString, text);
        QMessageBox box(QMessageBox::Information, QStringLiteral("Tytuł"), QStringLiteral("Tekst"),
                        QMessageBox::StandardButtons(button));
        // The button is looked up by its role, so a missing translation fails on the text
        // comparison and not on the lookup.
        QAbstractButton* b = box.button(QMessageBox::StandardButton(button));
        QVERIFY(b);
        // Qt marks the keyboard shortcut with an ampersand inside the text, as in "&Tak"; it is
        // taken out so that its position does not matter.
        QCOMPARE(b->text().remove(QLatin1Char('&')), text);
    }

    void default_locale_is_polish() {
        QCOMPARE(QLocale().language(), QLocale::Polish);
        // Polish has two forms of a month's name, and locale data may give either for monthName,
        // so both pass. The standalone name must be the nominative. Months count from 1, and day 1
        // is Monday.
        const QStringList january{QStringLiteral("stycznia"), QStringLiteral("styczeń")};
        QVERIFY2(january.contains(QLocale().monthName(1)), qPrintable(QLocale().monthName(1)));
        QCOMPARE(QLocale().standaloneMonthName(1), QStringLiteral("styczeń"));
        QCOMPARE(QLocale().dayName(1), QStringLiteral("poniedziałek"));
    }

    // The end-to-end tests type paths into this dialog by these names.
    void file_dialog_is_qt_own_and_polish() {
        // A native dialog would have no Qt child widgets, and the lookups by object name below
        // would find nothing.
        QVERIFY(QCoreApplication::testAttribute(Qt::AA_DontUseNativeDialogs));
        QFileDialog dialog;
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        auto* buttons = dialog.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
        QVERIFY(buttons);
        QCOMPARE(buttons->button(QDialogButtonBox::Open)->text().remove(QLatin1Char('&')),
                 QStringLiteral("Otwórz"));
        QCOMPARE(buttons->button(QDialogButtonBox::Cancel)->text().remove(QLatin1Char('&')),
                 QStringLiteral("Anuluj"));
        auto* name_label = dialog.findChild<QLabel*>(QStringLiteral("fileNameLabel"));
        QVERIFY(name_label);
        QCOMPARE(name_label->text().remove(QLatin1Char('&')), QStringLiteral("Nazwa pliku:"));

        // Qt's own Polish word for the save button.
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        // The same button box is asked again: changing the accept mode swaps its Open button for a
        // Save button.
        QCOMPARE(buttons->button(QDialogButtonBox::Save)->text().remove(QLatin1Char('&')),
                 QStringLiteral("Zachowaj"));
    }
};

QTEST_MAIN(TestLocalization)
#include "test_localization.moc"
