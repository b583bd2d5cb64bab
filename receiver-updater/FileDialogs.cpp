/*
 * Implements the file hooks with Qt's standard dialogs; both return an empty string when the user
 * cancels.
 */
#include "FileDialogs.h"

#include <QDir>
#include <QFileDialog>

namespace omsley {

QString QtFileDialogs::openFileName(QWidget* parent, const QString& dir, const QString& filter)
{
    return QFileDialog::getOpenFileName(parent, QString(), dir, filter);
}

QString QtFileDialogs::saveFileName(QWidget* parent, const QString& dir, const QString& defaultName,
                                    const QString& filter, const QString& defaultSuffix)
{
    QFileDialog dialog(parent, QString(), dir, filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(defaultSuffix);
    // Preselects the default name inside dir; setDefaultSuffix adds the suffix to a typed name
    // without one, e.g. "log" becomes "log.txt".
    dialog.selectFile(QDir(dir).filePath(defaultName));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}

} // namespace omsley
