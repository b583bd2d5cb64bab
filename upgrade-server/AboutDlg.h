/*
 * Declares the about box and the icon shared with the main window.
 */
#pragma once
// The about box.
#include "ui/DialogTemplate.h"

#include <QDialog>
#include <QIcon>

QIcon pendraxIcon();

class CAboutDlg : public QDialog {
    Q_OBJECT
public:
    explicit CAboutDlg(QWidget* parent = nullptr);

private:
    common::ui::Controls m_controls;
};
