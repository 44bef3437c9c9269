// This system's reader of other programs' lists: the accessibility bus (AT-SPI), through
// libatspi. A program's window is a top-level accessible of its application whose name is the
// window title; its list is the first table (or list) below it.
//
// libatspi keeps global state and is not thread-safe, so every use holds one lock. Its bus
// connection is moved off the default main context (which the GUI thread's event loop
// iterates) to a private one, iterated under the lock only; and nothing is cached, so a read
// never answers what a list held before.
#pragma push_macro("signals")
#undef signals
#include <atspi/atspi.h>
#pragma pop_macro("signals")

#include "platform/os/ForeignListView.h"
#include "platform/os/ForeignListViewAtspi.h"
#include "platform/os/ForeignListViewWine.h"

#include <atomic>
#include <mutex>

namespace vq {

namespace {

std::mutex g_lock;
thread_local bool t_locked = false;
std::atomic<int> g_releasedUnlocked{0};

// Holds the lock and marks this thread as holding it.
class Locked final
{
public:
    Locked()
        : m_guard(g_lock)
    {
        t_locked = true;
    }
    ~Locked() { t_locked = false; }
    Locked(const Locked &) = delete;
    Locked &operator=(const Locked &) = delete;

private:
    std::lock_guard<std::mutex> m_guard;
};

constexpr int kCallTimeoutMs = 3000;
constexpr int kMaxDepth = 16;
constexpr int kMaxVisited = 4000;

// Ready to use (under the lock): the bus reached and moved to the private context.
bool ready()
{
    static GMainContext *context = nullptr;
    static const bool ok = [] {
        // 0: first set-up; 1: someone in this process did it already.
        if (atspi_init() > 1)
            return false;
        context = g_main_context_new();
        atspi_set_main_context(context);
        atspi_set_timeout(kCallTimeoutMs, kCallTimeoutMs);
        if (AtspiAccessible *desktop = atspi_get_desktop(0)) {
            atspi_accessible_set_cache_mask(desktop, ATSPI_CACHE_NONE);
            g_object_unref(desktop);
        }
        return true;
    }();
    // Messages that came in beside our calls (events) are handled here, not piled up.
    if (ok)
        while (g_main_context_iteration(context, FALSE)) { }
    return ok;
}

QString takeText(gchar *text)
{
    const QString result = text ? QString::fromUtf8(text) : QString();
    g_free(text);
    return result;
}

struct Unref
{
    void operator()(gpointer object) const
    {
        if (!object)
            return;
        if (!t_locked)
            ++g_releasedUnlocked;
        g_object_unref(object);
    }
};
template <typename T> using Ref = std::unique_ptr<T, Unref>;

QString nameOf(AtspiAccessible *accessible)
{
    GError *error = nullptr;
    QString name = takeText(atspi_accessible_get_name(accessible, &error));
    g_clear_error(&error);
    return name;
}

AtspiRole roleOf(AtspiAccessible *accessible)
{
    GError *error = nullptr;
    const AtspiRole role = atspi_accessible_get_role(accessible, &error);
    g_clear_error(&error);
    return role;
}

int childCount(AtspiAccessible *accessible)
{
    GError *error = nullptr;
    const int count = atspi_accessible_get_child_count(accessible, &error);
    g_clear_error(&error);
    return qMax(0, count);
}

Ref<AtspiAccessible> childAt(AtspiAccessible *accessible, int index)
{
    GError *error = nullptr;
    Ref<AtspiAccessible> child(atspi_accessible_get_child_at_index(accessible, index, &error));
    g_clear_error(&error);
    return child;
}

bool isList(AtspiRole role)
{
    return role == ATSPI_ROLE_TABLE || role == ATSPI_ROLE_TREE_TABLE || role == ATSPI_ROLE_LIST
        || role == ATSPI_ROLE_LIST_BOX;
}

// The first table or list below `node`, depth first in child order.
Ref<AtspiAccessible> firstList(AtspiAccessible *node, int depth, int &visited, std::stop_token &stop)
{
    if (depth > kMaxDepth || ++visited > kMaxVisited || stop.stop_requested())
        return nullptr;
    const int count = childCount(node);
    for (int i = 0; i < count; ++i) {
        Ref<AtspiAccessible> child = childAt(node, i);
        if (!child)
            continue;
        if (isList(roleOf(child.get())))
            return child;
        if (Ref<AtspiAccessible> found = firstList(child.get(), depth + 1, visited, stop))
            return found;
    }
    return nullptr;
}

class AtspiList final : public ForeignList
{
public:
    explicit AtspiList(Ref<AtspiAccessible> list)
        : m_list(std::move(list))
        , m_table(atspi_accessible_get_table_iface(m_list.get()))
    { }

    // The last owner may drop the list on any thread, while another bridge is reading.
    ~AtspiList() override
    {
        Locked lock;
        m_table.reset();
        m_list.reset();
    }

    int rowCount() override
    {
        Locked lock;
        if (!ready())
            return -1;
        GError *error = nullptr;
        const int rows = m_table ? atspi_table_get_n_rows(m_table.get(), &error)
                                 : atspi_accessible_get_child_count(m_list.get(), &error);
        if (error) {
            g_clear_error(&error);
            return -1;
        }
        return rows;
    }

    QString cell(int row, int column) override
    {
        Locked lock;
        if (row < 0 || column < 0 || !ready())
            return {};
        GError *error = nullptr;
        if (!m_table) {
            // A plain list has one column: its items.
            if (column > 0 || row >= childCount(m_list.get()))
                return {};
            Ref<AtspiAccessible> item = childAt(m_list.get(), row);
            return item ? nameOf(item.get()) : QString();
        }
        const int rows = atspi_table_get_n_rows(m_table.get(), &error);
        g_clear_error(&error);
        const int columns = atspi_table_get_n_columns(m_table.get(), &error);
        g_clear_error(&error);
        if (row >= rows || column >= columns)
            return {};
        Ref<AtspiAccessible> item(atspi_table_get_accessible_at(m_table.get(), row, column, &error));
        g_clear_error(&error);
        return item ? nameOf(item.get()) : QString();
    }

private:
    Ref<AtspiAccessible> m_list;
    Ref<AtspiTable> m_table;
};

class AtspiListView final : public ForeignListView
{
public:
    std::shared_ptr<ForeignList> locate(const ListLocation &location, std::stop_token stop) override
    {
        Locked lock;
        if (!ready())
            return nullptr;
        Ref<AtspiAccessible> desktop(atspi_get_desktop(0));
        if (!desktop)
            return nullptr;
        for (const WindowTitleRule &rule : location.titles) {
            // Accessible windows carry no window class: such rules cannot match here.
            if (!rule.windowClass.isEmpty())
                continue;
            const int apps = childCount(desktop.get());
            for (int a = 0; a < apps && !stop.stop_requested(); ++a) {
                Ref<AtspiAccessible> app = childAt(desktop.get(), a);
                if (!app)
                    continue;
                const int windows = childCount(app.get());
                for (int w = 0; w < windows; ++w) {
                    Ref<AtspiAccessible> window = childAt(app.get(), w);
                    if (!window || !nameOf(window.get()).contains(rule.title, Qt::CaseInsensitive))
                        continue;
                    int visited = 0;
                    if (Ref<AtspiAccessible> list = firstList(window.get(), 0, visited, stop))
                        return std::make_shared<AtspiList>(std::move(list));
                }
            }
        }
        return nullptr;
    }
};

} // namespace

int atspiReleasesOutsideLock()
{
    return g_releasedUnlocked.load();
}

std::shared_ptr<ForeignListView> makeAtspiListView()
{
    return std::make_shared<AtspiListView>();
}

} // namespace vq
