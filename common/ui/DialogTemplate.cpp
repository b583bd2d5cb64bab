#include "ui/DialogTemplate.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QCoreApplication>
#include <QComboBox>
#include <QFont>
#include <QFontMetrics>
#include <QFrame>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QValidator>
#include <QWidget>

namespace common::ui {

namespace {

bool has(unsigned style, unsigned flag) { return (style & flag) != 0; }

Qt::Alignment horizontalAlignment(unsigned style)
{
    if (has(style, Style::AlignCenter))
        return Qt::AlignHCenter;
    if (has(style, Style::AlignRight))
        return Qt::AlignRight;
    return Qt::AlignLeft;
}

// Typed letters become capitals, as an upper-case edit does.
class UpperCaseValidator : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString& input, int&) const override
    {
        input = input.toUpper();
        return Acceptable;
    }
};

// A thin one-pixel frame instead of the raised bevel: the flat button look.
const char* const kFlatButtonSheet =
    "QPushButton { border: 1px solid palette(dark); background: palette(button); padding: 1px; }"
    "QPushButton:hover { background: palette(light); }"
    "QPushButton:pressed { background: palette(midlight); border-color: palette(shadow); }"
    "QPushButton:disabled { color: palette(mid); }"
    "QPushButton:focus { border-color: palette(highlight); }";

// Remembers the last key release anywhere in the program: the press of an
// auto-repeat follows its release with the same time stamp, and may go to
// another widget than the one that had the key before (a box that closed).
class KeyReleaseWatch : public QObject {
public:
    using QObject::QObject;

    bool repeats(const QKeyEvent* press) const
    {
        // Time stamp 0 is an event made in the program (tests), which has none.
        return press->isAutoRepeat() ||
               (press->timestamp() != 0 && press->timestamp() == m_time && press->key() == m_key);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::KeyRelease) {
            const auto* release = static_cast<const QKeyEvent*>(event);
            m_key = release->key();
            m_time = release->timestamp();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    int m_key = 0;
    quint64 m_time = 0;
};

KeyReleaseWatch* keyReleaseWatch()
{
    static QPointer<KeyReleaseWatch> watch;
    if (!watch && QCoreApplication::instance()) {
        watch = new KeyReleaseWatch(QCoreApplication::instance());
        QCoreApplication::instance()->installEventFilter(watch);
    }
    return watch;
}

bool isEnter(int key) { return key == Qt::Key_Return || key == Qt::Key_Enter; }

// A focused button's keys. autoDefault would press a focused button on Enter
// too, but it also makes the first button the default when the dialog shows,
// so Enter in an edit would press it; and it presses again on every repeat.
class FocusedButtonKeys : public QObject {
public:
    FocusedButtonKeys(QAbstractButton* button, FocusedEnter enter) : QObject(button), m_enter(enter) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress)
            return QObject::eventFilter(watched, event);
        auto* key = static_cast<QKeyEvent*>(event);
        const bool enter = isEnter(key->key());
        if (!enter && key->key() != Qt::Key_Space)
            return false;
        if (isKeyRepeat(key)) {
            key->accept();
            return true;
        }
        if (enter && m_enter == FocusedEnter::Presses) {
            auto* button = static_cast<QAbstractButton*>(parent());
            key->accept();
            if (button->isEnabled())
                button->click();
            return true;
        }
        return false;
    }

private:
    FocusedEnter m_enter;
};

QWidget* makePushButton(const ControlSpec& c, const QString& caption, EnterKey enter, QWidget* parent)
{
    auto* b = new QPushButton(caption, parent);
    takeKeysWhenFocused(b, enter == EnterKey::PressesFocusedButton ? FocusedEnter::Presses : FocusedEnter::PassesOn);
    const bool isDefault = has(c.style, Style::DefaultButton);
    b->setAutoDefault(isDefault);
    b->setDefault(isDefault);
    if (has(c.style, Style::Flat))
        b->setStyleSheet(kFlatButtonSheet);
    return b;
}

QWidget* makeEdit(const ControlSpec& c, const QString& caption, QWidget* parent)
{
    if (has(c.style, Style::MultiLine)) {
        auto* e = new QPlainTextEdit(caption, parent);
        e->setReadOnly(has(c.style, Style::ReadOnly));
        // A log is one stop on the way round a dialog: a tab character is
        // nothing a log needs, and a Tab kept there strands the keyboard.
        e->setTabChangesFocus(true);
        e->setVerticalScrollBarPolicy(has(c.style, Style::VScroll) ? Qt::ScrollBarAsNeeded
                                                                    : Qt::ScrollBarAlwaysOff);
        if (has(c.style, Style::HScroll)) {
            e->setLineWrapMode(QPlainTextEdit::NoWrap);
            e->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        } else {
            e->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        }
        return e;
    }
    auto* e = new QLineEdit(caption, parent);
    e->setReadOnly(has(c.style, Style::ReadOnly));
    e->setAlignment(horizontalAlignment(c.style) | Qt::AlignVCenter);
    if (has(c.style, Style::Password))
        e->setEchoMode(QLineEdit::Password);
    if (has(c.style, Style::Number))
        e->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), e));
    else if (has(c.style, Style::UpperCase))
        e->setValidator(new UpperCaseValidator(e));
    return e;
}

QWidget* makeComboBox(const ControlSpec& c, const QString& caption, QWidget* parent)
{
    auto* box = new QComboBox(parent);
    box->setEditable(!has(c.style, Style::DropDownList));
    box->setInsertPolicy(QComboBox::NoInsert);
    // What is typed is what is stored: inline completion would turn a typed
    // "s" into the item "S", or "/dev/ttyS1" into "/dev/ttyS10".
    if (box->isEditable())
        box->setCompleter(nullptr);
    if (!caption.isEmpty())
        box->addItems(caption.split('\n'));
    if (has(c.style, Style::Sort))
        box->model()->sort(0);
    return box;
}

QWidget* makeStatic(const ControlSpec& c, const QString& caption, QWidget* parent)
{
    auto* label = new QLabel(caption, parent);
    label->setAlignment(horizontalAlignment(c.style) | Qt::AlignTop);
    label->setWordWrap(has(c.style, Style::MultiLine));
    if (has(c.style, Style::Sunken))
        label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    return label;
}

QWidget* makeControl(const ControlSpec& c, EnterKey enter, QWidget* parent)
{
    const QString caption = QString::fromUtf8(c.caption ? c.caption : "");
    switch (c.kind) {
    case ControlKind::PushButton:
        return makePushButton(c, caption, enter, parent);
    case ControlKind::CheckBox:
        return new QCheckBox(caption, parent);
    case ControlKind::RadioButton:
        return new QRadioButton(caption, parent);
    case ControlKind::GroupBox:
        return new QGroupBox(caption, parent);
    case ControlKind::Static:
        return makeStatic(c, caption, parent);
    case ControlKind::Edit:
        return makeEdit(c, caption, parent);
    case ControlKind::ComboBox:
        return makeComboBox(c, caption, parent);
    case ControlKind::ListBox: {
        auto* list = new QListWidget(parent);
        list->setSortingEnabled(has(c.style, Style::Sort));
        return list;
    }
    case ControlKind::ProgressBar: {
        auto* bar = new QProgressBar(parent);
        bar->setRange(0, 100);
        bar->setValue(0);
        bar->setTextVisible(false);
        return bar;
    }
    case ControlKind::Custom: {
        auto* frame = new QFrame(parent);
        if (has(c.style, Style::Sunken))
            frame->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        return frame;
    }
    }
    return new QWidget(parent);
}

QRect controlGeometry(const ControlSpec& c, QWidget* w, QSize base)
{
    QRect r = dialogUnitsToPixels(QRect(c.x, c.y, c.cx, c.cy), base);
    // A combo box's height in a template includes its drop-down list; the
    // closed box is one line high.
    if (c.kind == ControlKind::ComboBox)
        r.setHeight(std::min(r.height(), w->sizeHint().height()));
    return r;
}

} // namespace

QSize dialogBaseUnits(const QFont& font)
{
    const QFontMetrics fm(font);
    static const QString alphabet =
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    // Average width over the alphabet, rounded: (w / 26 + 1) / 2.
    const int width = (fm.horizontalAdvance(alphabet) / 26 + 1) / 2;
    return QSize(std::max(width, 1), std::max(fm.height(), 1));
}

QRect dialogUnitsToPixels(const QRect& dlu, QSize base)
{
    const auto h = [&](int v) { return v * base.width() / 4; };
    const auto v = [&](int u) { return u * base.height() / 8; };
    return QRect(h(dlu.x()), v(dlu.y()), h(dlu.width()), v(dlu.height()));
}

QString controlObjectName(int id) { return QStringLiteral("id%1").arg(id); }

bool isKeyRepeat(const QKeyEvent* event)
{
    const KeyReleaseWatch* watch = keyReleaseWatch();
    return watch ? watch->repeats(event) : event->isAutoRepeat();
}

void takeKeysWhenFocused(QAbstractButton* button, FocusedEnter enter)
{
    keyReleaseWatch();  // watching from before the first key
    button->installEventFilter(new FocusedButtonKeys(button, enter));
}

QWidget* Controls::widget(int id) const
{
    const auto it = m_byId.find(id);
    return it == m_byId.end() ? nullptr : it->second;
}

void Controls::replace(int id, QWidget* widget)
{
    const auto it = m_byId.find(id);
    if (it == m_byId.end() || !widget)
        return;
    QWidget* old = it->second;
    QWidget* parent = old->parentWidget();
    widget->setParent(parent);
    widget->setGeometry(old->geometry());
    widget->setObjectName(old->objectName());
    widget->setAccessibleDescription(old->accessibleDescription());
    widget->setEnabled(old->isEnabled());
    if (old->isHidden() && old->testAttribute(Qt::WA_WState_ExplicitShowHide))
        widget->hide();
    else if (parent && parent->isVisible())
        widget->show();
    if (parent)
        QWidget::setTabOrder(old, widget);
    for (auto& w : m_all)
        if (w == old)
            w = widget;
    it->second = widget;
    delete old;
}

Controls buildDialog(QWidget* dialog, const DialogSpec& spec)
{
    Controls controls;
    dialog->setWindowTitle(QString::fromUtf8(spec.caption ? spec.caption : ""));
    QFont font(QString::fromUtf8(spec.fontFace ? spec.fontFace : ""));
    font.setPointSize(spec.fontPointSize > 0 ? spec.fontPointSize : 9);
    dialog->setFont(font);
    if (spec.minimizeBox)
        dialog->setWindowFlags(dialog->windowFlags() | Qt::WindowMinimizeButtonHint);

    controls.m_base = dialogBaseUnits(font);
    const QRect client = dialogUnitsToPixels(QRect(0, 0, spec.cx, spec.cy), controls.m_base);
    dialog->setFixedSize(client.size());

    for (const ControlSpec& c : spec.controls) {
        QWidget* w = makeControl(c, spec.enterKey, dialog);
        w->setGeometry(controlGeometry(c, w, controls.m_base));
        if (c.style & Style::Disabled)
            w->setEnabled(false);
        if (c.style & Style::Hidden)
            w->hide();
        if (c.id != kNoId) {
            w->setObjectName(controlObjectName(c.id));
            // Seen through the accessibility tree, where the launched-program
            // tests find controls by id as the offscreen tests do by name.
            w->setAccessibleDescription(controlObjectName(c.id));
            controls.m_byId.emplace(c.id, w);  // the first control of an id wins
        }
        controls.m_all.push_back(w);
    }
    return controls;
}

} // namespace common::ui
