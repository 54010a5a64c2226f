// SPDX-License-Identifier: GPL-3.0-or-later
// The seven settings dialogs as their resources describe them: numbers,
// captions, sizes, owners, and every control's id, kind and text; and a
// layout that the hosts can build (inside the dialog, no overlaps, labels
// leading to their controls).

#include <map>
#include <memory>
#include <set>

#include <gtest/gtest.h>

#include "config/config_fixture.h"
#include "dialogs/choice_dialog.h"
#include "dialogs/dialog_fixture.h"
#include "dialogs/directory_dialog.h"
#include "dialogs/minitel_dialog.h"
#include "dialogs/modem_dialog.h"
#include "dialogs/modem_editor_dialog.h"
#include "dialogs/preferences_dialog.h"
#include "dialogs/service_editor_dialog.h"

namespace talvoret::dialogs {
namespace {

using testing::DialogWorld;
using K = ControlKind;

// Compares the dialog templates with tables of expected values and with general layout rules,
// without opening any dialog. The fixture builds one procedure for each of the seven dialogs, asks
// it for its template and files a pointer to that under the dialog's number. Tests about
// particular controls go through Dialog(number), while those on general rules walk templates_ and
// so cover whatever the constructor registered. A dialog added there also needs its rows in the
// tables, because the number of templates and the ids in each are compared with them.
class TemplatesTest : public ::testing::Test {
 protected:
  TemplatesTest() {
    procedures_.push_back(std::make_unique<StdDlgProc>());
    procedures_.push_back(std::make_unique<MinDlgProc>(world_.settings, world_.Ports()));
    procedures_.push_back(std::make_unique<ModDlgProc>(world_.settings, world_.modems, modemEditor_,
                                                       world_.Ports(), index_));
    procedures_.push_back(std::make_unique<CnfDlgProc>(modem_));
    procedures_.push_back(
        std::make_unique<RepDlgProc>(world_.settings, world_.services, serviceEditor_));
    procedures_.push_back(std::make_unique<SrvDlgProc>(service_));
    // A null normalizer will do, because nothing here presses OK.
    procedures_.push_back(std::make_unique<PrefDlgProc>(world_.settings, world_.ui, nullptr));
    for (const auto& procedure : procedures_) {
      const DialogTemplate& t = procedure->Template();
      // Stores an address, not a copy, so the template must stay in place for the whole test;
      // procedures_ keeps the objects that supplied it alive. Two dialogs with the same number
      // would share one entry.
      templates_[t.number] = &t;
    }
  }

  // Uses at(), which throws on an unknown number, where operator[] would add a null pointer and
  // the dereference would follow it.
  const DialogTemplate& Dialog(int number) { return *templates_.at(number); }

  // The objects handed to the procedures are declared before procedures_. Members are destroyed in
  // reverse order, so the procedures go first and never hold a reference to something already
  // gone.
  DialogWorld world_;
  testing::ScriptedModemEditor modemEditor_;
  testing::ScriptedServiceEditor serviceEditor_;
  config::ModemRecord modem_;
  config::ServiceRecord service_;
  int index_ = -1;
  std::vector<std::unique_ptr<DialogProcedure>> procedures_;
  std::map<int, const DialogTemplate*> templates_;
};

TEST_F(TemplatesTest, NumbersCaptionsSizesAndOwners) {
  struct Row {
    int number;
    std::string_view caption;
    int width, height;
    DialogOwner owner;
  };
  // The preferences are the one dialog owned by the main window; the other six have no owner.
  const Row rows[] = {
      {8, "Talvoret", 167, 120, DialogOwner::None},
      {9, "Paramétrage du Minitel", 172, 112, DialogOwner::None},
      {2, "Paramétrage du modem", 283, 218, DialogOwner::None},
      {3, "Configuration du modem", 252, 198, DialogOwner::None},
      {7, "Annuaire des services", 268, 199, DialogOwner::None},
      {6, "Définition d'un service", 248, 179, DialogOwner::None},
      {11, "Talvoret - Préférences", 210, 246, DialogOwner::MainWindow},
  };
  // Catches a dialog left out of the constructor as well as two with the same number, since the
  // map would then hold fewer than seven entries.
  ASSERT_EQ(templates_.size(), std::size(rows));
  for (const Row& row : rows) {
    SCOPED_TRACE(row.number);
    const DialogTemplate& t = Dialog(row.number);
    EXPECT_EQ(t.caption, row.caption);
    EXPECT_EQ(t.width, row.width);
    EXPECT_EQ(t.height, row.height);
    EXPECT_EQ(t.owner, row.owner);
  }
}

// Controls with an id by id; labels and frames without one by their text.
TEST_F(TemplatesTest, EveryControlWithItsKindAndText) {
  struct Row {
    int dialog;
    int id;
    K kind;
    std::string_view text;
  };
  // Ids start again at 101 in each dialog, so one means something only together with the dialog's
  // number. Texts are compared with their & marks, so moving a mnemonic to another letter fails
  // too. The labels 300 to 302 of dialog 3 are the only ones with an id; the modem editor greys
  // labels along with their fields and needs a way to reach them.
  const Row rows[] = {
      {8, kNoId, K::Label, "Vous utilisez:"},
      {8, kNoId, K::Label, "- un Minitel relié par un câble?"},
      {8, kNoId, K::Label, "- un modem compatible Minitel, interne ou externe, compatible Hayes?"},
      {8, 101, K::DefaultButton, "&Minitel"},
      {8, 102, K::Button, "M&odem"},
      {9, 101, K::ListBox, ""},
      {9, kNoId, K::Label, "Choisissez le port COM:"},
      {9, 102, K::Edit, ""},
      {9, kNoId, K::Frame, "Numérotation:"},
      {9, kNoId, K::Label, "Préfixe:"},
      {9, kNoId, K::Label, "(ex: 0 pour sortir)"},
      {2, 101, K::ListBox, ""},
      {2, kNoId, K::Label, "Choisissez le modem utilisé:"},
      {2, 102, K::ListBox, ""},
      {2, kNoId, K::Label, "Choisissez le port &COM:"},
      {2, 103, K::RadioButton, "&Décimale (Pulse)"},
      {2, 104, K::RadioButton, "&Fréquences Vocales (Tone)"},
      {2, 105, K::Edit, ""},
      {2, kNoId, K::Label, "Préfixe:"},
      {2, kNoId, K::Label, "(ex: 0 pour sortir)"},
      {2, 106, K::Button, "&Nouveau..."},
      {2, 107, K::Button, "&Editer..."},
      {3, 101, K::Edit, ""},
      {3, kNoId, K::Label, "&Nom du modem:"},
      {3, 102, K::CheckBox, "Compatible &Minitel (V23)"},
      {3, 103, K::Edit, ""},
      {3, 300, K::Label, "Chaîne d'initialisation:"},
      {3, 104, K::CheckBox, "Compatible Accès &Direct Modem (V22, V22bis, V32, V32bis)"},
      {3, 105, K::Edit, ""},
      {3, 301, K::Label, "Chaîne d'&initialisation:"},
      {3, 106, K::ListBox, ""},
      {3, 302, K::Label, "Dé&bit:"},
      {3, 107, K::CheckBox, "D&CD"},
      {3, 108, K::CheckBox, "D&TR"},
      {3, 109, K::CheckBox, "&RTS/CTS"},
      {7, 101, K::ListBox, ""},
      {7, kNoId, K::Label, "Choisissez le service voulu:"},
      {7, 102, K::Button, "&Editer..."},
      {7, 103, K::Button, "&Nouveau..."},
      {6, 101, K::Edit, ""},
      {6, kNoId, K::Label, "Nom du service:"},
      {6, kNoId, K::Frame, "Type de service:"},
      {6, 102, K::RadioButton, "Minitel (3615, 3625...)"},
      {6, 103, K::RadioButton, "Minitel Photo (3623...)"},
      {6, 104, K::RadioButton, "Accès Direct Haute Vitesse"},
      {6, 105, K::Edit, ""},
      {6, kNoId, K::Label, "Numéro d'appel:"},
      {6, 106, K::Edit, ""},
      {6, kNoId, K::Label, "Code de service:"},
      {6, 107, K::Edit, ""},
      {6, kNoId, K::Label, "Mot-clef:"},
      {6, 108, K::Edit, ""},
      {6, kNoId, K::Label, "Pseudo/Compte:"},
      {6, 109, K::Edit, ""},
      {6, kNoId, K::Label, "Mot de passe:"},
      {11, kNoId, K::Frame, "En fin de téléchargement simple:"},
      {11, 101, K::CheckBox, "Bip"},
      {11, 102, K::CheckBox, "Message"},
      {11, 103, K::CheckBox, "Déconnexion"},
      {11, kNoId, K::Frame, "En fin de téléchargement de liste:"},
      {11, 104, K::CheckBox, "Bip"},
      {11, 105, K::CheckBox, "Message"},
      {11, 106, K::CheckBox, "Déconnexion"},
      {11, kNoId, K::Frame, "En fin de mise à jour:"},
      {11, 107, K::CheckBox, "Bip"},
      {11, 108, K::CheckBox, "Message"},
      {11, 109, K::CheckBox, "Déconnexion"},
      {11, kNoId, K::Frame, "A la réception:"},
      {11, 110, K::CheckBox, "Décompactage"},
      {11, 111, K::CheckBox, "Ajout au groupe Talvoret Windows"},
      {11, 114, K::CheckBox, "Vérification des fichiers reçus"},
      {11, kNoId, K::Frame, "Répertoires:"},
      {11, kNoId, K::Label, "Banques:"},
      {11, 112, K::Edit, ""},
      {11, kNoId, K::Label, "Réception:"},
      {11, 113, K::Edit, ""},
      {11, kNoId, K::Frame, "Calcul des débits et temps de transfert"},
      {11, kNoId, K::Label, "Unité:"},
      {11, 200, K::DropDownList, ""},
      {11, kNoId, K::Label, "Débit:"},
      {11, 201, K::DropDownCombo, ""},
  };
  // Counts the rows with an id for each dialog, to be compared with the templates after the loop.
  std::map<int, int> withId;
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message()
                 << "dialog " << row.dialog << " id " << row.id << " " << row.text);
    const DialogTemplate& t = Dialog(row.dialog);
    const ControlTemplate* control = nullptr;
    if (row.id != kNoId) {
      // Texts such as "Bip" occur three times in dialog 11, so a control that has an id is looked
      // up by it and its text is checked afterwards.
      control = t.Find(row.id);
      ++withId[row.dialog];
    } else {
      for (const ControlTemplate& c : t.controls) {
        // Both conditions are needed: a control that has the right text but carries an id is not
        // the one the row describes.
        if (c.id == kNoId && c.text == row.text) control = &c;
      }
    }
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(control->kind, row.kind);
    EXPECT_EQ(control->text, row.text);
  }
  // Nothing else carries an id but the two standard buttons.
  for (const auto& [number, t] : templates_) {
    int ids = 0;
    for (const ControlTemplate& c : t->controls) {
      // OK and Cancel are left out because the table does not list them; the next test covers
      // them.
      if (c.id != kNoId && c.id != kIdOk && c.id != kIdCancel) ++ids;
    }
    // Dialog 3, for example, has 12 rows with an id, 101 to 109 and 300 to 302, so a thirteenth in
    // its template fails here. Labels and frames without an id are not counted.
    EXPECT_EQ(ids, withId[number]) << "dialog " << number;
  }
}

TEST_F(TemplatesTest, StandardButtonsEverywhereButTheChoice) {
  for (const auto& [number, t] : templates_) {
    SCOPED_TRACE(number);
    const ControlTemplate* ok = t->Find(kIdOk);
    const ControlTemplate* cancel = t->Find(kIdCancel);
    // The choice is made with its own two buttons, and &Minitel is the default there instead of
    // OK.
    if (number == 8) {
      EXPECT_EQ(ok, nullptr);
      EXPECT_EQ(cancel, nullptr);
      continue;
    }
    ASSERT_NE(ok, nullptr);
    ASSERT_NE(cancel, nullptr);
    EXPECT_EQ(ok->kind, K::DefaultButton);
    EXPECT_EQ(cancel->kind, K::Button);
  }
}

TEST_F(TemplatesTest, EditStylesAndLimits) {
  struct Row {
    int dialog, id, maxLength;
    bool masked, upperCase, autoScroll;
  };
  // The limits match the cuts seen in the dialogs' own tests: 39 characters for the modem's name
  // and 127 for the directories. Among these fields only the two initialization strings, 103 and
  // 105 of dialog 3, turn to upper case, and only the two directories scroll.
  const Row rows[] = {
      {9, 102, 19, false, false, false},  {2, 105, 19, false, false, false},
      {3, 101, 39, false, false, false},  {3, 103, 39, false, true, false},
      {3, 105, 39, false, true, false},   {6, 101, 39, false, false, false},
      {6, 105, 39, false, false, false},  {6, 108, 39, false, false, false},
      {6, 109, 39, true, false, false},   {11, 112, 127, false, false, true},
      {11, 113, 127, false, false, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << row.dialog << "/" << row.id);
    const ControlTemplate* c = Dialog(row.dialog).Find(row.id);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->maxLength, row.maxLength);
    EXPECT_EQ(c->masked, row.masked);
    EXPECT_EQ(c->upperCase, row.upperCase);
    EXPECT_EQ(c->autoScroll, row.autoScroll);
  }
  // The password is the only masked field of all the dialogs.
  int masked = 0;
  for (const auto& [number, t] : templates_) {
    for (const ControlTemplate& c : t->controls) masked += c.masked ? 1 : 0;
  }
  // The table above has already found dialog 6, field 109, to be masked, so a total of 1 leaves no
  // room for another.
  EXPECT_EQ(masked, 1);
}

TEST_F(TemplatesTest, NotifyingListsAndRadioGroups) {
  EXPECT_FALSE(Dialog(9).Find(101)->notify);
  // Only the first element spells out std::pair. It fixes the element type of the list, and the
  // bare braces after it are converted to that type.
  for (auto [dialog, id] : {std::pair{2, 101}, {2, 102}, {3, 106}, {7, 101}}) {
    EXPECT_TRUE(Dialog(dialog).Find(id)->notify) << dialog << "/" << id;
  }
  // The flag belongs on the first button of a group only. On the second as well, it would split
  // the pair into two groups and both buttons could be chosen at once.
  EXPECT_TRUE(Dialog(2).Find(103)->groupStart);
  EXPECT_FALSE(Dialog(2).Find(104)->groupStart);
  EXPECT_TRUE(Dialog(6).Find(102)->groupStart);
  EXPECT_FALSE(Dialog(6).Find(103)->groupStart);
}

TEST_F(TemplatesTest, ActionCheckBoxesReadBipDeconnexionMessage) {
  // Each group numbers its boxes Bip, Message, Déconnexion, so bip + 1 is the message and bip + 2
  // the disconnection. On screen the last two change places: 101, 103, 102 from left to right.
  for (int bip : {101, 104, 107}) {
    const DialogTemplate& t = Dialog(11);
    int xBip = t.Find(bip)->rect.x, xMessage = t.Find(bip + 1)->rect.x;
    int xDeco = t.Find(bip + 2)->rect.x;
    EXPECT_LT(xBip, xDeco) << bip;
    EXPECT_LT(xDeco, xMessage) << bip;
    EXPECT_EQ(t.Find(bip)->rect.y, t.Find(bip + 1)->rect.y);
    // Tab order follows the reading order.
    auto position = [&](int id) { return t.Find(id) - t.controls.data(); };
    // Find returns a pointer into controls, so position() gives the control's index there, which
    // is its place in the tab order. Sorting the controls by id would break these two checks.
    EXPECT_LT(position(bip), position(bip + 2));
    EXPECT_LT(position(bip + 2), position(bip + 1));
  }
}

// Tells whether two rectangles share some area, which needs an overlap on both axes. The
// comparisons are strict, so controls that merely touch do not count: with a at x 0, width 10, and
// b at x 10, the test 10 < 0 + 10 is false.
bool Overlap(const Rect& a, const Rect& b) {
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

TEST_F(TemplatesTest, LayoutFitsAndLabelsLeadToTheirControls) {
  for (const auto& [number, t] : templates_) {
    SCOPED_TRACE(number);
    // Made anew for each dialog, because the same id may be used in several of them but only once
    // within one.
    std::set<int> ids;
    for (const ControlTemplate& c : t->controls) {
      SCOPED_TRACE(c.text);
      if (c.id != kNoId) {
        // insert() reports false in second when the id is already in the set. A repeated id would
        // leave one of the two controls out of reach of Find(id).
        EXPECT_TRUE(ids.insert(c.id).second) << "id " << c.id << " twice";
      }
      EXPECT_GE(c.rect.x, 0);
      EXPECT_GE(c.rect.y, 0);
      EXPECT_GT(c.rect.width, 0);
      EXPECT_GT(c.rect.height, 0);
      // The right and bottom edges may lie exactly on the dialog's border, hence LE and not LT.
      EXPECT_LE(c.rect.x + c.rect.width, t->width);
      EXPECT_LE(c.rect.y + c.rect.height, t->height);
      // buddy is the id of the control a label leads to. It must exist in the same dialog and must
      // not be a label itself, since a label cannot take the focus.
      if (c.buddy != kNoId) {
        const ControlTemplate* buddy = t->Find(c.buddy);
        ASSERT_NE(buddy, nullptr) << "buddy " << c.buddy;
        EXPECT_NE(buddy->kind, K::Label);
      }
    }
    // Controls other than frames never cover one another; frames hold
    // controls and may overlap only what they hold.
    for (size_t i = 0; i < t->controls.size(); ++i) {
      // Starting at i + 1 takes each pair once and never compares a control with itself.
      for (size_t j = i + 1; j < t->controls.size(); ++j) {
        const ControlTemplate& a = t->controls[i];
        const ControlTemplate& b = t->controls[j];
        // One frame in the pair is enough to skip it, as a frame's rectangle surrounds the
        // controls it holds and would overlap them all.
        if (a.kind == K::Frame || b.kind == K::Frame) continue;
        EXPECT_FALSE(Overlap(a.rect, b.rect))
            << "'" << a.text << "' (" << a.id << ") and '" << b.text << "' (" << b.id << ")";
      }
    }
  }
  // Every edit and list has a label whose mnemonic leads to it.
  struct Row {
    int dialog, id;
  };
  // Check boxes, radio buttons and buttons are not in this table because they carry their own
  // text; edits and lists have none and depend on a label. A new edit or list has to be added here
  // by hand.
  const Row labelled[] = {{9, 101}, {9, 102}, {2, 101},  {2, 102},  {2, 105},  {3, 101}, {3, 103},
                          {3, 105}, {3, 106}, {7, 101},  {6, 101},  {6, 105},  {6, 106}, {6, 107},
                          {6, 108}, {6, 109}, {11, 112}, {11, 113}, {11, 200}, {11, 201}};
  for (const Row& row : labelled) {
    bool found = false;
    // The comparison is made before the |=, so found stays true once some control of the dialog
    // names this id as its buddy.
    for (const ControlTemplate& c : Dialog(row.dialog).controls) found |= c.buddy == row.id;
    EXPECT_TRUE(found) << row.dialog << "/" << row.id;
  }
}

}  // namespace
}  // namespace talvoret::dialogs
