#pragma once
// Dialog templates as data. Each dialog keeps a static table of its controls
// (kind, caption, control id, position and size in dialog units, style flags);
// buildDialog() turns it into Qt widgets placed by the dialog font's average
// character size and registered under their control ids.
//
//   static constexpr common::ui::ControlSpec kControls[] = {
//       {Kind::Edit, "", 1000, 177, 48, 331, 277, Style::MultiLine | Style::VScroll},
//       {Kind::PushButton, "CONNECT", 1003, 18, 85, 63, 12, Style::Flat},
//   };
//   static constexpr common::ui::DialogSpec kTemplate{"Caption", "Arial", 9, 523, 353, kControls};
//   m_controls = common::ui::buildDialog(this, kTemplate);
//   m_controls.get<QPushButton>(1003)->setEnabled(false);
//
// Every control with an id gets the objectName "id<id>" (e.g. "id1071"), so
// tests find it with findChild<QWidget*>("id1071"); the same text is its
// accessible description.
#include <QRect>
#include <QSize>
#include <QString>

#include <map>
#include <span>
#include <vector>

class QAbstractButton;
class QFont;
class QKeyEvent;
class QWidget;

namespace common::ui {

enum class ControlKind {
    PushButton,   // QPushButton (caption may hold "\n" for several lines)
    CheckBox,     // QCheckBox
    RadioButton,  // QRadioButton
    GroupBox,     // QGroupBox, a frame with a title; controls are not its children
    Static,       // QLabel
    Edit,         // QLineEdit, or QPlainTextEdit with Style::MultiLine
    ComboBox,     // QComboBox, editable unless Style::DropDownList
    ListBox,      // QListWidget
    ProgressBar,  // QProgressBar, range 0..100 until the dialog sets it
    Custom,       // a plain QFrame holding the place of a dialog-made widget (see Controls::replace)
};

// Style flags, or-ed together in ControlSpec::style.
namespace Style {
inline constexpr unsigned None = 0;
inline constexpr unsigned MultiLine = 1u << 0;     // edit: several lines; static: word wrap
inline constexpr unsigned Flat = 1u << 1;          // push button drawn with a thin frame
inline constexpr unsigned ReadOnly = 1u << 2;      // edit: not editable by the user
inline constexpr unsigned DefaultButton = 1u << 3; // push button: Enter presses it
inline constexpr unsigned DropDownList = 1u << 4;  // combo box: pick only, no typing
inline constexpr unsigned Password = 1u << 5;      // edit: characters hidden
inline constexpr unsigned Number = 1u << 6;        // edit: digits only
inline constexpr unsigned UpperCase = 1u << 7;     // edit: typed letters become upper case
inline constexpr unsigned Disabled = 1u << 8;      // starts disabled
inline constexpr unsigned Hidden = 1u << 9;        // starts hidden
inline constexpr unsigned VScroll = 1u << 10;      // vertical scroll bar as needed
inline constexpr unsigned HScroll = 1u << 11;      // multi-line edit: no wrapping, horizontal scroll bar
inline constexpr unsigned AlignCenter = 1u << 12;  // static/edit text centred
inline constexpr unsigned AlignRight = 1u << 13;   // static/edit text right-aligned
inline constexpr unsigned Sunken = 1u << 14;       // static/custom: sunken frame
inline constexpr unsigned Sort = 1u << 15;         // combo/list box: items kept sorted
} // namespace Style

// What Enter does on a focused push button. Elsewhere in the dialog Enter
// presses the DefaultButton, if the table names one, and nothing otherwise.
enum class EnterKey {
    PressesFocusedButton,  // as desktop dialogs do
    PressesNoButton,       // a dialog where a stray Enter must never act
};

inline constexpr int kNoId = -1;  // a control that is never looked up (labels, frames)

struct ControlSpec {
    ControlKind kind;
    const char* caption;  // UTF-8; for combo boxes the items separated by '\n'
    int id;               // control id, or kNoId
    int x, y, cx, cy;     // dialog units
    unsigned style = Style::None;
};

struct DialogSpec {
    const char* caption;      // window title, UTF-8
    const char* fontFace;     // e.g. "Arial"
    int fontPointSize;        // e.g. 9
    int cx, cy;               // client size in dialog units
    std::span<const ControlSpec> controls;
    bool minimizeBox = false;  // title bar offers minimise
    EnterKey enterKey = EnterKey::PressesFocusedButton;
};

// The controls of one built dialog, by control id. Cheap to copy; the widgets
// belong to the dialog.
class Controls {
public:
    QWidget* widget(int id) const;  // nullptr when no such id
    template <class T>
    T* get(int id) const { return qobject_cast<T*>(widget(id)); }
    bool contains(int id) const { return m_byId.count(id) != 0; }
    // Puts a dialog-made widget in place of the control `id` (same geometry,
    // objectName and tab position); the placeholder is deleted.
    void replace(int id, QWidget* widget);
    const std::vector<QWidget*>& all() const { return m_all; }  // in table order
    QSize baseUnits() const { return m_base; }                   // average char width, height

private:
    friend Controls buildDialog(QWidget*, const DialogSpec&);
    std::map<int, QWidget*> m_byId;
    std::vector<QWidget*> m_all;
    QSize m_base;
};

// Whether a key press is the auto-repeat of a held key. Qt's own flag is not
// enough on X11: it looks for the repeat's press when the release comes in,
// and misses the ones whose press has not arrived yet. A repeat's release and
// press carry the same time stamp, which a key let go and pressed again by
// hand never do.
bool isKeyRepeat(const QKeyEvent* event);

// The one rule for keys on a focused button, shared by the dialogs built here
// and the forms that make their own buttons: Return and Enter press it, on the
// key's press; the repeats of a held Return, Enter or Space press nothing and
// go no further (not to a default button either), so a held key never starts
// an action again. Space keeps the button's own press-and-release.
enum class FocusedEnter { Presses, PassesOn };  // PassesOn: Enter is the window's
void takeKeysWhenFocused(QAbstractButton* button, FocusedEnter enter = FocusedEnter::Presses);

// Average character width and height of a font, as dialog units use them.
QSize dialogBaseUnits(const QFont& font);
// Dialog units to pixels: x * width / 4, y * height / 8.
QRect dialogUnitsToPixels(const QRect& dlu, QSize baseUnits);
QString controlObjectName(int id);  // "id1071"

// Sets the dialog's caption, font and fixed client size and creates every
// control of the table as its child, in table order (which is the tab order).
// Push buttons never become the default by taking the focus (autoDefault off):
// Enter follows the dialog's EnterKey rule and the table's DefaultButton, and
// every button follows takeKeysWhenFocused. A multi-line edit passes Tab on to
// the next control, as every other control does.
Controls buildDialog(QWidget* dialog, const DialogSpec& spec);

} // namespace common::ui
