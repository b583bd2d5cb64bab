/*
 * Shows a modal box with the program name, its version and a language choice. The constructor lays
 * out fixed-position controls with English texts. Each show started by the program refreshes them
 * from the shared data module and the file info. Picking a language writes it into the settings
 * and saves them at once; the texts on this form do not change with it.
 */
#include "AboutFU.h"
#include "QtText.h"

#include <QComboBox>
#include <QShowEvent>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>

namespace omsley {

TAboutF::TAboutF(TDM& dm, TFileInfo info, QWidget* parent) : QDialog(parent), m_dm(dm), m_info(std::move(info))
{
    setObjectName("AboutF");
    setWindowTitle(q(text(TextId::AboutCaption, false)));
    setFixedSize(328, 165);
    setModal(true);
    QFont formFont = font();
    formFont.setFamilies({QStringLiteral("Tahoma"), formFont.family()});
    formFont.setPointSize(8);
    setFont(formFont);

    QFont bold = font();
    bold.setBold(true);
    m_progNameLab = new QLabel(this);
    m_progNameLab->setObjectName("ProgNameLab");
    m_progNameLab->setGeometry(12, 12, 304, 22);
    m_progNameLab->setAlignment(Qt::AlignCenter);
    m_progNameLab->setFont(bold);
    m_verLab = new QLabel(this);
    m_verLab->setObjectName("VerLab");
    m_verLab->setGeometry(40, 46, 90, 21);
    m_versionInfoLab = new QLabel(this);
    m_versionInfoLab->setObjectName("VersionInfoLab");
    m_versionInfoLab->setGeometry(136, 46, 180, 21);
    m_langLab = new QLabel(this);
    m_langLab->setObjectName("LangLab");
    m_langLab->setGeometry(40, 78, 90, 22);
    m_langLab->setText(q(text(TextId::LangLab, false)));
    m_langCombo = new QComboBox(this);
    m_langCombo->setObjectName("LangCombo");
    m_langCombo->setGeometry(136, 78, 80, 22);
    // The item index is the stored language value: 0 is Eng, 1 is Rus.
    m_langCombo->addItems({QStringLiteral("Eng"), QStringLiteral("Rus")});
    auto* bevel = new QFrame(this);
    bevel->setObjectName("sBevel1");
    bevel->setFrameShape(QFrame::HLine);
    bevel->setFrameShadow(QFrame::Sunken);
    bevel->setGeometry(8, 112, 312, 4);
    m_okBut = new QPushButton(this);
    m_okBut->setObjectName("sBitBtn1");
    m_okBut->setText(q(text(TextId::OkButton, false)));
    m_okBut->setFont(bold);
    m_okBut->setGeometry(124, 124, 80, 30);
    m_okBut->setDefault(true);

    // Connected only after the items are added, so the selection of the first item by addItems
    // does not save a setting.
    connect(m_langCombo, &QComboBox::currentIndexChanged, this, [this] { LangComboChange(); });
    connect(m_okBut, &QPushButton::clicked, this, &QDialog::accept);
}

void TAboutF::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Spontaneous shows come from the window system, such as restoring from minimised; only shows
    // made by the program reload the texts, so each exec refreshes them.
    if (!event->spontaneous())
        FormShow();
}

void TAboutF::FormShow()
{
    // When the interface is not Russian, the English caption set in the constructor stays.
    if (m_dm.RussianUI) {
        setWindowTitle(q(text(TextId::AboutCaption, true)));
        m_verLab->setText(q(text(TextId::VerLab, true)));
    } else {
        m_verLab->setText(q(text(TextId::VerLab, false)));
    }
    {
        // Blocks currentIndexChanged so that showing the saved value does not call LangComboChange
        // and save again; a value other than 0 or 1 leaves nothing selected.
        const QSignalBlocker guard(m_langCombo);
        const int lang = m_dm.Sets.Lang;
        m_langCombo->setCurrentIndex(lang == 0 || lang == 1 ? lang : -1);
    }
    m_progNameLab->setText(m_info.TranslationFound ? q(m_info.StringInfo.InternalName) : QString());
    m_versionInfoLab->setText(q(VersionLabelText(m_info)));
    if (parentWidget())
        move(parentWidget()->geometry().center() - rect().center());
}

void TAboutF::LangComboChange()
{
    const int index = m_langCombo->currentIndex();
    // With nothing selected there is no value to store.
    if (index < 0)
        return;
    m_dm.Sets.Lang = index;
    m_dm.SaveSettings();
}

} // namespace omsley
