// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Small operations on controls that several dialogs share.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dialog_controls.h"
#include "platform/user_interaction.h"

namespace talvoret::dialogs {

// Fills list `control` with the ports that can be opened ("COM1"...) and
// selects `currentPort`: the serial port's ListPorts.
using PortLister =
    std::function<void(platform::DialogControls& controls, int control, int currentPort)>;

// Selects in list box `control` an entry beginning with `prefix` ignoring
// ASCII case, searching the entries after `startAfter` to the last, then from
// the first (-1: from the first); no selection when none begins with it. The
// index selected, or -1.
int SelectListEntry(platform::DialogControls& dialog, int control, std::string_view prefix,
                    int startAfter = 0);

// Fills list box `control` with `names` in order and selects an entry that
// begins with `chosenName`, ignoring case (the modem list, the service
// directory).
void FillListBox(platform::DialogControls& dialog, int control,
                 const std::vector<std::string>& names, std::string_view chosenName);

// Fills list box `control` with `names` and selects entry `selection` (-1:
// none): the port list.
void FillPortList(platform::DialogControls& dialog, int control,
                  const std::vector<std::string>& names, int selection);

// Checks `check` and clears the other buttons from `first` to `last`; an id
// outside the range leaves all of them clear.
void CheckRadioButton(platform::DialogControls& controls, int first, int last, int check);

void SetControlDisabled(platform::DialogControls& controls, int id, bool disabled);

// The text of `id`, at most `limit` characters (config::CutField), never
// splitting one: the edit limits count characters too.
std::string TextOf(platform::DialogControls& controls, int id, size_t limit);

// The decimal number at the start of `text` after optional blanks, with an
// optional sign; nothing when there is none or it does not fit 32 bits.
std::optional<int64_t> LeadingNumber(std::string_view text);

// The port number of a port list entry: the number after the letters COM.
std::optional<int16_t> PortOfEntry(std::string_view entry);

// The port of the entry selected in list `id`, or `previous` when no entry is
// selected or the entry names no port.
int16_t SelectedPort(platform::DialogControls& controls, int id, int16_t previous);

// A warning box over the dialog: caption "Talvoret", exclamation icon.
void ShowWarning(platform::UserInteraction& ui, std::string_view text);

}  // namespace talvoret::dialogs
