#pragma once

#include <QSet>
#include <QWidget>
#include <functional>

namespace vq {

class PagedLoader;

// The small "正在加载" window shown while a page waits for the platform. Modeless: the event
// loop keeps running and the page's own busy state refuses a second request. show() on a
// shown window is harmless; hide() closes it.
//
// Usage (a page): m_loading = new LoadingWindow(this);
//   m_loading->follow(m_loader);                  // shown while a list load runs
//   m_loading->show(); ... m_loading->hide();     // around a single request
class LoadingWindow final : public QWidget
{
    Q_OBJECT
public:
    explicit LoadingWindow(QWidget *parent = nullptr);

    // Shown while `loader` is busy; `when`, if given, says at the start of a load whether
    // this load is one that shows the window.
    void follow(PagedLoader *loader, std::function<bool()> when = {});

private:
    QSet<const PagedLoader *> m_waiting;
};

} // namespace vq
