// Linux: a native program's list is read over the accessibility bus, a Windows program's under
// Wine through the helper in its prefix.
#include "platform/os/ForeignListView.h"
#include "platform/os/ForeignListViewWine.h"

#include <QCoreApplication>

namespace vq {

namespace {

// Routes each locate call to one of two readers by the kind of program the location describes;
// either reader may be null.
class LinuxListView final : public ForeignListView
{
public:
    LinuxListView(std::shared_ptr<ForeignListView> native, std::shared_ptr<ForeignListView> wine)
        : m_native(std::move(native))
        , m_wine(std::move(wine))
    { }

    std::shared_ptr<ForeignList> locate(const ListLocation &location, std::stop_token stop) override
    {
        // There is no fallback: a Windows program under Wine is never looked for on the
        // accessibility bus, nor a native one through the helper, and a null chosen reader answers
        // null.
        const std::shared_ptr<ForeignListView> &reader = location.windowsCompat ? m_wine : m_native;
        return reader ? reader->locate(location, std::move(stop)) : nullptr;
    }

private:
    std::shared_ptr<ForeignListView> m_native;
    std::shared_ptr<ForeignListView> m_wine;
};

} // namespace

std::shared_ptr<ForeignListView> ForeignListView::createForThisSystem()
{
    std::shared_ptr<ForeignListView> native = makeAtspiListView();
    WineListViewOptions options;
    // Without a QCoreApplication the directory is empty, so only the build-time path can yield a
    // helper.
    options.helper = locateListViewReader(
        QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString());
    std::shared_ptr<ForeignListView> wine = makeWineListView(std::move(options));
    // With one reader missing, the view still serves the other kind of program.
    if (!native && !wine)
        return nullptr;
    return std::make_shared<LinuxListView>(std::move(native), std::move(wine));
}

} // namespace vq
