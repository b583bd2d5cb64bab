#pragma once
// Notices raised by network and timer events: non-modal boxes that never block
// the event loop, at most one open per kind, each open until the user closes it. While one is open, a further notice
// of that kind brings it up to date and goes to the log too, so a peer cannot
// pile up boxes and an open box never tells of an older event.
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
