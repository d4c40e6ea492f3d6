#pragma once

namespace mk {

// Keys of the settings table of the database file: the parish letterhead,
// written by the settings tab and read by the page frame of the documents.
namespace parish_settings_keys {
inline constexpr char logo_path[] = "logo_path";
inline constexpr char parafia_name[] = "parafia_name";
inline constexpr char parafia_address[] = "parafia_address";
inline constexpr char parafia_phone[] = "parafia_phone";
inline constexpr char parafia_email[] = "parafia_email";
}  // namespace parish_settings_keys

// The logo used while no other was chosen.
inline constexpr char default_logo_path[] = "logo.png";

}  // namespace mk
