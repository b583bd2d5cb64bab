/*
 * Keeps one non-modal box per notice kind in m_open through a QPointer. The pointer becomes null
 * once the box deletes itself on close. A notice arriving while its kind's box is visible replaces
 * that box's text and is written to the log, instead of opening a second box.
 */
#include "NoticePresenter.h"

#include "core/ShownText.h"
#include "ui/QtNotifier.h"

namespace pendrax {

NoticePresenter::NoticePresenter(QWidget* parent, std::function<void(const std::string&)> log)
    : m_parent(parent), m_log(std::move(log))
{
}

void NoticePresenter::show(NoticeKind kind, const std::string& notice)
{
    const std::string text = shownText(notice);  // as the log reads it
    if (QMessageBox* open = openBox(kind)) {
        open->setText(common::ui::boxText(text));
        // The log gets exactly one line end. "done" is logged as "done\n", while "done\r\n" is
        // kept as it is.
        const bool endsLine = !text.empty() && (text.back() == '\n' || text.back() == '\r');
        m_log(endsLine ? text : text + "\n");
        return;
    }
    common::BoxRequest request;
    request.text = text;
    auto box = common::ui::makeMessageBox(request, m_parent, {});
    box->setTextFormat(Qt::PlainText);  // names come from the network
    box->setWindowModality(Qt::NonModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Typing goes on where it was: a space meant for a field would answer it unread.
    box->setAttribute(Qt::WA_ShowWithoutActivating);
    QMessageBox* shown = box.release();
    // Replaces any earlier entry for this kind, including one whose box is hidden or already
    // deleted.
    m_open[kind] = shown;
    shown->show();
}

QMessageBox* NoticePresenter::openBox(NoticeKind kind) const
{
    const auto it = m_open.find(kind);
    // A box that was closed counts as not open, whether its pointer is null or the box is merely
    // hidden.
    return it != m_open.end() && it->second && it->second->isVisible() ? it->second.data() : nullptr;
}

int NoticePresenter::openCount() const
{
    int n = 0;
    for (const auto& [kind, box] : m_open)
        n += box && box->isVisible();
    return n;
}

void NoticePresenter::closeAll()
{
    for (auto& [kind, box] : m_open)
        if (box)
            box->close();
    m_open.clear();
}

} // namespace pendrax
