/*
 * Shows the system save dialog and returns the chosen path in the file system's encoding.
 */
#include "SaveFilePicker.h"

#include <QFile>
#include <QFileDialog>

std::optional<std::string> QtSaveFilePicker::PickSaveFile()
{
    const QString path = QFileDialog::getSaveFileName(nullptr);
    // An empty path means the user cancelled.
    if (path.isEmpty())
        return std::nullopt;
    return QFile::encodeName(path).toStdString();
}
