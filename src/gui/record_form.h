#pragma once

#include "core/records/record_store.h"

#include <QDialog>
#include <QStringList>

#include <array>
#include <optional>

class QGroupBox;
class QGridLayout;
class QLineEdit;
class QPushButton;
class QScrollArea;

namespace mk {

class DateField;

// The modal form for the 26 fields of one register entry. It only collects
// input; the command checks and writes it.
class AddRecordForm : public QDialog {
    Q_OBJECT
public:
    // Without field texts the form is empty and titled "Dodaj rekord"; with
    // them (26 texts in column order) it is filled and titled "Edytuj rekord".
    explicit AddRecordForm(QWidget* parent, const std::optional<QStringList>& record = std::nullopt);

    RecordData get_data() const;
    // The first date field, in column order, holding text that is not a
    // date; such a form is not saved.
    const DateField* first_invalid_date() const;
    static std::optional<QString> _date_or_none(const DateField* field);

    QLineEdit* nazwisko_input = nullptr;
    QLineEdit* imiona_input = nullptr;
    DateField* data_urodzenia_input = nullptr;
    QLineEdit* miejsce_urodzenia_input = nullptr;
    QLineEdit* wyznanie_input = nullptr;
    QLineEdit* adres_input = nullptr;
    QLineEdit* imie_ojca_input = nullptr;
    QLineEdit* wyznanie_ojca_input = nullptr;
    QLineEdit* imie_matki_input = nullptr;
    QLineEdit* nazwisko_panienskie_input = nullptr;
    QLineEdit* wyznanie_matki_input = nullptr;
    DateField* data_chrztu_input = nullptr;
    QLineEdit* miejsce_chrztu_input = nullptr;
    QLineEdit* ksiega_chrztow_input = nullptr;
    DateField* data_bierzmowania_input = nullptr;
    QLineEdit* miejsce_bierzmowania_input = nullptr;
    QLineEdit* imie_przyjete_input = nullptr;
    QLineEdit* swiadek_bierzmowania_input = nullptr;
    QLineEdit* szafarz_bierzmowania_input = nullptr;
    QLineEdit* ksiega_bierzmowania_input = nullptr;
    DateField* data_slubu_input = nullptr;
    QLineEdit* miejsce_slubu_input = nullptr;
    QLineEdit* swiadek_slubu_1_input = nullptr;
    QLineEdit* swiadek_slubu_2_input = nullptr;
    QLineEdit* duchowny_asystujacy_input = nullptr;
    QLineEdit* id_malzonka_input = nullptr;

    QScrollArea* scroll_area = nullptr;
    QGroupBox* personal_group = nullptr;
    QGroupBox* chrzest_group = nullptr;
    QGroupBox* bierzmowanie_group = nullptr;
    QGroupBox* slub_group = nullptr;
    QPushButton* btn_save = nullptr;
    QPushButton* btn_cancel = nullptr;

    // The 26 field widgets in column order (line edits and date fields).
    QList<QWidget*> field_widgets() const;

private:
    void _create_fields();
    QGroupBox* _create_personal_section();
    QGroupBox* _create_chrzest_section();
    QGroupBox* _create_bierzmowanie_section();
    QGroupBox* _create_slub_section();
    void _fill_fields(const QStringList& record);

    // A group box of the fields of one section, laid out as the record
    // columns say.
    QGroupBox* create_section(FormSection section, const QString& title, const char* name);
    QLineEdit* text_field(int k) const;
    DateField* date_field(int k) const;

    std::array<QWidget*, record_field_count> fields_{};
};

}  // namespace mk
