#pragma once
// The file dialogs the forms open, behind a hook so that tests answer them.
#include <QString>

class QWidget;

namespace omsley {

class FileDialogs {
public:
    virtual ~FileDialogs() = default;
    // The chosen file, or empty when cancelled.
    virtual QString openFileName(QWidget* parent, const QString& dir, const QString& filter) = 0;
    virtual QString saveFileName(QWidget* parent, const QString& dir, const QString& defaultName,
                                 const QString& filter, const QString& defaultSuffix) = 0;
};

class QtFileDialogs : public FileDialogs {
public:
    QString openFileName(QWidget* parent, const QString& dir, const QString& filter) override;
    QString saveFileName(QWidget* parent, const QString& dir, const QString& defaultName, const QString& filter,
                         const QString& defaultSuffix) override;
};

} // namespace omsley
