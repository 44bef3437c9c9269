// The reader of other programs' lists in a Windows build: the Qt face of RemoteListView.
#include "platform/os/ForeignListView.h"
#include "platform/os/win/WinForeignListView.h"
#include "platform/os/win/WinProgramLocator.h"

namespace vq {

namespace {

// Holds one RemoteListView for the found window and passes rows and cells straight through, so -1
// rows and the empty text on failure reach the caller unchanged.
class WindowsList final : public ForeignList
{
public:
    explicit WindowsList(std::uintptr_t window)
        : m_view(window)
    { }

    int rowCount() override { return m_view.rowCount(); }

    QString cell(int row, int column) override { return QString::fromStdString(m_view.cell(row, column)); }

private:
    win::RemoteListView m_view;
};

class WindowsListView final : public ForeignListView
{
public:
    // The stop token is checked once, before the search; the window search itself always runs to
    // its end. Null means stopped, or no rule led to a window.
    std::shared_ptr<ForeignList> locate(const ListLocation &location, std::stop_token stop) override
    {
        if (stop.stop_requested())
            return nullptr;
        win::WindowPlace place;
        for (const WindowTitleRule &rule : location.titles)
            place.titles.push_back({rule.title.toStdString(), rule.windowClass.toStdString()});
        // The steps are copied as they are. A step below 1 makes nthChild give 0, which rules out
        // that candidate window.
        place.childPath.assign(location.childPath.cbegin(), location.childPath.cend());
        const std::uintptr_t window = win::findWindow(place);
        if (!window)
            return nullptr;
        return std::make_shared<WindowsList>(window);
    }
};

} // namespace

std::shared_ptr<ForeignListView> ForeignListView::createForThisSystem()
{
    return std::make_shared<WindowsListView>();
}

} // namespace vq
