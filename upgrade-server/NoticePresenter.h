#pragma once
// Notices raised by network and timer events: non-modal boxes that never block
// the event loop, at most one open per kind. While one is open, further notices
// of that kind go to the log, so a peer cannot pile up boxes.
#include "core/UpgradeSession.h"

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>
#include <string>

namespace pendrax {

class NoticePresenter {
public:
    NoticePresenter(QWidget* parent, std::function<void(const std::string&)> log);
    void show(NoticeKind kind, const std::string& text);
    QMessageBox* openBox(NoticeKind kind) const;  // nullptr when none is open
    int openCount() const;
    void closeAll();

private:
    QWidget* m_parent;
    std::function<void(const std::string&)> m_log;
    std::map<NoticeKind, QPointer<QMessageBox>> m_open;
};

} // namespace pendrax
