#pragma once
// TAboutF: the program's name and version, and the language for the next start.
#include "core/DMU.h"
#include "core/FileInfo.h"

#include <QDialog>

class QComboBox;
class QLabel;
class QPushButton;

namespace omsley {

class TAboutF : public QDialog {
    Q_OBJECT
public:
    TAboutF(TDM& dm, TFileInfo info = ProgramFileInfo(), QWidget* parent = nullptr);

    void LangComboChange();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FormShow();

    TDM& m_dm;
    TFileInfo m_info;
    QLabel* m_progNameLab;
    QLabel* m_verLab;
    QLabel* m_versionInfoLab;
    QLabel* m_langLab;
    QComboBox* m_langCombo;
    QPushButton* m_okBut;
};

} // namespace omsley
